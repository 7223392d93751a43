// SPDX-License-Identifier: MIT
// "Vignette": the worked pixel examples, the strengths 0, 5000 and 10000, the
// bands it writes, and blocks outside any sensible range.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "frame/pixel_format.h"
#include "interface/entry_points.h"
#include "effects/tone/vignette.h"
#include "tests/examples/vignette_model.h"
#include "tests/support/frame_kit.h"

namespace bandfx::test {
namespace {

constexpr const char* kVignette = "Vignette";

std::string label(int format, int first_row, int row_count) {
  return format_name(format) + " band " + std::to_string(first_row) + "+" + std::to_string(row_count);
}

using Model = VignetteModel;

// Strength 0 (radii 0.8 and 2.0): every distance lies inside the inner radius,
// so the band comes out byte for byte as the source.
TEST(Vignette, StrengthZeroIsIdentity) {
  ParamBlock block(kVignette, 0);
  for (int format : kHandledFormats) {
    // Alpha rows are copied whole (the shorter line size), so only the
    // destination's alpha rows carry no bytes after the picture here.
    TestFrame src(format, 37, 22, {5, 3, 2, 4}), dst(format, 37, 22, {1, 0, 6, 0});
    src.fill_random(3);
    dst.fill_random(4);
    const TestFrame before = dst;
    run_effect(kVignette, dst, src, block.get(), 4, 14);
    SCOPED_TRACE(label(format, 4, 14));
    EXPECT_TRUE(only_band_changed(before, dst, 4, 14));
    EXPECT_TRUE(bands_equal(src, dst, 4, 14));
  }
}

// Strength 10000 (both radii 0): every pixel goes black, packed 0, 0, 0 with
// byte 3 kept, luma 0, chroma 128. On a 4 x 4 frame pixel (2, 2) lies exactly at
// d = 0, where the ramp would be 0 / 0: it goes black like the rest.
TEST(Vignette, StrengthTenThousandIsBlack) {
  ParamBlock block(kVignette, 10000);
  for (int format : kHandledFormats) {
    for (auto [w, h] : {std::pair{4, 4}, std::pair{31, 17}}) {
      TestFrame src(format, w, h), dst(format, w, h);
      src.fill_random(7);
      dst.fill_random(8);
      run_effect(kVignette, dst, src, block.get(), 0, h);
      SCOPED_TRACE(format_name(format) + " " + std::to_string(w) + "x" + std::to_string(h));
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          if (is_planar(src.family())) {
            ASSERT_EQ(0, dst.at(0, x, y)) << x << "," << y;
            if (format == kYUVA420P) { ASSERT_EQ(src.at(3, x, y), dst.at(3, x, y)) << x << "," << y; }
          } else {
            for (int k = 0; k < 3; ++k) ASSERT_EQ(0, dst.at(0, x, y, k)) << x << "," << y << " byte " << k;
            if (src.bytes_per_sample(0) == 4) { ASSERT_EQ(src.at(0, x, y, 3), dst.at(0, x, y, 3)) << x << "," << y; }
          }
        }
      }
      if (is_planar(src.family())) {
        for (int p : {1, 2})
          for (int y = 0; y < src.plane_rows(p); ++y)
            for (int x = 0; x < src.plane_samples(p); ++x) ASSERT_EQ(128, dst.at(p, x, y)) << "plane " << p;
      }
    }
  }
}

