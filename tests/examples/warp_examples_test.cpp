// SPDX-License-Identifier: MIT
// Worked pixel examples of "Swirl", "Pinch" and "Bulge", read back from source
// frames whose samples name their own position, in every format that handles
// them; the stepping of positions, the clamp at the frame's edges, the guards,
// and which rows and columns feed luma, chroma and alpha.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "frame/pass_through.h"
#include "tests/support/frame_kit.h"

namespace bandfx::test {
namespace {

// All three warp blocks are four doubles: centre x, centre y, radius, and
// "angle" ("Swirl") or "amount" ("Pinch", "Bulge").
using WarpFields = std::array<double, 4>;

struct Pos {
  int col, row;
  bool operator==(const Pos&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Pos& p) { return os << "(col " << p.col << ", row " << p.row << ")"; }

// Byte 3 of a 4-byte source pixel and the alpha sample: a mark of the position
// that differs from the column and row bytes, so it shows where it came from.
std::uint8_t mark(int col, int row) { return static_cast<std::uint8_t>(col * 7 + row * 13 + 1); }

// Packed pixels hold column (low, high), row (low) and, in the 4-byte formats,
// the mark. Planar frames hold the column in luma (`luma_rows` false) or the
// row (true), the chroma column in U, the chroma row in V, the mark in alpha.
TestFrame position_source(int format, int w, int h, bool luma_rows, std::array<int, 4> extra = {}, bool bottom_up = false) {
  TestFrame f(format, w, h, extra, bottom_up);
  f.fill_random(7);  // the bytes after each row's picture
  if (!is_planar(f.family())) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        f.at(0, x, y, 0) = static_cast<std::uint8_t>(x);
        f.at(0, x, y, 1) = static_cast<std::uint8_t>(x >> 8);
        f.at(0, x, y, 2) = static_cast<std::uint8_t>(y);
        if (f.bytes_per_sample(0) == 4) f.at(0, x, y, 3) = mark(x, y);
      }
    return f;
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f.at(0, x, y) = static_cast<std::uint8_t>(luma_rows ? y : x);
  for (int y = 0; y < f.plane_rows(1); ++y)
    for (int x = 0; x < f.plane_samples(1); ++x) {
      f.at(1, x, y) = static_cast<std::uint8_t>(x);
      f.at(2, x, y) = static_cast<std::uint8_t>(y);
    }
  if (f.planes() == 4)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) f.at(3, x, y) = mark(x, y);
  return f;
}

// Runs a warp on position sources and reads back, for each destination
// sample, the source sample it shows. Planar luma positions are known modulo
// 256 (one byte per sample); reduce() brings an expected position to that form.
class Probe {
 public:
  Probe(const char* effect, void* block, int format, int w, int h, int first_row, int row_count,
        std::array<int, 4> src_extra = {}, std::array<int, 4> dst_extra = {}, bool bottom_up = false)
      : planar_(is_planar(family_of(format))),
        src_(position_source(format, w, h, false, src_extra, bottom_up)),
        src_rows_(position_source(format, w, h, true, src_extra, bottom_up)),
        dst_(format, w, h, dst_extra, bottom_up),
        dst_rows_(format, w, h, dst_extra, bottom_up) {
    dst_.fill(0xEE);
    dst_rows_.fill(0xEE);
    before_ = dst_;
    run_effect(effect, dst_, src_, block, first_row, row_count);
    if (planar_) run_effect(effect, dst_rows_, src_rows_, block, first_row, row_count);
  }

  Pos luma(int col, int row) const {
    if (planar_) return {dst_.at(0, col, row), dst_rows_.at(0, col, row)};
    return {dst_.at(0, col, row, 0) | dst_.at(0, col, row, 1) << 8, dst_.at(0, col, row, 2)};
  }
  Pos chroma(int col, int row) const { return {dst_.at(1, col, row), dst_.at(2, col, row)}; }
  Pos reduce(Pos p) const { return planar_ ? Pos{p.col & 255, p.row & 255} : Pos{p.col, p.row & 255}; }

  const TestFrame& before() const { return before_; }
  const TestFrame& dst() const { return dst_; }
  const TestFrame& src() const { return src_; }

