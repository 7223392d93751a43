// SPDX-License-Identifier: MIT
// "Sketch": the worked examples of the planar and packed paths, the luma tables
// and offsets, frame edges, byte 3 and alpha, and the scratch rows. (The
// routine contract and band splits: tests/bands/tone_bands_test.cpp.)
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include <gtest/gtest.h>

#include "effects/tone/sketch.h"
#include "interface/entry_points.h"
#include "tests/support/frame_kit.h"
#include "tests/support/test_hooks.h"
#include "tests/support/paint.h"

namespace bandfx::test {
namespace {

constexpr const char* kSketch = "Sketch";
const std::vector<int> kSketchPacked = {kRGB24, kBGR24, kRGBA, kBGRA, kRGB0, kBGR0};

// Negotiates "Sketch" as a host does, then runs it over the whole frame and
// checks nothing outside the pictures changed. (Test frames here carry no alpha
// padding: the alpha band is copied as whole rows, padding included.)
TestFrame sketch_whole(const TestFrame& src, void* block) {
  EXPECT_EQ(0, filter_check_format(kSketch, src.format()));
  TestFrame dst(src);
  dst.fill(0x3C);
  const TestFrame before(dst);
  run_effect(kSketch, dst, src, block, 0, src.height());
  EXPECT_TRUE(only_band_changed(before, dst, 0, src.height()));
  return dst;
}

void expect_chroma_grey(const TestFrame& dst, int first_chroma, int end_chroma) {
  for (int p = 1; p <= 2; ++p)
    for (int y = first_chroma; y < end_chroma; ++y)
      for (int x = 0; x < dst.plane_samples(p); ++x) ASSERT_EQ(128, dst.at(p, x, y)) << "plane " << p << " " << x << "," << y;
}

TEST(SketchTables, LumaWeightsAndOffsets) {
  // 306, 601 and 117 of 1024, each product floored: white 254, pure red 76.
  EXPECT_EQ(76, kLumaTables.red[255]);
  EXPECT_EQ(149, kLumaTables.green[255]);
  EXPECT_EQ(29, kLumaTables.blue[255]);
  EXPECT_EQ(0, kLumaTables.red[0] + kLumaTables.green[0] + kLumaTables.blue[0]);
  EXPECT_EQ(30, kLumaTables.red[101]);  // 30906 >> 10
  EXPECT_EQ(254, kLumaTables.red[255] + kLumaTables.green[255] + kLumaTables.blue[255]);

  const struct {
    int strength, planar, packed;
  } offsets[] = {{0, -200, 200}, {2500, -100, 100}, {3000, -80, 80}, {5000, 0, 0}, {1, -199, 199}, {10000, 200, -200}};
  for (const auto& o : offsets) {
    const double s = o.strength / 10000.0;
    EXPECT_EQ(o.planar, sketch_planar_offset(s)) << o.strength;
    EXPECT_EQ(o.packed, sketch_packed_offset(s)) << o.strength;
  }
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, int> hostile[] = {{std::nan(""), -2000}, {inf, 2000}, {-inf, -2000}, {1e308, 2000}, {-1e308, -2000}};
  for (auto [s, planar] : hostile) EXPECT_EQ(planar, sketch_planar_offset(s)) << s;
}

// Planar flat luma c gives 2c + offset held to 16..235; chroma becomes 128.
TEST(SketchExamples, PlanarFlatAreas) {
  const struct {
    int strength, luma, out;
  } cases[] = {
      {5000, 50, 100}, {5000, 8, 16},     {5000, 200, 235}, {10000, 18, 235}, {10000, 17, 234}, {0, 108, 16},
      {0, 109, 18},    {0, 110, 20},      {2500, 110, 120}, {3000, 110, 140}, {1, 110, 21},
  };
  for (const auto& c : cases) {
    ParamBlock block(kSketch, c.strength);
    for (int format : kPlanarFormats) {
      SCOPED_TRACE(format_name(format) + " strength " + std::to_string(c.strength) + " luma " + std::to_string(c.luma));
      TestFrame src(format, 6, 5);
      src.fill_random(9);
      src.fill_plane(0, static_cast<std::uint8_t>(c.luma));
      const TestFrame dst = sketch_whole(src, block.get());
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_EQ(c.out, dst.at(0, x, y)) << x << "," << y;
      expect_chroma_grey(dst, 0, 3);
      if (format == kYUVA420P) {
        EXPECT_TRUE(plane_rows_equal(src, dst, 3, 0, 5));
      }
    }
  }
}

// Strength 5000, luma 100 at (3, 3) in a field of 50: 6*100 - 4*50 = 400 gives
// 235, the diagonal neighbours 6*50 - 3*50 - 100 = 50, the rest 2*50 = 100
// (the line value has no horizontal or vertical taps).
TEST(SketchExamples, PlanarSingleBrightSample) {
  ParamBlock block(kSketch, 5000);
  for (int format : kPlanarFormats) {
    SCOPED_TRACE(format_name(format));
    TestFrame src(format, 7, 7);
    paint(src, [](int x, int y) { return x == 3 && y == 3 ? 100 : 50; });
    const TestFrame dst = sketch_whole(src, block.get());
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 7; ++x) {
        const int dx = x - 3, dy = y - 3;
        const int expected = dx == 0 && dy == 0 ? 235 : (std::abs(dx) == 1 && std::abs(dy) == 1 ? 50 : 100);
        ASSERT_EQ(expected, dst.at(0, x, y)) << x << "," << y;
      }
  }
}

TEST(SketchExamples, PackedStrengthZeroIsIdentity) {
  ParamBlock block(kSketch, 0);
  for (int format : kSketchPacked) {
    TestFrame src(format, 11, 7, {5, 0, 0, 0});
    src.fill_random(21);
    EXPECT_TRUE(pictures_equal(src, sketch_whole(src, block.get()))) << format_name(format);
  }
}

// Strength 10000: the grey line image alone, 2 * luma - 200 held to 0..255.
// White (luma 254) gives 308 -> 255; grey 101 (luma 30 + 59 + 11 = 100) gives 0.
TEST(SketchExamples, PackedFullStrengthFlatAreas) {
  ParamBlock block(kSketch, 10000);
  for (auto [grey, out] : {std::pair{255, 255}, std::pair{101, 0}}) {
    for (int format : kSketchPacked) {
      SCOPED_TRACE(format_name(format) + " grey " + std::to_string(grey));
      TestFrame src(format, 5, 4);
      src.fill_random(4);
      paint(src, [&](int, int) { return grey; });
      const TestFrame dst = sketch_whole(src, block.get());
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
          for (int k = 0; k < 3; ++k) ASSERT_EQ(out, dst.at(0, x, y, k)) << x << "," << y << " byte " << k;
    }
  }
}

// The same picture in the red-first and blue-first layout of each pixel size
// gives the same line image: at strength 10000 the same bytes, in between the
// same result with bytes 0 and 2 swapped.
TEST(SketchExamples, ChannelOrderFollowsTheFormat) {
  const std::pair<int, int> pairs[] = {{kRGB24, kBGR24}, {kRGBA, kBGRA}, {kRGB0, kBGR0}};
  for (int strength : {10000, 3000}) {
    ParamBlock block(kSketch, strength);
    for (auto [red_first, blue_first] : pairs) {
      SCOPED_TRACE(format_name(red_first) + " strength " + std::to_string(strength));
      TestFrame rgb(red_first, 13, 9);
      rgb.fill_random(8);
      TestFrame bgr(blue_first, 13, 9);
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x)
          for (int k = 0; k < rgb.bytes_per_sample(0); ++k) bgr.at(0, x, y, k) = rgb.at(0, x, y, k < 3 ? 2 - k : k);
      const TestFrame a = sketch_whole(rgb, block.get());
      const TestFrame b = sketch_whole(bgr, block.get());
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x)
          for (int k = 0; k < 3; ++k) ASSERT_EQ(a.at(0, x, y, k), b.at(0, x, y, 2 - k)) << x << "," << y;
    }
  }
  // Pure red has luma 76 in either layout. Strength 5000: m = 152, half blend:
  // the red byte 152 + 0.5 * 103 = 203.5 -> 203, the others 152 - 76 = 76.
  ParamBlock half(kSketch, 5000);
  for (int format : kSketchPacked) {
    SCOPED_TRACE(format_name(format));
    TestFrame src(format, 3, 3);
    const bool blue_first = format == kBGR24 || format == kBGRA || format == kBGR0;
    src.fill_packed_bytes(blue_first ? 2 : 0, 255);
    const TestFrame dst = sketch_whole(src, half.get());
    EXPECT_EQ(203, dst.at(0, 1, 1, blue_first ? 2 : 0));
    EXPECT_EQ(76, dst.at(0, 1, 1, 1));
    EXPECT_EQ(76, dst.at(0, 1, 1, blue_first ? 0 : 2));
  }
}