// Single pixels at a known distance. A 1 x 1 frame with center_y 0 puts pixel
// (0, 0) at x = -center_x, y = 0, so d = |center_x| exactly (sqrt of a rounded
// square gives the value back). Luma and packed bytes are 201, chroma 101.
TEST(Vignette, FactorAtKnownDistances) {
  const struct {
    double d;
    int value;   // 201 scaled
    int chroma;  // 101 pulled toward 128
    const char* what;
  } cases[] = {
      {0.7, 100, 114, "ramp: f = 0.5, 100.5 -> 100 and 114.5 -> 114"},
      {0.4, 201, 101, "exactly at the inner radius: unchanged"},
      {1.0, 0, 128, "exactly at the outer radius: black, grey chroma"},
      {0.39, 201, 101, "inside the inner radius"},
      {1.01, 0, 128, "beyond the outer radius"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.d, std::sqrt(c.d * c.d));
    for (int format : kHandledFormats) {
      CustomBlock<VignetteBlock> block{{-c.d, 0.0, 0.4, 1.0}};
      TestFrame src(format, 1, 1), dst(format, 1, 1);
      src.fill(201);
      if (is_planar(src.family())) {
        src.fill_plane(1, 101);
        src.fill_plane(2, 101);
      } else if (src.bytes_per_sample(0) == 4) {
        src.at(0, 0, 0, 3) = 77;
      }
      dst.fill(1);
      run_effect(kVignette, dst, src, block.get(), 0, 1);
      SCOPED_TRACE(format_name(format) + ": " + c.what);
      if (is_planar(src.family())) {
        EXPECT_EQ(c.value, dst.at(0, 0, 0));
        EXPECT_EQ(c.chroma, dst.at(1, 0, 0));
        EXPECT_EQ(c.chroma, dst.at(2, 0, 0));
        if (format == kYUVA420P) { EXPECT_EQ(201, dst.at(3, 0, 0)); }
      } else {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(c.value, dst.at(0, 0, 0, k)) << "byte " << k;
        if (src.bytes_per_sample(0) == 4) { EXPECT_EQ(77, dst.at(0, 0, 0, 3)); }
      }
    }
  }
}

// The stepped positions, the planar last-row rule and the chroma rows, checked
// against the model on random frames: widths across the tabulated chunks, odd
// sizes, odd and even band starts and counts, padded and bottom-up frames.
TEST(Vignette, MatchesTheRulesPixelByPixel) {
  const struct {
    int width, height, first_row, row_count;
    VignetteBlock block;
    bool bottom_up;
  } cases[] = {
      {64, 48, 0, 48, {0.5, 0.5, 0.4, 1.0}, false},
      {37, 29, 3, 11, {0.5, 0.5, 0.4, 1.0}, false},
      {37, 29, 10, 3, {0.5, 0.5, 0.6000000000000001, 1.5}, true},
      {513, 9, 2, 7, {0.3, 0.7, 0.1, 0.6}, false},
      {1100, 5, 0, 5, {0.5, 0.5, 0.2, 0.5}, false},
      {1025, 6, 1, 4, {0.9, 0.1, 0.3, 0.8}, true},
      {5, 5, 2, 3, {0.5, 0.5, 0.1, 0.3}, false},
      {1, 7, 0, 7, {0.0, 0.5, 0.1, 0.4}, false},
      {200, 101, 100, 1, {0.5, 0.5, 0.2, 0.6}, false},
      {20, 20, 0, 20, {-0.5, 1.5, 0.5, 2.5}, false},
  };
  for (const auto& c : cases) {
    for (int format : kHandledFormats) {
      CustomBlock<VignetteBlock> block{c.block};
      TestFrame src(format, c.width, c.height, {3, 1, 0, 2}, c.bottom_up);
      TestFrame dst(format, c.width, c.height, {0, 2, 5, 0}, c.bottom_up);
      src.fill_random(21);
      dst.fill_random(22);
      const TestFrame before = dst;
      TestFrame expected = dst;
      Model(c.block).run(expected, src, c.first_row, c.row_count);
      run_effect(kVignette, dst, src, block.get(), c.first_row, c.row_count);
      SCOPED_TRACE(label(format, c.first_row, c.row_count) + " of " + std::to_string(c.width) + "x" +
                   std::to_string(c.height));
      EXPECT_TRUE(only_band_changed(before, dst, c.first_row, c.row_count));
      EXPECT_TRUE(pictures_equal(expected, dst));
    }
  }
}