 private:
  bool planar_;
  TestFrame src_, src_rows_, dst_, dst_rows_, before_{kRGBA, 1, 1};
};

struct Example {
  const char* name;
  const char* effect;
  int strength;             // used when `fields` is empty
  std::vector<double> fields;  // a hand-made block
  int width, height, first_row;
  int col, row;  // destination pixel
  Pos source;    // the source pixel it shows
};

const std::vector<Example>& examples() {
  static const std::vector<Example> list = {
      {"swirl 360", "Swirl", 10000, {}, 100, 100, 50, 75, 50, {44, 74}},
      {"swirl 180", "Swirl", 5000, {}, 100, 100, 50, 75, 50, {34, 30}},
      // Below the centre (dx = 0) and off both axes, where the two products of
      // each line both count.
      {"swirl 360 below the centre", "Swirl", 10000, {}, 100, 100, 75, 50, 75, {25, 44}},
      {"swirl 180 below the centre", "Swirl", 5000, {}, 100, 100, 75, 50, 75, {69, 34}},
      {"swirl 360 off both axes", "Swirl", 10000, {}, 100, 100, 30, 60, 30, {70, 57}},
      {"pinch 1", "Pinch", 10000, {}, 100, 100, 50, 75, 50, {87, 50}},
      {"pinch 0.5 top-left", "Pinch", 5000, {}, 100, 100, 0, 0, 0, {10, 10}},
      {"pinch neutral ring", "Pinch", 10000, {}, 100, 100, 50, 0, 50, {0, 50}},
      {"bulge 0.5 column 60", "Bulge", 5000, {}, 100, 100, 50, 60, 50, {54, 50}},
      {"bulge 0.5 column 70", "Bulge", 5000, {}, 100, 100, 50, 70, 50, {66, 50}},
      {"bulge 0.5 column 80 outside", "Bulge", 5000, {}, 100, 100, 50, 80, 50, {80, 50}},
      {"bulge 1 column 60", "Bulge", 10000, {}, 100, 100, 50, 60, 50, {51, 50}},
      {"bulge 0.5 row 70", "Bulge", 5000, {}, 100, 100, 70, 50, 70, {50, 66}},
      // Outside the radius a pixel shows the source pixel of its stepped
      // position: x * W is 5.999999999999999 at column 6 of a 1920-wide row.
      {"stepped column 6", "Swirl", 0, {0.5, 0.5, 0.0, 360.0}, 1920, 4, 0, 6, 0, {5, 0}},
      {"stepped column 7", "Swirl", 0, {0.5, 0.5, 0.0, 360.0}, 1920, 4, 0, 7, 0, {6, 0}},
      {"stepped column 8", "Swirl", 0, {0.5, 0.5, 0.0, 360.0}, 1920, 4, 0, 8, 0, {8, 0}},
      // The band's first row is placed by one division: 5 * (1/14) * 14 would
      // fall short of 5.
      {"first row placed exactly", "Swirl", 0, {0.5, 0.5, 0.0, 360.0}, 16, 14, 5, 0, 5, {0, 5}},
      {"stepped 49 wide", "Bulge", 5000, {}, 49, 4, 0, 1, 0, {0, 0}},
      // Pinch 10 at the top-left corner: k = 1 + 20 * (0.5 - sqrt(0.5)) < 0,
      // the source lies beyond the bottom-right corner; at column 25 of the
      // middle row k = 6 and sx = -1.
      {"clamp right and bottom", "Pinch", 0, {0.5, 0.5, 1.0, 10.0}, 100, 100, 0, 0, 0, {99, 99}},
      {"clamp left", "Pinch", 0, {0.5, 0.5, 1.0, 10.0}, 100, 100, 50, 25, 50, {0, 50}},
      // Scaled positions far beyond any 32-bit index still take the edge.
      {"clamp beyond the integers", "Pinch", 0, {0.5, 0.5, 1.0, 1e300}, 100, 100, 0, 0, 0, {99, 99}},
      {"clamp at infinity", "Pinch", 0, {0.5, 0.5, 1.0, 1e308}, 100, 100, 0, 0, 0, {99, 99}},
  };
  return list;
}

class WarpExample : public ::testing::TestWithParam<int> {};

TEST_P(WarpExample, ShowsTheSourcePixel) {
  const int format = GetParam();
  for (const Example& e : examples()) {
    SCOPED_TRACE(std::string(e.name) + " in " + format_name(format));
    ParamBlock made(e.effect, e.strength);
    CustomBlock<WarpFields> custom{};
    void* block = made.get();
    if (!e.fields.empty()) {
      for (int i = 0; i < 4; ++i) custom.value[i] = e.fields[i];
      block = custom.get();
    }
    const int count = e.row - e.first_row + 2;
    Probe probe(e.effect, block, format, e.width, e.height, e.first_row, count);
    EXPECT_EQ(probe.reduce(e.source), probe.luma(e.col, e.row));
    EXPECT_TRUE(only_band_changed(probe.before(), probe.dst(), e.first_row, count));
  }
}

INSTANTIATE_TEST_SUITE_P(HandledFormats, WarpExample, ::testing::ValuesIn(kHandledFormats),
                         [](const auto& info) { return format_name(info.param); });

// Chroma comes from the luma position of the band's even rows and even
// columns. With an even width and height, scaling a position by the chroma
// size is exactly half the luma scaling, so every chroma sample must show the
// source chroma sample at (luma column >> 1, luma row >> 1) of its luma pixel.
TEST(WarpChroma, ComesFromTheEvenLumaPixelsOfTheBand) {
  const struct {
    const char* effect;
    int strength;
    int first_row, row_count;
  } cases[] = {
      {"Swirl", 10000, 0, 64}, {"Swirl", 10000, 5, 4},  {"Swirl", 7000, 10, 3}, {"Pinch", 10000, 6, 7},
      {"Pinch", 3000, 1, 2},   {"Bulge", 10000, 20, 24}, {"Bulge", 5000, 33, 9},
  };
  for (int format : {kYUV420P, kYUVA420P}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.effect) + " " + std::to_string(c.strength) + " band " + std::to_string(c.first_row) +
                   "+" + std::to_string(c.row_count) + " " + format_name(format));
      ParamBlock block(c.effect, c.strength);
      Probe probe(c.effect, block.get(), format, 64, 64, c.first_row, c.row_count);
      const int chroma_first = c.first_row >> 1;
      const int chroma_count = (c.row_count + 1) >> 1;
      for (int cr = chroma_first; cr < chroma_first + chroma_count; ++cr) {
        const int luma_row = c.first_row + 2 * (cr - chroma_first);
        for (int cc = 0; cc < 32; ++cc) {
          const Pos l = probe.luma(2 * cc, luma_row);
          ASSERT_EQ((Pos{l.col >> 1, l.row >> 1}), probe.chroma(cc, cr)) << "chroma row " << cr << " column " << cc;
        }
      }
      EXPECT_TRUE(only_band_changed(probe.before(), probe.dst(), c.first_row, c.row_count));
    }
  }
}