// Lumas 40, 30, 20 along a one-pixel-wide column or a one-row frame, strength
// 5000: the missing sides are the sample's own column and row, so the line
// values are 4*40 - 2*30 = 100, 6*30 - 2*40 - 2*20 = 60 and 4*20 - 2*30 = 20.
// Packed (greys 41, 31, 21) blends them half and half: 70, 45, 20.
TEST(SketchExamples, FrameEdgesUseTheSampleItself) {
  ParamBlock block(kSketch, 5000);
  std::vector<int> formats = kSketchPacked;
  formats.insert(formats.end(), kPlanarFormats.begin(), kPlanarFormats.end());
  for (bool column : {true, false}) {
    for (int format : formats) {
      SCOPED_TRACE(format_name(format) + (column ? " 1x3" : " 3x1"));
      const bool planar = is_planar(family_of(format));
      TestFrame src(format, column ? 1 : 3, column ? 3 : 1, {3, 1, 1, 0});
      paint(src, [&](int x, int y) { return (planar ? 40 : 41) - 10 * (column ? y : x); });
      const TestFrame dst = sketch_whole(src, block.get());
      const int expected[2][3] = {{70, 45, 20}, {100, 60, 20}};
      for (int i = 0; i < 3; ++i)
        for (int k = 0; k < (planar ? 1 : 3); ++k)
          EXPECT_EQ(expected[planar][i], dst.at(0, column ? 0 : i, column ? i : 0, k)) << "sample " << i;
    }
  }
}