// Each position must be exactly the stepped sum, not merely close: a pixel of
// 255 whose stepped distance is d keeps 255 with the inner radius at d and the
// outer 4 ulps beyond (a larger distance gives at most 191), and becomes 0 with
// the outer radius at d and the inner 4 ulps below (a smaller distance gives at
// least 63). Probes sit at the columns around the tabulated chunks and in the
// last row of odd planar bands, where the running y (-0.1 + 0.1 + ...) and the
// direct one differ by some ulps for these heights, and in first rows whose
// first_row * (1/H) is not first_row / H.
TEST(Vignette, PositionsAreTheSteppedSums) {
  const struct {
    int width, height, first_row, row_count;
    int column, band_row;
  } probes[] = {
      {1100, 10, 2, 5, 511, 4}, {1100, 10, 2, 5, 512, 4}, {1100, 10, 2, 5, 513, 4}, {1100, 10, 2, 5, 1099, 4},
      {1100, 10, 2, 5, 1024, 3}, {1100, 10, 0, 3, 700, 2}, {40, 6, 0, 3, 33, 2},     {40, 10, 4, 3, 39, 2},
      {1030, 10, 4, 6, 1029, 5}, {1030, 10, 4, 6, 600, 5},
      // First rows: 6 * (1/10) and 10 * (1/12) differ from 6 / 10 and 10 / 12.
      {30, 10, 6, 4, 3, 0}, {30, 12, 10, 2, 29, 0},
      // Near the centre column, where d is |y| and every ulp of y shows.
      {40, 10, 2, 5, 20, 4}, {40, 6, 0, 3, 20, 2},
  };
  auto spread = [](double d, int ulps) {
    for (int k = 0; k < 4; ++k) d = std::nextafter(d, ulps > 0 ? 2.0 : -2.0);
    return d;
  };
  for (const auto& p : probes) {
    for (int format : kHandledFormats) {
      const bool planar = is_planar(family_of(format));
      const Model at_centre({0.5, 0.5, 0.0, 1.0});
      const double x = at_centre.xs(p.width)[p.column];
      const double y = at_centre.ys(p.height, planar, p.first_row, p.row_count)[p.band_row];
      const double d = std::sqrt(x * x + y * y);
      TestFrame src(format, p.width, p.height), dst(format, p.width, p.height);
      src.fill(255);
      const int r = p.first_row + p.band_row;
      SCOPED_TRACE(label(format, p.first_row, p.row_count) + " column " + std::to_string(p.column) + " row " +
                   std::to_string(r));
      for (auto [inner, outer, expected] : {std::tuple{d, spread(d, 1), 255}, std::tuple{spread(d, -1), d, 0}}) {
        CustomBlock<VignetteBlock> block{{0.5, 0.5, inner, outer}};
        dst.fill(7);
        run_effect(kVignette, dst, src, block.get(), p.first_row, p.row_count);
        for (int k = 0; k < (planar ? 1 : 3); ++k) {
          EXPECT_EQ(expected, dst.at(0, p.column, r, k)) << "byte " << k << ", inner " << inner << ", outer " << outer;
        }
      }
    }
  }
}

// A 3-row band from row 10 of a planar frame writes luma rows 10-12 and chroma
// rows 5 and 6 (from band rows 0 and 2), and the alpha rows 10-12 unchanged.
TEST(Vignette, ThreeRowPlanarBand) {
  ParamBlock block(kVignette, 5000);
  for (int format : {kYUV420P, kYUVA420P}) {
    TestFrame src(format, 24, 20), dst(format, 24, 20);
    src.fill(200);
    src.fill_plane(1, 128);
    src.fill_plane(2, 128);
    dst.fill(3);  // no written sample can come out as 3: luma >= 0.5 * 200 here, chroma stays 128
    const TestFrame before = dst;
    run_effect(kVignette, dst, src, block.get(), 10, 3);
    SCOPED_TRACE(format_name(format));
    EXPECT_TRUE(only_band_changed(before, dst, 10, 3));
    for (int x = 0; x < 24; ++x) {
      for (int y = 10; y <= 12; ++y) EXPECT_NE(3, dst.at(0, x, y)) << "luma " << x << "," << y;
      if (format == kYUVA420P) {
        for (int y = 10; y <= 12; ++y) EXPECT_EQ(200, dst.at(3, x, y)) << "alpha " << x << "," << y;
      }
    }
    for (int p : {1, 2})
      for (int x = 0; x < 12; ++x)
        for (int cy : {5, 6}) EXPECT_EQ(128, dst.at(p, x, cy)) << "plane " << p << " " << x << "," << cy;
  }
}