// A 3-row planar band at row 10 places row 12 directly at 12.0 / H; packed
// bands keep adding 1/H. In a 15-row frame 10/15 + 1/15 + 1/15 falls just
// short of 12/15, so with nothing moved (radius 0) the packed row 12 shows
// row 11 and the planar one row 12. Row 11 shows row 11 in both.
TEST(WarpRows, OddPlanarBandPlacesItsLastRowDirectly) {
  const double inv_h = 1.0 / 15;
  ASSERT_EQ(11, static_cast<int>((10.0 / 15 + inv_h + inv_h) * 15));
  ASSERT_EQ(12, static_cast<int>(12.0 / 15 * 15));
  CustomBlock<WarpFields> still{{0.5, 0.5, 0.0, 360.0}};
  for (int format : kHandledFormats) {
    SCOPED_TRACE(format_name(format));
    Probe probe("Swirl", still.get(), format, 16, 15, 10, 3);
    const bool planar = is_planar(family_of(format));
    for (int col : {0, 5, 15}) {
      EXPECT_EQ(11, probe.luma(col, 11).row);
      EXPECT_EQ(planar ? 12 : 11, probe.luma(col, 12).row);
    }
    if (planar) {
      // Chroma rows 5 and 6 from frame rows 10 and 12 (y * CH: 5 and 6).
      EXPECT_EQ(5, probe.chroma(0, 5).row);
      EXPECT_EQ(6, probe.chroma(0, 6).row);
    }
    EXPECT_TRUE(only_band_changed(probe.before(), probe.dst(), 10, 3));
  }
}