// A planar band of odd height writes all its luma rows and (n + 1) >> 1 chroma
// rows; byte 3 and alpha of every band pixel equal the source's.
TEST(SketchExamples, BandRowsByteThreeAndAlpha) {
  ParamBlock block(kSketch, 5000);
  for (int format : kPlanarFormats) {
    SCOPED_TRACE(format_name(format));
    TestFrame src(format, 5, 9, {2, 1, 3, 0});
    src.fill_random(6);
    src.fill_plane(0, 50);
    TestFrame dst(src);
    dst.fill(0);
    const TestFrame before(dst);
    run_effect(kSketch, dst, src, block.get(), 2, 5);
    EXPECT_TRUE(only_band_changed(before, dst, 2, 5));
    for (int y = 2; y < 7; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_EQ(100, dst.at(0, x, y)) << x << "," << y;
    expect_chroma_grey(dst, 1, 4);
    if (format == kYUVA420P) {
      EXPECT_TRUE(plane_rows_equal(src, dst, 3, 2, 7));
    }
  }
  for (int format : {kRGBA, kBGRA, kRGB0, kBGR0}) {
    TestFrame src(format, 9, 6, {4, 0, 0, 0});
    src.fill_random(5);
    TestFrame dst(src);
    dst.fill(0);
    const TestFrame before(dst);
    run_effect(kSketch, dst, src, block.get(), 1, 4);
    EXPECT_TRUE(only_band_changed(before, dst, 1, 4)) << format_name(format);
    for (int y = 1; y < 5; ++y)
      for (int x = 0; x < 9; ++x) ASSERT_EQ(src.at(0, x, y, 3), dst.at(0, x, y, 3)) << format_name(format);
  }
}

// Scratch allocations seen through the core's heap seam.
std::atomic<int> allocations{0};
std::atomic<int> refusals_left{0};

void* counting_allocator(std::size_t bytes) {
  ++allocations;
  if (refusals_left > 0) {
    --refusals_left;
    return nullptr;
  }
  return std::malloc(bytes);
}

class SketchScratch : public ::testing::Test {
 protected:
  void SetUp() override {
    allocations = 0;
    refusals_left = 0;
    previous_ = set_scratch_allocator(&counting_allocator);
  }
  void TearDown() override { set_scratch_allocator(previous_); }
  ScratchAllocator previous_ = nullptr;
};

TEST_F(SketchScratch, RefusedAllocationPassesTheBandThrough) {
  ParamBlock block(kSketch, 10000);
  for (int format : kSketchPacked) {
    SCOPED_TRACE(format_name(format));
    TestFrame src(format, 8, 6, {3, 0, 0, 0});
    src.fill_random(12);
    TestFrame dst(src);
    dst.fill(0x11);
    const TestFrame before(dst);
    refusals_left = 1;
    run_effect(kSketch, dst, src, block.get(), 2, 3);
    EXPECT_EQ(0, refusals_left.load());
    if (format == kBGR24) {
      // The pass-through copy does not handle BGR24: nothing is written.
      EXPECT_TRUE(frames_identical(before, dst));
    } else {
      EXPECT_TRUE(only_band_changed(before, dst, 2, 3, Extent::kRow));
      EXPECT_TRUE(bands_equal(src, dst, 2, 3));
    }
  }
}

TEST_F(SketchScratch, EmptyBandsNeedNoScratch) {
  ParamBlock block(kSketch, 5000);
  for (int format : kSketchPacked) {
    TestFrame src(format, 6, 4);
    src.fill_random(2);
    TestFrame dst(format, 6, 4);
    dst.fill(7);
    const TestFrame before(dst);
    for (int count : {0, -2}) run_effect(kSketch, dst, src, block.get(), 1, count);
    EXPECT_TRUE(frames_identical(before, dst)) << format_name(format);
  }
  EXPECT_EQ(0, allocations.load());
}

}  // namespace
}  // namespace bandfx::test