// Byte 3 of the 4-byte formats and the alpha plane come through unchanged,
// whatever the factor.
TEST(Vignette, KeepsAlphaAndByteThree) {
  for (int strength : {5000, 10000, -10000}) {
    ParamBlock block(kVignette, strength);
    for (int format : {kRGBA, kBGRA, kRGB0, kBGR0, kYUVA420P}) {
      TestFrame src(format, 33, 18), dst(format, 33, 18);
      src.fill_random(31);
      dst.fill_random(32);
      run_effect(kVignette, dst, src, block.get(), 0, 18);
      SCOPED_TRACE(format_name(format) + " strength " + std::to_string(strength));
      for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 33; ++x) {
          if (format == kYUVA420P) {
            ASSERT_EQ(src.at(3, x, y), dst.at(3, x, y)) << x << "," << y;
          } else {
            ASSERT_EQ(src.at(0, x, y, 3), dst.at(0, x, y, 3)) << x << "," << y;
          }
        }
    }
  }
}

// BGR24 and codes outside the table leave the destination untouched; so do
// empty and negative bands, and null frames.
TEST(Vignette, WritesNothing) {
  ParamBlock block(kVignette, 5000);
  for (int format : {int{kBGR24}, 1, 4, 26, -1, 1000}) {
    TestFrame src(format, 16, 8), dst(format, 16, 8);
    src.fill_random(41);
    dst.fill_random(42);
    const TestFrame before = dst;
    run_effect(kVignette, dst, src, block.get(), 0, 8);
    run_effect(kVignette, dst, src, nullptr, 0, 8);
    EXPECT_TRUE(frames_identical(before, dst)) << format_name(format);
  }
  for (int format : kHandledFormats) {
    TestFrame src(format, 16, 8), dst(format, 16, 8);
    src.fill_random(43);
    dst.fill_random(44);
    const TestFrame before = dst;
    for (int count : {0, -1, -8}) run_effect(kVignette, dst, src, block.get(), 2, count);
    run_effect(kVignette, dst, src, block.get(), 8, 2);  // starts below the frame
    EXPECT_EQ(0, filter_video_frame(nullptr, src.get(), kVignette, block.get(), nullptr, 0, 8));
    EXPECT_EQ(0, filter_video_frame(dst.get(), nullptr, kVignette, block.get(), nullptr, 0, 8));
    EXPECT_TRUE(frames_identical(before, dst)) << format_name(format);
  }
}

// A null block copies the band unchanged, as the pass-through copy does.
TEST(Vignette, NullBlockCopiesTheBand) {
  for (int format : kHandledFormats) {
    TestFrame src(format, 19, 12, {4, 2, 2, 4}), dst(format, 19, 12, {4, 2, 2, 4});
    src.fill_random(51);
    dst.fill_random(52);
    const TestFrame before = dst;
    run_effect(kVignette, dst, src, nullptr, 2, 6);
    SCOPED_TRACE(format_name(format));
    EXPECT_TRUE(only_band_changed(before, dst, 2, 6, Extent::kRow));
    EXPECT_TRUE(bands_equal(src, dst, 2, 6));
  }
}

// Each frame is stepped by its own line size, and the bytes after a row's
// picture stay as they were: a 640-wide luma plane with source line size 640
// and destination 704, and the other way round.
TEST(Vignette, LeavesRowTailsAlone) {
  ParamBlock block(kVignette, 5000);
  for (auto [src_ls, dst_ls] : {std::pair{640, 704}, std::pair{704, 640}}) {
    auto src = TestFrame::with_linesizes(kYUV420P, 640, 6, {src_ls, 320, 336, 0});
    auto dst = TestFrame::with_linesizes(kYUV420P, 640, 6, {dst_ls, 352, 320, 0});
    auto expected = dst;
    src.fill_random(61);
    dst.fill(9);
    expected.fill(9);
    Model({0.5, 0.5, 0.4, 1.0}).run(expected, src, 0, 6);
    const TestFrame before = dst;
    run_effect(kVignette, dst, src, block.get(), 0, 6);
    EXPECT_TRUE(only_band_changed(before, dst, 0, 6)) << src_ls << " -> " << dst_ls;
    EXPECT_TRUE(pictures_equal(expected, dst)) << src_ls << " -> " << dst_ls;
  }
  for (int format : {kRGB24, kBGRA}) {
    TestFrame src(format, 21, 7, {0, 0, 0, 0}), dst(format, 21, 7, {13, 0, 0, 0});
    src.fill_random(62);
    dst.fill_random(63);
    const TestFrame before = dst;
    run_effect(kVignette, dst, src, ParamBlock(kVignette, 5000).get(), 1, 5);
    EXPECT_TRUE(only_band_changed(before, dst, 1, 5)) << format_name(format);
  }
  // Alpha rows are copied as the pass-through copy does: the shorter line size,
  // so the destination's bytes beyond the source's line keep their values.
  TestFrame src(kYUVA420P, 10, 4, {0, 0, 0, 3}), dst(kYUVA420P, 10, 4, {0, 0, 0, 9});
  src.fill_random(64);
  dst.fill_random(65);
  const TestFrame before = dst;
  run_effect(kVignette, dst, src, ParamBlock(kVignette, 5000).get(), 0, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 13; ++x) EXPECT_EQ(src.row(3, y)[x], dst.row(3, y)[x]) << "alpha row " << y << " byte " << x;
    for (int x = 13; x < 19; ++x) EXPECT_EQ(before.row(3, y)[x], dst.row(3, y)[x]) << "alpha row " << y << " byte " << x;
  }
}

