// SPDX-License-Identifier: MIT
// "Ground Glass" (and "Comicbook" and "Stretch", which run the same routine):
// where every written sample may come from, the guards, the draw order through
// the test draw source, bands on many threads, and the generator itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <latch>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "effects/warp/draws.h"
#include "effects/warp/ground_glass.h"
#include "hostkit/whole_frame.h"
#include "tests/support/frame_kit.h"
#include "tests/support/test_hooks.h"

namespace bandfx::test {
namespace {

constexpr const char* kGroundGlass = "Ground Glass";

CustomBlock<GroundGlassBlock> radius_block(std::int32_t radius) { return {GroundGlassBlock{radius}}; }

// A known draw sequence installed through the test seam for the fixture's
// lifetime: value(i) is the i-th draw. Counts the draws taken.
class ScriptedDraws {
 public:
  explicit ScriptedDraws(std::function<int(long)> value) : value_(std::move(value)) {
    set_draw_source_for_testing(&source_);
  }
  ~ScriptedDraws() { set_draw_source_for_testing(nullptr); }
  ScriptedDraws(const ScriptedDraws&) = delete;
  ScriptedDraws& operator=(const ScriptedDraws&) = delete;

  long count() const { return count_; }
  void restart() { count_ = 0; }

 private:
  static int next(void* self) {
    auto* s = static_cast<ScriptedDraws*>(self);
    return s->value_(s->count_++);
  }
  std::function<int(long)> value_;
  long count_ = 0;
  DrawSource source_{&next, this};
};

// Counts draws without caring about their values (every draw 0).
struct CountingDraws : ScriptedDraws {
  CountingDraws() : ScriptedDraws([](long) { return 0; }) {}
};

long expected_draws(const TestFrame& f, int row_count) {
  long n = static_cast<long>(f.width()) * row_count;
  if (is_planar(f.family())) n += static_cast<long>(chroma_size(f.width())) * ((row_count + 1) >> 1);
  return 2 * n;
}

// A source whose samples name their position where they can: packed bytes 0
// and 1 are x and y (low 8 bits), byte 2 their high bits, byte 3 another mix;
// luma and U are x + w * y (unique while the plane has at most 256 samples),
// V = 255 - U, alpha random.
TestFrame coded_frame(int format, int w, int h, std::array<int, 4> extra = {0, 0, 0, 0}, bool bottom_up = false) {
  TestFrame f(format, w, h, extra, bottom_up);
  f.fill_random(7);
  if (!is_planar(f.family())) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        f.at(0, x, y, 0) = static_cast<std::uint8_t>(x);
        f.at(0, x, y, 1) = static_cast<std::uint8_t>(y);
        f.at(0, x, y, 2) = static_cast<std::uint8_t>((x >> 8) | ((y >> 8) << 4));
        if (f.bytes_per_sample(0) == 4) f.at(0, x, y, 3) = static_cast<std::uint8_t>(0x80 ^ (x * 7 + y * 13));
      }
    return f;
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f.at(0, x, y) = static_cast<std::uint8_t>(x + w * y);
  const int cw = chroma_size(w);
  for (int y = 0; y < chroma_size(h); ++y)
    for (int x = 0; x < cw; ++x) {
      f.at(1, x, y) = static_cast<std::uint8_t>(x + cw * y);
      f.at(2, x, y) = static_cast<std::uint8_t>(255 - (x + cw * y));
    }
  return f;
}

// The planes whose samples move together: packed plane 0, or luma, or U and V.
std::vector<std::vector<int>> plane_groups(const TestFrame& f) {
  if (is_planar(f.family())) return {{0}, {1, 2}};
  return {{0}};
}

bool same_sample(const TestFrame& a, int ax, int ay, const TestFrame& b, int bx, int by,
                 const std::vector<int>& group) {
  for (int p : group)
    for (int k = 0; k < a.bytes_per_sample(p); ++k)
      if (a.at(p, ax, ay, k) != b.at(p, bx, by, k)) return false;
  return true;
}

// Every written sample of the band equals (in all its bytes, and for chroma in
// U and V at once) a source sample of the clamped square x - radius .. x +
// radius - 1, y - radius .. y + radius - 1 around it.
::testing::AssertionResult within_square(const TestFrame& src, const TestFrame& dst, int first_row, int row_count,
                                         int radius) {
  for (const auto& group : plane_groups(src)) {
    const int p = group[0];
    const int w = src.plane_samples(p), h = src.plane_rows(p);
    const RowRange rows = band_rows(src, p, first_row, row_count);
    for (int y = rows.first; y < rows.end; ++y)
      for (int x = 0; x < w; ++x) {
        bool found = false;
        for (int sy = std::max(0, y - radius); !found && sy <= std::min(h - 1, y + radius - 1); ++sy)
          for (int sx = std::max(0, x - radius); !found && sx <= std::min(w - 1, x + radius - 1); ++sx)
            found = same_sample(dst, x, y, src, sx, sy, group);
        if (!found)
          return ::testing::AssertionFailure() << format_name(src.format()) << " plane " << p << " sample (" << x
                                               << ", " << y << ") is no source sample within radius " << radius;
      }
  }
  return ::testing::AssertionSuccess();
}

// Nothing outside the band's picture changed, except that the alpha band of
// YUVA420P is copied as whole rows (the smaller of the two line sizes), bytes
// after the picture included, as the pass-through copy does.
::testing::AssertionResult only_band_written(const TestFrame& before, const TestFrame& src, TestFrame after,
                                             int first_row, int row_count) {
  if (after.format() == kYUVA420P) {
    const RowRange rows = band_rows(after, 3, first_row, row_count);
    const int n = std::min(std::abs(src.linesize(3)), std::abs(after.linesize(3)));
    for (int y = rows.first; y < rows.end; ++y)
      for (int x = after.picture_bytes(3); x < n; ++x) {
        if (after.row(3, y)[x] != src.row(3, y)[x])
          return ::testing::AssertionFailure() << "alpha row " << y << " byte " << x << " is not the source's";
        after.row(3, y)[x] = before.row(3, y)[x];
      }
  }
  return only_band_changed(before, after, first_row, row_count, Extent::kPicture);
}

// Source position of a packed destination pixel of a coded frame.
std::pair<int, int> coded_position(const TestFrame& f, int x, int y) {
  const int hi = f.at(0, x, y, 2);
  return {f.at(0, x, y, 0) | ((hi & 15) << 8), f.at(0, x, y, 1) | ((hi >> 4) << 8)};
}

struct PropertyCase {
  int width, height;
  int radius;
  int first_row, row_count;
  std::array<int, 4> extra;
  bool bottom_up;
};

TEST(GroundGlass, EverySampleComesFromTheClampedSquare) {
  const PropertyCase cases[] = {
      {16, 16, 1, 0, 16, {0, 0, 0, 0}, false}, {16, 16, 7, 0, 16, {0, 0, 0, 0}, false},
      {16, 16, 3, 6, 4, {5, 3, 1, 2}, false},  {15, 13, 5, 4, 7, {0, 0, 0, 0}, true},
      {16, 9, 2, 8, 1, {0, 2, 0, 0}, false},   {40, 30, 14, 10, 20, {8, 0, 0, 8}, true},
  };
  for (int format : kHandledFormats)
    for (const auto& c : cases) {
      SCOPED_TRACE(format_name(format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " radius " +
                   std::to_string(c.radius) + " band " + std::to_string(c.first_row) + "+" +
                   std::to_string(c.row_count));
      const TestFrame src = coded_frame(format, c.width, c.height, c.extra, c.bottom_up);
      TestFrame dst(format, c.width, c.height, c.extra, c.bottom_up);
      dst.fill(0xEE);
      const TestFrame before = dst;
      auto block = radius_block(c.radius);
      run_effect(kGroundGlass, dst, src, block.get(), c.first_row, c.row_count);
      EXPECT_TRUE(within_square(src, dst, c.first_row, c.row_count, c.radius));
      EXPECT_TRUE(only_band_written(before, src, dst, c.first_row, c.row_count));
      if (format == kYUVA420P) {
        const RowRange a = band_rows(src, 3, c.first_row, c.row_count);
        EXPECT_TRUE(plane_rows_equal(src, dst, 3, a.first, a.end)) << "alpha is copied, not displaced";
      }
      if (src.bytes_per_sample(0) == 4) {
        // Byte 3 comes from the picked pixel, never from the destination.
        for (int y = c.first_row; y < c.first_row + c.row_count; ++y)
          for (int x = 0; x < c.width; ++x) {
            const auto [sx, sy] = coded_position(dst, x, y);
            ASSERT_TRUE(sx < c.width && sy < c.height) << "pixel (" << x << ", " << y << ") names no source pixel";
            ASSERT_EQ(src.at(0, sx, sy, 3), dst.at(0, x, y, 3)) << "pixel (" << x << ", " << y << ")";
          }
      }
    }
}

TEST(GroundGlass, RadiusOneTakesSelfLeftAboveOrAboveLeftEvenly) {
  const TestFrame src = coded_frame(kBGRA, 64, 64);
  TestFrame dst(kBGRA, 64, 64);
  auto block = radius_block(1);
  run_effect(kGroundGlass, dst, src, block.get(), 0, 64);
  std::map<std::pair<int, int>, int> offsets;
  for (int y = 1; y < 64; ++y)
    for (int x = 1; x < 64; ++x) {
      const auto [sx, sy] = coded_position(dst, x, y);
      ++offsets[{sx - x, sy - y}];
    }
  ASSERT_EQ(4u, offsets.size()) << "only the offsets -1 and 0 are allowed each way";
  for (auto [offset, n] : offsets) {
    EXPECT_TRUE(offset.first == -1 || offset.first == 0) << offset.first;
    EXPECT_TRUE(offset.second == -1 || offset.second == 0) << offset.second;
    // 3969 samples, about 992 each (standard deviation about 27).
    EXPECT_GT(n, 800) << "offset (" << offset.first << ", " << offset.second << ")";
  }
}

TEST(GroundGlass, ChromaPairsMoveTogether) {
  // U = position code, V = 255 - U: a destination pair from one position keeps V = 255 - U.
  for (int format : {kYUV420P, kYUVA420P}) {
    const TestFrame src = coded_frame(format, 32, 32);
    TestFrame dst(format, 32, 32);
    auto block = radius_block(6);
    run_effect(kGroundGlass, dst, src, block.get(), 0, 32);
    int moved = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        ASSERT_EQ(255 - dst.at(1, x, y), dst.at(2, x, y))
            << format_name(format) << " chroma (" << x << ", " << y << ")";
        moved += dst.at(1, x, y) != src.at(1, x, y);
      }
    EXPECT_GT(moved, 128) << "chroma is displaced too";
  }
}

TEST(GroundGlass, FlatFramesComeOutUnchanged) {
  for (int format : kHandledFormats) {
    SCOPED_TRACE(format_name(format));
    TestFrame src(format, 24, 20, {3, 1, 2, 5});
    for (int p = 0; p < src.planes(); ++p) src.fill_plane(p, static_cast<std::uint8_t>(40 + 50 * p));
    if (!is_planar(src.family()))
      for (int k = 0; k < src.bytes_per_sample(0); ++k)
        src.fill_packed_bytes(k, static_cast<std::uint8_t>(10 + 60 * k));
    TestFrame dst(format, 24, 20, {3, 1, 2, 5});
    dst.fill_random(3);
    const TestFrame before = dst;
    auto block = radius_block(9);
    run_effect(kGroundGlass, dst, src, block.get(), 4, 12);
    EXPECT_TRUE(bands_equal(src, dst, 4, 12));
    EXPECT_TRUE(only_band_written(before, src, dst, 4, 12));
  }
}

TEST(GroundGlass, RadiusAgainstHalfTheFrame) {
  // W / 2 and H / 2 round toward zero: the effect needs radius < W / 2 and < H / 2.
  const struct {
    int width, height, radius;
    bool effect;
  } cases[] = {
      {40, 60, 20, false}, {40, 60, 19, true},  {41, 60, 19, true},  {41, 60, 20, false}, {42, 60, 20, true},
      {42, 60, 21, false}, {39, 60, 19, false}, {39, 60, 18, true},  {60, 40, 20, false}, {60, 40, 19, true},
      {60, 39, 19, false}, {3, 60, 1, false},   {60, 3, 1, false},   {4, 4, 1, true},     {2, 2, 1, false},
      {1, 1, 1, false},    {60, 60, 0, false},  {60, 60, -1, false},
  };
  for (int format : {kBGRA, kRGB24, kYUV420P, kYUVA420P})
    for (const auto& c : cases) {
      SCOPED_TRACE(format_name(format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " radius " +
                   std::to_string(c.radius));
      TestFrame src(format, c.width, c.height);
      src.fill_random(11);
      TestFrame dst(format, c.width, c.height);
      dst.fill(0xEE);
      const TestFrame before = dst;
      const int first = c.height / 4 * 2, count = std::max(1, c.height / 2);
      CountingDraws draws;
      auto block = radius_block(c.radius);
      run_effect(kGroundGlass, dst, src, block.get(), first, count);
      if (c.effect) {
        EXPECT_EQ(expected_draws(src, count), draws.count());
        EXPECT_TRUE(only_band_written(before, src, dst, first, count));
      } else {
        EXPECT_EQ(0, draws.count());
        EXPECT_TRUE(bands_equal(src, dst, first, count));
        EXPECT_TRUE(only_band_changed(before, dst, first, count, Extent::kRow));
      }
    }
}

// The draw that gives displacement d for the radius: the smallest r with
// ((radius * r) >> 14) - radius = d.
int draw_for(int d, int radius) {
  return static_cast<int>((static_cast<long>(d + radius) * 16384 + radius - 1) / radius);
}

// dst(x, y) = src(clamp(x + dx), clamp(y + dy)) for one plane group.
void expect_moved(TestFrame& expected, const TestFrame& src, const std::vector<int>& group, int x, int y, int dx,
                  int dy) {
  const int p = group[0];
  const int sx = std::clamp(x + dx, 0, src.plane_samples(p) - 1);
  const int sy = std::clamp(y + dy, 0, src.plane_rows(p) - 1);
  for (int q : group)
    for (int k = 0; k < src.bytes_per_sample(q); ++k) expected.at(q, x, y, k) = src.at(q, sx, sy, k);
}

TEST(GroundGlass, KnownDrawsGiveExactlyTheClampedPicks) {
  // A seeded field of offsets, turned into the draws that produce them in the
  // routine's order: packed pixels or luma row by row, then the chroma band.
  const struct {
    int width, height, radius, first_row, row_count;
    bool bottom_up;
  } cases[] = {
      {8, 6, 2, 2, 4, false},
      {8, 6, 2, 0, 6, true},
      {11, 10, 4, 3, 5, false},
      {12, 12, 5, 6, 6, false},
      // The largest radius whose rows come from a per-row table, and the
      // smallest that clamps every pick, at the bottom and the top of a frame.
      {150, 131, 64, 115, 16, true},
      {150, 134, 65, 0, 9, false},
  };
  for (int format : kHandledFormats)
    for (const auto& c : cases) {
      SCOPED_TRACE(format_name(format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " radius " +
                   std::to_string(c.radius));
      const std::array<int, 4> extra = {2, 1, 3, 4};
      TestFrame src(format, c.width, c.height, extra, c.bottom_up);
      src.fill_random(21);
      TestFrame dst(format, c.width, c.height, extra, c.bottom_up);
      dst.fill_random(22);
      TestFrame expected = dst;
      std::mt19937 rng(static_cast<unsigned>(format * 131 + c.width));
      std::uniform_int_distribution<int> offset(-c.radius, c.radius - 1);
      std::vector<int> draws;
      for (const auto& group : plane_groups(src)) {
        const int p = group[0];
        const RowRange rows = band_rows(src, p, c.first_row, c.row_count);
        for (int y = rows.first; y < rows.end; ++y)
          for (int x = 0; x < src.plane_samples(p); ++x) {
            const int dx = offset(rng), dy = offset(rng);
            draws.push_back(draw_for(dx, c.radius));
            draws.push_back(draw_for(dy, c.radius));
            expect_moved(expected, src, group, x, y, dx, dy);
          }
      }
      if (format == kYUVA420P) {  // alpha rows are copied whole, as far as the shorter row reaches
        const int n = std::min(std::abs(src.linesize(3)), std::abs(dst.linesize(3)));
        for (int y = c.first_row; y < c.first_row + c.row_count; ++y) std::copy_n(src.row(3, y), n, expected.row(3, y));
      }
      ScriptedDraws script([&](long i) { return i < static_cast<long>(draws.size()) ? draws[i] : 0; });
      auto block = radius_block(c.radius);
      run_effect(kGroundGlass, dst, src, block.get(), c.first_row, c.row_count);
      EXPECT_EQ(static_cast<long>(draws.size()), script.count());
      EXPECT_TRUE(frames_identical(expected, dst));
    }
}

TEST(GroundGlass, WorkedExamplesOnAFourByFourFrame) {
  // Radius 1: draws 0 .. 16383 give offset -1, 16384 .. 32767 offset 0. Each
  // row of src holds 10 * y + x in byte 0 (and a marker in bytes 1 and 2).
  const struct {
    const char* what;
    int horizontal, vertical;                // the two draws of every sample
    std::array<std::array<int, 4>, 4> rows;  // expected byte 0 of the whole frame
  } cases[] = {
      {"self", 32767, 16384, {{{0, 1, 2, 3}, {10, 11, 12, 13}, {20, 21, 22, 23}, {30, 31, 32, 33}}}},
      {"left", 0, 32767, {{{0, 0, 1, 2}, {10, 10, 11, 12}, {20, 20, 21, 22}, {30, 30, 31, 32}}}},
      {"above", 16384, 16383, {{{0, 1, 2, 3}, {0, 1, 2, 3}, {10, 11, 12, 13}, {20, 21, 22, 23}}}},
      {"above-left", 0, 0, {{{0, 0, 1, 2}, {0, 0, 1, 2}, {10, 10, 11, 12}, {20, 20, 21, 22}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestFrame src(kRGB24, 4, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        src.at(0, x, y, 0) = static_cast<std::uint8_t>(10 * y + x);
        src.at(0, x, y, 1) = src.at(0, x, y, 2) = 200;
      }
    TestFrame dst(kRGB24, 4, 4);
    ScriptedDraws script([&](long i) { return i % 2 == 0 ? c.horizontal : c.vertical; });
    auto block = radius_block(1);
    run_effect(kGroundGlass, dst, src, block.get(), 0, 4);
    EXPECT_EQ(32, script.count());
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(c.rows[y][x], dst.at(0, x, y, 0)) << "(" << x << ", " << y << ")";
        EXPECT_EQ(200, dst.at(0, x, y, 2));
      }
  }
}

TEST(GroundGlass, PlanarDrawsLumaThenChroma) {
  // 4 wide, radius 1, band [2, 4): 8 luma samples take 16 draws, then the 2
  // chroma samples of chroma row 1 take 4. The luma draws keep every sample in
  // place (offset 0), the chroma draws move up-left (offset -1 both ways).
  for (int format : {kYUV420P, kYUVA420P}) {
    SCOPED_TRACE(format_name(format));
    TestFrame src(format, 4, 4);
    src.fill_random(5);
    TestFrame dst(format, 4, 4);
    dst.fill(0xEE);
    const TestFrame before = dst;
    ScriptedDraws script([](long i) { return i < 16 ? 32767 : 0; });
    auto block = radius_block(1);
    run_effect(kGroundGlass, dst, src, block.get(), 2, 2);
    EXPECT_EQ(20, script.count());
    EXPECT_TRUE(plane_rows_equal(src, dst, 0, 2, 4));
    for (int p : {1, 2}) {
      EXPECT_EQ(src.at(p, 0, 0), dst.at(p, 0, 1)) << "plane " << p << " chroma (0, 1) takes (0, 0)";
      EXPECT_EQ(src.at(p, 0, 0), dst.at(p, 1, 1)) << "plane " << p << " chroma (1, 1) takes (0, 0)";
    }
    EXPECT_TRUE(only_band_written(before, src, dst, 2, 2));
  }
}

TEST(GroundGlass, OutOfRangeTestDrawsStayInTheSquare) {
  // A draw source is taken modulo 32768, so even a faulty one cannot move a
  // sample beyond the square.
  const int wild[] = {32768, -1, INT_MAX, INT_MIN, 65535, -32768, 1 << 20};
  ScriptedDraws script([&](long i) { return wild[i % 7]; });
  for (int format : kHandledFormats) {
    SCOPED_TRACE(format_name(format));
    const TestFrame src = coded_frame(format, 16, 16);
    TestFrame dst(format, 16, 16);
    auto block = radius_block(3);
    run_effect(kGroundGlass, dst, src, block.get(), 0, 16);
    EXPECT_TRUE(within_square(src, dst, 0, 16, 3));
  }
}

TEST(GroundGlass, UnhandledFormatsAreUntouchedAndDrawNothing) {
  for (int format : {static_cast<int>(kBGR24), 1, 4, 999, -1})
    for (int radius : {0, 3}) {
      SCOPED_TRACE(format_name(format) + " radius " + std::to_string(radius));
      TestFrame src(format, 16, 16);
      src.fill_random(1);
      TestFrame dst(format, 16, 16);
      dst.fill_random(2);
      const TestFrame before = dst;
      CountingDraws draws;
      auto block = radius_block(radius);
      run_effect(kGroundGlass, dst, src, block.get(), 0, 16);
      EXPECT_EQ(0, draws.count());
      EXPECT_TRUE(frames_identical(before, dst));
    }
}

TEST(GroundGlass, NullFramesWriteAndDrawNothing) {
  TestFrame frame(kBGRA, 16, 16);
  CountingDraws draws;
  auto block = radius_block(3);
  ground_glass(nullptr, frame.get(), block.get(), 0, 16);
  ground_glass(frame.get(), nullptr, block.get(), 0, 16);
  ground_glass(nullptr, nullptr, nullptr, 0, 16);
  EXPECT_EQ(0, draws.count());
}

TEST(GroundGlass, ComicbookAndStretchPassThroughOrRunTheEffect) {
  for (const char* name : {"Comicbook", "Stretch"})
    for (int format : {kBGRA, kYUV420P}) {
      SCOPED_TRACE(std::string(name) + " " + format_name(format));
      TestFrame src(format, 20, 16, {4, 2, 2, 0});
      src.fill_random(8);
      TestFrame dst(format, 20, 16, {4, 2, 2, 0});
      dst.fill(0xEE);
      const TestFrame before = dst;
      {
        ParamBlock own(name, 5000);
        ASSERT_EQ(nullptr, own.get());
        CountingDraws draws;
        run_effect(name, dst, src, own.get(), 4, 8);
        EXPECT_EQ(0, draws.count());
        EXPECT_TRUE(bands_equal(src, dst, 4, 8));
        EXPECT_TRUE(only_band_changed(before, dst, 4, 8, Extent::kRow));
      }
      // With a Ground Glass block the same draws give what "Ground Glass" gives.
      std::mt19937 rng(4);
      std::vector<int> seq(4000);
      for (int& v : seq) v = static_cast<int>(rng() & 0x7fff);
      ScriptedDraws script([&](long i) { return seq[static_cast<std::size_t>(i) % seq.size()]; });
      auto block = radius_block(4);
      TestFrame by_name = before, by_ground_glass = before;
      run_effect(name, by_name, src, block.get(), 4, 8);
      EXPECT_EQ(expected_draws(src, 8), script.count());
      script.restart();
      run_effect(kGroundGlass, by_ground_glass, src, block.get(), 4, 8);
      EXPECT_TRUE(frames_identical(by_ground_glass, by_name));
      EXPECT_FALSE(bands_equal(src, by_name, 4, 8)) << "the effect ran";
    }
}

TEST(GroundGlass, HostileBlocksAndBandsStayInTheBand) {
  const std::int32_t radii[] = {INT_MIN, -1, 0, INT_MAX, 1 << 30, 9};
  const std::pair<int, int> bands[] = {{0, 24},      {6, 8},       {-5, 10},           {20, 100}, {INT_MIN, INT_MAX},
                                       {INT_MAX, 1}, {0, INT_MAX}, {INT_MAX, INT_MAX}, {7, -3},   {24, 5}};
  for (int format : kAllFormats)
    for (std::int32_t radius : radii)
      for (auto band : bands) {
        auto [first, count] = band;
        SCOPED_TRACE(format_name(format) + " radius " + std::to_string(radius) + " band " + std::to_string(first) +
                     "+" + std::to_string(count));
        TestFrame src(format, 22, 24, {3, 1, 1, 2}, format == kRGBA);
        src.fill_random(9);
        TestFrame dst(format, 22, 24, {5, 0, 2, 1}, format == kRGBA);
        dst.fill(0xEE);
        const TestFrame before = dst;
        auto block = radius_block(radius);
        run_effect(kGroundGlass, dst, src, block.get(), first, count);
        // A band reaching outside the frame is cut to it, and the cut band is
        // the band (its chroma band included).
        const long long end = std::min(static_cast<long long>(first) + count, 24LL);
        first = std::max(first, 0);
        count = static_cast<int>(std::max(0LL, end - first));
        if (radius == 9) {
          EXPECT_TRUE(only_band_written(before, src, dst, first, count));
        } else {
          EXPECT_TRUE(only_band_changed(before, dst, first, count, Extent::kRow));
        }
      }
}

TEST(GroundGlass, ShortDestinationRowsAreNotWritten) {
  // Rows shorter than the picture cannot hold the band: nothing is written.
  TestFrame src(kBGRA, 16, 16);
  src.fill_random(1);
  TestFrame dst = TestFrame::with_linesizes(kBGRA, 16, 16, {63, 0, 0, 0});
  dst.fill(0xEE);
  const TestFrame before = dst;
  CountingDraws draws;
  auto block = radius_block(3);
  run_effect(kGroundGlass, dst, src, block.get(), 0, 16);
  EXPECT_EQ(0, draws.count());
  EXPECT_TRUE(frames_identical(before, dst));
}

TEST(GroundGlass, SuccessiveCallsDrawNewNumbers) {
  // The generator's state carries over from call to call.
  const TestFrame src = coded_frame(kBGRA, 32, 32);
  TestFrame first(kBGRA, 32, 32), second(kBGRA, 32, 32);
  auto block = radius_block(4);
  run_effect(kGroundGlass, first, src, block.get(), 0, 32);
  run_effect(kGroundGlass, second, src, block.get(), 0, 32);
  EXPECT_FALSE(pictures_equal(first, second));
}

// A band through the hosts' whole-frame entry, seeded or not.
void render_glass(TestFrame& dst, const TestFrame& src, const void* block, int first, int count, bool seeded = false,
                  std::uint64_t seed = 0) {
  render_band(kGroundGlassEffect, dst.get(), src.get(), block, first, count,
              RenderOptions{detected_cpu_level(), seeded, seed});
}

// Bands of a 128-row frame: even and odd first rows, one-row bands, the
// frame's first and last rows.
const std::vector<std::pair<int, int>> kMixedBands = {{0, 1}, {1, 16}, {17, 30}, {47, 2}, {49, 64}, {113, 14}, {127, 1}};

// Runs the bands, each on its own thread, in one call shape.
template <class Call>
void on_threads(const std::vector<std::pair<int, int>>& bands, Call call) {
  std::latch start(static_cast<std::ptrdiff_t>(bands.size()));
  std::vector<std::thread> threads;
  for (auto [first, count] : bands)
    threads.emplace_back([&, first, count] {
      start.arrive_and_wait();
      call(first, count);
    });
  for (auto& t : threads) t.join();
}

// The offsets (sx - x, sy - y) of one packed row of a coded frame.
std::vector<int> row_grain(const TestFrame& dst, int y) {
  std::vector<int> grain;
  for (int x = 0; x < dst.width(); ++x) {
    const auto [sx, sy] = coded_position(dst, x, y);
    grain.push_back(sx - x);
    grain.push_back(sy - y);
  }
  return grain;
}

TEST(GroundGlass, EightThreadsInEvenBandsKeepTheProperties) {
  constexpr int kW = 96, kH = 128, kBands = 8, kRows = kH / kBands, kRadius = 6;
  std::vector<std::pair<int, int>> bands;
  for (int b = 0; b < kBands; ++b) bands.emplace_back(b * kRows, kRows);
  for (int format : {kBGRA, kRGB24, kYUV420P, kYUVA420P}) {
    SCOPED_TRACE(format_name(format));
    const TestFrame src = coded_frame(format, kW, kH, {4, 2, 2, 4});
    TestFrame dst(format, kW, kH, {4, 2, 2, 4});
    dst.fill(0xEE);
    const TestFrame before = dst;
    auto block = radius_block(kRadius);
    on_threads(bands, [&](int first, int count) { ground_glass(dst.get(), src.get(), block.get(), first, count); });
    EXPECT_TRUE(within_square(src, dst, 0, kH, kRadius));
    EXPECT_TRUE(only_band_written(before, src, dst, 0, kH));
    if (format == kYUVA420P) {
      EXPECT_TRUE(plane_rows_equal(src, dst, 3, 0, kH));
    }
    if (!is_planar(src.family())) {
      // Each band's grain (its offsets, row by row) is its own.
      std::set<std::vector<int>> grains;
      for (auto [first, count] : bands) {
        std::vector<int> grain;
        for (int y = first; y < first + count; ++y) {
          const std::vector<int> row = row_grain(dst, y);
          grain.insert(grain.end(), row.begin(), row.end());
        }
        grains.insert(grain);
      }
      EXPECT_EQ(static_cast<std::size_t>(kBands), grains.size());
    }
  }
}

TEST(GroundGlassSeeded, TheSameSeedGivesTheSameGrainOnEveryBandLayout) {
  constexpr int kW = 96, kH = 128, kRadius = 6;
  auto block = radius_block(kRadius);
  for (int format : {kBGRA, kRGB24, kYUV420P, kYUVA420P}) {
    SCOPED_TRACE(format_name(format));
    const TestFrame src = coded_frame(format, kW, kH, {4, 2, 2, 4});
    TestFrame whole(format, kW, kH, {4, 2, 2, 4});
    whole.fill(0xEE);
    const TestFrame before = whole;
    render_glass(whole, src, block.get(), 0, kH, true, 2024);
    EXPECT_TRUE(within_square(src, whole, 0, kH, kRadius));
    EXPECT_TRUE(only_band_written(before, src, whole, 0, kH));

    // Bands on threads, with a test sequence installed: seeded draws never
    // take from it.
    CountingDraws script;
    TestFrame banded = before;
    on_threads(kMixedBands, [&](int first, int count) {
      render_glass(banded, src, block.get(), first, count, true, 2024);
    });
    EXPECT_EQ(0, script.count());
    EXPECT_TRUE(frames_identical(whole, banded));

    TestFrame other = before;
    render_glass(other, src, block.get(), 0, kH, true, 2025);
    EXPECT_FALSE(pictures_equal(whole, other)) << "another seed, other grain";

    if (!is_planar(src.family())) {
      // Every row draws its own grain.
      std::set<std::vector<int>> grains;
      for (int y = 0; y < kH; ++y) grains.insert(row_grain(whole, y));
      EXPECT_EQ(static_cast<std::size_t>(kH), grains.size());
    }
  }
}

TEST(GroundGlassSeeded, LumaAndChromaRowsDrawApart) {
  // 16 x 16: every luma sample (256) and chroma sample (64) names its position.
  constexpr int kW = 16, kH = 16, kRadius = 3;
  const TestFrame src = coded_frame(kYUV420P, kW, kH);
  TestFrame dst(kYUV420P, kW, kH);
  auto block = radius_block(kRadius);
  render_glass(dst, src, block.get(), 0, kH, true, 5);
  int same = 0, compared = 0;
  for (int y = 0; y < chroma_size(kH); ++y)
    for (int x = 0; x < chroma_size(kW); ++x, ++compared) {
      const int luma = dst.at(0, x, y), chroma = dst.at(1, x, y);
      same += (luma % kW - x == chroma % chroma_size(kW) - x) && (luma / kW - y == chroma / chroma_size(kW) - y);
    }
  EXPECT_LT(same, compared / 2) << "chroma rows repeat the luma rows' offsets";
}

TEST(GroundGlassWholeFrame, UnseededBandsOfAnyStartKeepTheProperties) {
  constexpr int kW = 96, kH = 128, kRadius = 5;
  auto block = radius_block(kRadius);
  for (int format : kHandledFormats) {
    SCOPED_TRACE(format_name(format));
    const TestFrame src = coded_frame(format, kW, kH, {2, 1, 3, 2});
    TestFrame dst(format, kW, kH, {2, 1, 3, 2});
    dst.fill(0xEE);
    const TestFrame before = dst;
    on_threads(kMixedBands, [&](int first, int count) {
      render_glass(dst, src, block.get(), first, count);
    });
    EXPECT_TRUE(within_square(src, dst, 0, kH, kRadius));
    EXPECT_TRUE(only_band_written(before, src, dst, 0, kH));
  }
}

TEST(GroundGlassDisplacement, SpansMinusRadiusToRadiusMinusOneEvenly) {
  for (std::int32_t radius : {1, 2, 3, 7, 10, 20, 16384}) {
    std::map<std::int64_t, int> counts;
    for (int r = 0; r <= kDrawMax; ++r) ++counts[displacement(radius, r)];
    EXPECT_EQ(-radius, counts.begin()->first) << radius;
    EXPECT_EQ(radius - 1, counts.rbegin()->first) << radius;
    EXPECT_EQ(static_cast<std::size_t>(2 * radius), counts.size()) << radius;
    int lo = INT_MAX, hi = 0;
    for (auto [d, n] : counts) lo = std::min(lo, n), hi = std::max(hi, n);
    EXPECT_LE(hi - lo, 1) << "radius " << radius;
    if (16384 % radius == 0) {
      EXPECT_EQ(lo, hi) << "radius " << radius;
    }
  }
  // Radii far beyond any frame still give offsets in range, without overflow.
  for (std::int32_t radius : {65536, 1 << 20, 1 << 30, INT_MAX}) {
    for (int r : {0, 1, 16383, 16384, 16385, kDrawMax}) {
      const std::int64_t d = displacement(radius, r);
      EXPECT_TRUE(d >= -static_cast<std::int64_t>(radius) && d < radius) << radius << " " << r;
    }
    EXPECT_EQ(-static_cast<std::int64_t>(radius), displacement(radius, 0));
    EXPECT_EQ(0, displacement(radius, 16384));
  }
}

// Chi-square of `counts` against an even spread.
double chi_square(const std::vector<long>& counts) {
  double total = 0;
  for (long n : counts) total += static_cast<double>(n);
  const double expected = total / static_cast<double>(counts.size());
  double chi = 0;
  for (long n : counts) chi += (static_cast<double>(n) - expected) * (static_cast<double>(n) - expected) / expected;
  return chi;
}

// The checks of an even spread on 2^20 pairs (first draw, second draw) taken
// from `next_pair`, in the order the routine uses them.
template <class NextPair>
void expect_pairs_spread_evenly(NextPair next_pair) {
  constexpr long kPairs = 1L << 20;
  std::vector<long> first_values(kDrawMax + 1, 0), second_values(kDrawMax + 1, 0);
  std::vector<long> first(256, 0), second(256, 0), joint(256, 0), serial(256, 0), serial_first(256, 0),
      serial_second(256, 0);
  long agree[15][15] = {};  // bit i of the first draw equals bit j of the second
  int previous_first = 0, previous_second = 0;
  for (long i = 0; i < kPairs; ++i) {
    int a, b;
    next_pair(a, b);
    ASSERT_TRUE(a >= 0 && a <= kDrawMax && b >= 0 && b <= kDrawMax) << a << " " << b;
    ++first_values[a];
    ++second_values[b];
    ++first[a >> 7];
    ++second[b >> 7];
    ++joint[(a >> 11) * 16 + (b >> 11)];
    for (int bi = 0; bi < 15; ++bi)
      for (int bj = 0; bj < 15; ++bj) agree[bi][bj] += ((a >> bi) ^ (b >> bj) ^ 1) & 1;
    ++serial[(previous_second >> 11) * 16 + (a >> 11)];
    ++serial_first[(previous_first >> 11) * 16 + (a >> 11)];
    ++serial_second[(previous_second >> 11) * 16 + (b >> 11)];
    previous_first = a;
    previous_second = b;
  }
  // 2^20 draws of each kind: every one of the 32768 values is expected 32
  // times, so a value never drawn means a hole in the range.
  EXPECT_EQ(0, std::count(first_values.begin(), first_values.end(), 0L)) << "first draws miss values";
  EXPECT_EQ(0, std::count(second_values.begin(), second_values.end(), 0L)) << "second draws miss values";
  // 255 degrees of freedom: mean 255, standard deviation about 23; 500 is
  // more than ten deviations away, so a sound generator never fails it.
  EXPECT_LT(chi_square(first), 500.0);
  EXPECT_LT(chi_square(second), 500.0);
  EXPECT_LT(chi_square(joint), 500.0) << "the high bits of a sample's two draws are related";
  // Each pair of bits agrees about 2^19 times, standard deviation 512; a bit
  // shared by both draws would agree every time.
  for (int bi = 0; bi < 15; ++bi)
    for (int bj = 0; bj < 15; ++bj)
      EXPECT_LT(std::abs(agree[bi][bj] - kPairs / 2), 6000)
          << "bit " << bi << " of the first draw, bit " << bj << " of the second";
  EXPECT_LT(chi_square(serial), 500.0) << "successive samples are related";
  EXPECT_LT(chi_square(serial_first), 500.0) << "the horizontal draws of successive samples are related";
  EXPECT_LT(chi_square(serial_second), 500.0) << "the vertical draws of successive samples are related";
}

TEST(DrawGenerator, DrawsCoverTheRangeEvenly) {
  {
    SCOPED_TRACE("one pair a step");
    DrawState state = thread_draw_state();
    expect_pairs_spread_evenly([&](int& a, int& b) { state.draw_pair(a, b); });
  }
  {
    // Two samples' pairs from each step, as the routine takes them along a
    // row: the second pair of a step is checked against the first as closely
    // as against the pair of the next step.
    SCOPED_TRACE("two pairs a step");
    DrawState state = thread_draw_state();
    int held[2];
    bool holding = false;
    expect_pairs_spread_evenly([&](int& a, int& b) {
      if (holding) {
        a = held[0];
        b = held[1];
      } else {
        state.draw_two_pairs(a, b, held[0], held[1]);
      }
      holding = !holding;
    });
  }
}

TEST(DrawGenerator, ThreadsStartedTogetherDrawDifferentSequences) {
  constexpr int kThreads = 16;
  std::vector<std::vector<int>> sequences(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      DrawState& state = thread_draw_state();
      for (int i = 0; i < 16; ++i) {
        int a, b;
        state.draw_pair(a, b);
        sequences[t].push_back(a);
        sequences[t].push_back(b);
      }
    });
  for (auto& t : threads) t.join();
  const std::set<std::vector<int>> distinct(sequences.begin(), sequences.end());
  EXPECT_EQ(static_cast<std::size_t>(kThreads), distinct.size());
}

TEST(DrawGenerator, SeedsOfDistinctThreadsDiffer) {
  std::set<std::uint64_t> starts;
  for (std::uint64_t n = 0; n < 10000; ++n) {
    DrawState s = seeded_draw_state(n, 12345);
    starts.insert(s.step());
  }
  EXPECT_EQ(10000u, starts.size());
}

}  // namespace
}  // namespace bandfx::test