// Every sample of the band's rows is written, from column 0 to the end of the
// picture, in luma, chroma and alpha; the bytes after the picture stay as
// they were, also where the destination's rows are longer than the source's.
TEST(WarpRows, WritesTheWholeBandAndNothingElse) {
  const struct {
    int width, height, first_row, row_count;
    std::array<int, 4> src_extra, dst_extra;
    bool bottom_up;
  } cases[] = {
      {32, 20, 10, 3, {0, 0, 0, 0}, {16, 8, 8, 16}, false},  // chroma rows 5 and 6
      {32, 20, 5, 4, {4, 2, 2, 0}, {12, 6, 6, 0}, false},    // chroma rows 2 and 3
      {31, 17, 0, 17, {0, 0, 0, 0}, {3, 1, 5, 7}, false},
      {9, 9, 4, 5, {0, 0, 0, 0}, {8, 8, 8, 8}, true},
      {9, 9, 0, 0, {0, 0, 0, 0}, {8, 8, 8, 8}, false},  // row_count 0: nothing, not even alpha
  };
  for (const char* effect : {"Swirl", "Pinch", "Bulge"}) {
    ParamBlock block(effect, 8000);
    for (int format : kHandledFormats) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(effect) + " " + format_name(format) + " band " + std::to_string(c.first_row) + "+" +
                     std::to_string(c.row_count));
        TestFrame src(format, c.width, c.height, c.src_extra, c.bottom_up);
        src.fill_random(3);
        for (int p = 0; p < src.planes(); ++p) src.fill_plane(p, 0x11);  // every written sample becomes 0x11
        TestFrame dst(format, c.width, c.height, c.dst_extra, c.bottom_up);
        dst.fill(0xEE);
        const TestFrame before = dst;
        run_effect(effect, dst, src, block.get(), c.first_row, c.row_count);
        EXPECT_TRUE(only_band_changed(before, dst, c.first_row, c.row_count, Extent::kPicture));
        for (int p = 0; p < dst.planes(); ++p) {
          const RowRange rows = band_rows(dst, p, c.first_row, c.row_count);
          for (int y = rows.first; y < rows.end; ++y)
            for (int x = 0; x < dst.picture_bytes(p); ++x)
              ASSERT_EQ(0x11, dst.row(p, y)[x]) << "plane " << p << " row " << y << " byte " << x;
        }
      }
    }
  }
}

// Alpha is carried over, not warped, and byte 3 of a 4-byte pixel travels
// with its colour bytes.
TEST(WarpAlpha, AlphaBandIsCopiedAndByteThreeTravelsWithItsPixel) {
  for (const char* effect : {"Swirl", "Pinch", "Bulge"}) {
    ParamBlock block(effect, 10000);
    for (int format : {kRGBA, kBGRA, kRGB0, kBGR0, kYUVA420P}) {
      SCOPED_TRACE(std::string(effect) + " " + format_name(format));
      Probe probe(effect, block.get(), format, 40, 30, 6, 14);
      for (int y = 6; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
          if (format == kYUVA420P) {
            ASSERT_EQ(probe.src().at(3, x, y), probe.dst().at(3, x, y)) << "alpha column " << x << " row " << y;
          } else {
            const Pos s = probe.luma(x, y);
            ASSERT_EQ(mark(s.col, s.row), probe.dst().at(0, x, y, 3)) << "column " << x << " row " << y;
          }
        }
    }
  }
}

// The guards, a null block and every other case that gives the pass-through
// copy: whole rows of the smaller line size, padding included.
TEST(WarpGuards, GiveExactlyThePassThroughCopy) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* effect;
    int strength;                // used when `fields` is empty
    std::vector<double> fields;  // a hand-made block
    bool null_block;
  } cases[] = {
      {"Swirl", 0, {}, false},
      {"Swirl", -1, {}, false},
      {"Swirl", -10000, {}, false},
      {"Swirl", 0, {0.5, 0.5, 1.0, 0.0000099}, false},
      {"Swirl", 0, {}, true},
      {"Pinch", 0, {}, false},
      {"Pinch", -5000, {}, false},
      {"Pinch", 0, {0.5, 0.5, 0.0000099, 1.0}, false},
      {"Pinch", 0, {0.5, 0.5, -1.0, nan}, false},  // radius first: a NaN amount is never reached
      {"Pinch", 0, {0.5, 0.5, nan, 0.0}, false},   // NaN radius does not trigger; amount 0 does
      {"Pinch", 0, {}, true},
      {"Bulge", 0, {}, false},
      {"Bulge", -1, {}, false},
      {"Bulge", 0, {0.5, 0.5, 0.0, 1.0}, false},
      {"Bulge", 0, {0.5, 0.5, 0.25, -0.5}, false},
      {"Bulge", 0, {}, true},
  };
  for (const auto& c : cases) {
    for (int format : kHandledFormats) {
      SCOPED_TRACE(std::string(c.effect) + " strength " + std::to_string(c.strength) + " " + format_name(format));
      ParamBlock made(c.effect, c.strength);
      CustomBlock<WarpFields> custom{};
      void* block = c.null_block ? nullptr : made.get();
      if (!c.fields.empty()) {
        for (int i = 0; i < 4; ++i) custom.value[i] = c.fields[i];
        block = custom.get();
      }
      TestFrame src(format, 23, 14, {9, 3, 5, 2});
      src.fill_random(11);
      TestFrame dst(format, 23, 14, {4, 6, 1, 8});
      dst.fill(0xEE);
      TestFrame expected = dst;
      pass_through_copy(expected.get(), src.get(), 4, 7);
      run_effect(c.effect, dst, src, block, 4, 7);
      EXPECT_TRUE(frames_identical(expected, dst));
    }
  }
}