// Blocks no host of ours makes: NaN, infinite, huge or reversed fields. The
// call must not fault, must write only its band, and every sample must still be
// a factor in [0, 1] of its source: packed and luma at most the source value,
// chroma between the source value and 128.
TEST(Vignette, HostileBlocksStayInTheBand) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  const VignetteBlock blocks[] = {
      {kNaN, 0.5, 0.4, 1.0},   {0.5, kNaN, 0.4, 1.0},   {0.5, 0.5, kNaN, 1.0},  {0.5, 0.5, 0.4, kNaN},
      {kNaN, kNaN, kNaN, kNaN}, {kInf, 0.5, 0.4, 1.0},  {0.5, -kInf, 0.4, 1.0}, {0.5, 0.5, -kInf, kInf},
      {0.5, 0.5, -kInf, 1.0},  {0.5, 0.5, 0.4, kInf},   {0.5, 0.5, kInf, kInf}, {0.5, 0.5, -kInf, -kInf},
      {1e300, -1e300, 0.4, 1.0}, {kMax, kMax, -kMax, kMax}, {0.5, 0.5, -kMax, kMax}, {0.5, 0.5, 1.0, 0.4},
      {0.5, 0.5, 0.3, 0.3},    {0.5, 0.5, 0.3, 0.3 + kTiny}, {0.5, 0.5, -1e308, 1e308}, {0.5, 0.5, 0.0, kTiny},
  };
  for (const auto& b : blocks) {
    for (int format : kHandledFormats) {
      CustomBlock<VignetteBlock> block{b};
      TestFrame src(format, 13, 10, {2, 1, 1, 2}), dst(format, 13, 10, {2, 1, 1, 0});
      src.fill_random(71);
      dst.fill_random(72);
      const TestFrame before = dst;
      run_effect(kVignette, dst, src, block.get(), 2, 6);
      SCOPED_TRACE(format_name(format) + " block " + std::to_string(b.center_x) + " " + std::to_string(b.center_y) +
                   " " + std::to_string(b.inner_radius) + " " + std::to_string(b.outer_radius));
      ASSERT_TRUE(only_band_changed(before, dst, 2, 6));
      for (int y = 2; y < 8; ++y)
        for (int x = 0; x < 13; ++x) {
          if (is_planar(src.family())) {
            ASSERT_LE(dst.at(0, x, y), src.at(0, x, y)) << x << "," << y;
          } else {
            for (int k = 0; k < 3; ++k) ASSERT_LE(dst.at(0, x, y, k), src.at(0, x, y, k)) << x << "," << y;
          }
        }
      if (is_planar(src.family()))
        for (int p : {1, 2})
          for (int cy = 1; cy < 4; ++cy)
            for (int x = 0; x < 7; ++x) {
              const int s = src.at(p, x, cy), d = dst.at(p, x, cy);
              ASSERT_TRUE(s <= 128 ? (d >= s && d <= 128) : (d <= s && d >= 128))
                  << "plane " << p << " " << x << "," << cy << ": " << s << " -> " << d;
            }
    }
  }
}

}  // namespace
}  // namespace bandfx::test