// Not guards: a radius of 0 or less in "Swirl", or a radius that is not a
// number, moves nothing and leaves the sampler's stepped copy, which differs
// from the pass-through copy.
TEST(WarpGuards, BlocksThatMoveNothingGiveTheSteppedCopy) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* effect;
    WarpFields fields;
  } cases[] = {
      {"Swirl", {0.5, 0.5, 0.0, 360.0}},
      {"Swirl", {0.5, 0.5, -1.0, 360.0}},
      {"Swirl", {0.5, 0.5, nan, 360.0}},
      {"Pinch", {0.5, 0.5, nan, 1.0}},
      {"Bulge", {0.5, 0.5, nan, 1.0}},
  };
  for (const auto& c : cases) {
    CustomBlock<WarpFields> block{c.fields};
    for (int format : kHandledFormats) {
      SCOPED_TRACE(std::string(c.effect) + " " + format_name(format) + " radius " + std::to_string(c.fields[2]));
      // No source padding in alpha: its band rows are copied whole, as far as the shorter row reaches.
      Probe probe(c.effect, block.get(), format, 1920, 2, 0, 2, {8, 8, 8, 0}, {8, 8, 8, 8});
      TestFrame copied = probe.before();
      pass_through_copy(copied.get(), probe.src().get(), 0, 2);
      EXPECT_FALSE(pictures_equal(copied, probe.dst()));
      EXPECT_EQ(probe.reduce({5, 0}), probe.luma(6, 0));
      EXPECT_EQ(probe.reduce({1918, 1}), probe.luma(1919, 1));  // x * W = 1918.9999999999...
      EXPECT_TRUE(only_band_changed(probe.before(), probe.dst(), 0, 2));
    }
  }
}

// The stepped x is one running sum along the whole row, however wide: in
// rows wider than any table kept of it the sum must carry on, not restart.
TEST(WarpSteps, WideRowsKeepOneRunningSum) {
  CustomBlock<WarpFields> still{{0.5, 0.5, 0.0, 360.0}};
  for (int width : {2047, 2048, 2049, 4096, 4097, 9001}) {
    std::vector<int> expected(width);
    const double inv_w = 1.0 / width;
    double x = 0.0;
    for (int i = 0; i < width; ++i, x += inv_w) expected[i] = static_cast<int>(x * width);
    for (int format : {kYUV420P, kRGB24, kBGRA}) {
      SCOPED_TRACE(format_name(format) + " width " + std::to_string(width));
      Probe probe("Swirl", still.get(), format, width, 2, 0, 1);
      int off_by_one = 0;
      for (int i = 0; i < width; ++i) {
        ASSERT_EQ(probe.reduce({expected[i], 0}), probe.luma(i, 0)) << "column " << i;
        off_by_one += expected[i] != i;
      }
      if (width != 2048 && width != 4096) {
        EXPECT_GT(off_by_one, 0);  // the rounding of the sum shows (not in powers of two)
      }
    }
  }
}

// Formats no warp handles (BGR24 among them) leave the destination untouched.
TEST(WarpFormats, UnhandledFormatsWriteNothing) {
  for (const char* effect : {"Swirl", "Pinch", "Bulge"}) {
    ParamBlock block(effect, 5000);
    for (int format : {static_cast<int>(kBGR24), 1, 4, 26, 29, 36, 297, -1, 1000}) {
      SCOPED_TRACE(std::string(effect) + " " + format_name(format));
      TestFrame src(format, 12, 10);
      src.fill_random(5);
      TestFrame dst(format, 12, 10);
      dst.fill(0xEE);
      const TestFrame before = dst;
      run_effect(effect, dst, src, block.get(), 0, 10);
      EXPECT_TRUE(frames_identical(before, dst));
    }
  }
}

}  // namespace
}  // namespace bandfx::test
