// SPDX-License-Identifier: MIT
// "Emboss": the worked pixel examples, frame edges, the chroma divisor, byte 3
// and alpha, and a NaN amount. (The routine contract and band splits:
// tests/bands/tone_bands_test.cpp.)
#include <cmath>

#include <gtest/gtest.h>

#include "effects/tone/amount_block.h"
#include "tests/support/frame_kit.h"
#include "tests/support/paint.h"

namespace bandfx::test {
namespace {

constexpr const char* kEmboss = "Emboss";

// Runs Emboss over the whole frame and checks nothing outside the pictures changed.
// (The alpha band is copied as whole rows, padding included, so the test
// frames here have no alpha padding.)
TestFrame emboss_whole(const TestFrame& src, void* block) {
  TestFrame dst(src);
  dst.fill(0x3C);
  const TestFrame before(dst);
  run_effect(kEmboss, dst, src, block, 0, src.height());
  EXPECT_TRUE(only_band_changed(before, dst, 0, src.height()));
  return dst;
}

TEST(EmbossExamples, AmountZeroIsIdentityForPackedAndClampForPlanar) {
  ParamBlock block(kEmboss, 0);
  for (int format : kHandledFormats) {
    SCOPED_TRACE(format_name(format));
    TestFrame src(format, 19, 11, {5, 3, 1, 0});
    src.fill_random(11);
    const TestFrame dst = emboss_whole(src, block.get());
    if (!is_planar(src.family())) {
      EXPECT_TRUE(pictures_equal(src, dst));
      continue;
    }
    for (int p = 0; p < 3; ++p) {
      const int hi = p == 0 ? 235 : 240;
      for (int y = 0; y < src.plane_rows(p); ++y)
        for (int x = 0; x < src.plane_samples(p); ++x)
          ASSERT_EQ(std::clamp<int>(src.at(p, x, y), 16, hi), dst.at(p, x, y)) << "plane " << p << " " << x << "," << y;
    }
    if (format == kYUVA420P) {
      EXPECT_TRUE(plane_rows_equal(src, dst, 3, 0, src.height()));
    }
  }
}

// One pixel of 200 at (3, 3) on a field of 100, amount 0.5: the neighbours
// that see it take the values below; everything else stays 100.
TEST(EmbossExamples, SingleBrightPixelAtHalfAmount) {
  struct Expect {
    int dx, dy, packed, luma;
  };
  const Expect around[] = {
      {0, 0, 200, 200},  {-1, -1, 200, 200}, {0, -1, 150, 150}, {-1, 0, 150, 150}, {1, 0, 50, 50},
      {0, 1, 50, 50},    {1, 1, 0, 16},      {1, -1, 100, 100}, {-1, 1, 100, 100},
  };
  ParamBlock block(kEmboss, 5000);
  for (int format : kHandledFormats) {
    SCOPED_TRACE(format_name(format));
    TestFrame src(format, 7, 7, {2, 1, 1, 0});
    src.fill(128);
    paint(src, [](int x, int y) { return x == 3 && y == 3 ? 200 : 100; });
    const TestFrame dst = emboss_whole(src, block.get());
    const bool planar = is_planar(src.family());
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 7; ++x) {
        int expected = 100;
        for (const Expect& e : around)
          if (x == 3 + e.dx && y == 3 + e.dy) expected = planar ? e.luma : e.packed;
        for (int k = 0; k < (planar ? 1 : 3); ++k) ASSERT_EQ(expected, dst.at(0, x, y, k)) << x << "," << y << " byte " << k;
      }
    if (planar) {
      // Flat chroma keeps its value.
      for (int p = 1; p <= 2; ++p)
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x) ASSERT_EQ(128, dst.at(p, x, y)) << "plane " << p;
    }
  }
}

// Flat areas: the weights sum to 1, but the truncated double sum of a packed
// frame can land one below at tiny amounts.
TEST(EmbossExamples, FlatAreas) {
  struct Case {
    int strength, value, packed;
  };
  const Case cases[] = {
      {1, 9, 8},        {1, 255, 254},    {1, 10, 10},      {1, 100, 100},    {1, 200, 200},
      {2500, 9, 9},     {2500, 255, 255}, {2500, 100, 100}, {5000, 9, 9},     {5000, 255, 255},
      {5000, 200, 200}, {10000, 9, 9},    {10000, 255, 255}, {10000, 10, 10}, {10000, 100, 100},
  };
  for (const Case& c : cases) {
    ParamBlock block(kEmboss, c.strength);
    for (int format : kHandledFormats) {
      SCOPED_TRACE(format_name(format) + " strength " + std::to_string(c.strength) + " value " + std::to_string(c.value));
      TestFrame src(format, 5, 4);
      src.fill(static_cast<std::uint8_t>(c.value));
      const TestFrame dst = emboss_whole(src, block.get());
      // Planar: luma and chroma keep their values within 16..235 and 16..240.
      const bool planar = is_planar(src.family());
      const int luma = planar ? std::clamp(c.value, 16, 235) : c.packed;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
          for (int k = 0; k < (planar ? 1 : 3); ++k) ASSERT_EQ(luma, dst.at(0, x, y, k)) << x << "," << y;
      for (int p = 1; planar && p <= 2; ++p) EXPECT_EQ(std::clamp(c.value, 16, 240), dst.at(p, 1, 1)) << "plane " << p;
    }
  }
}

// Amount 1, a vertical edge between columns 3 and 4: 0 | 255 brightens both
// pixels next to it (sums 765 and 1020), 255 | 0 darkens both.
TEST(EmbossExamples, VerticalEdgesAtFullAmount) {
  struct Case {
    int left, right, at_edge;
  };
  ParamBlock block(kEmboss, 10000);
  for (const Case& c : {Case{0, 255, 255}, Case{255, 0, 0}}) {
    for (int format : kPackedFormats) {
      SCOPED_TRACE(format_name(format) + " " + std::to_string(c.left) + "|" + std::to_string(c.right));
      TestFrame src(format, 8, 4);
      paint(src, [&](int x, int) { return x < 4 ? c.left : c.right; });
      const TestFrame dst = emboss_whole(src, block.get());
      for (int y = 0; y < 4; ++y)
        for (int k = 0; k < 3; ++k) {
          EXPECT_EQ(c.at_edge, dst.at(0, 3, y, k));
          EXPECT_EQ(c.at_edge, dst.at(0, 4, y, k));
          EXPECT_EQ(c.left, dst.at(0, 1, y, k));
          EXPECT_EQ(c.right, dst.at(0, 6, y, k));
        }
    }
  }
}

// A line of three samples 10, 50, 90 along a one-pixel-wide column or a one-row
// frame, amount 1: the missing sides are the sample's own column and row.
//   first:  -2*10 - 10 - 10 + 10 + 10 + 50 + 2*50 = 130
//   middle: -2*10 - 10 - 50 + 50 + 50 + 90 + 2*90 = 290 (255, or 235 as luma)
//   last:   -2*50 - 50 - 90 + 90 + 90 + 90 + 2*90 = 210
TEST(EmbossExamples, FrameEdgesUseTheSampleItself) {
  ParamBlock block(kEmboss, 10000);
  for (bool column : {true, false}) {
    for (int format : kHandledFormats) {
      SCOPED_TRACE(format_name(format) + (column ? " 1x3" : " 3x1"));
      TestFrame src(format, column ? 1 : 3, column ? 3 : 1, {3, 1, 1, 0});
      src.fill(128);
      paint(src, [&](int x, int y) { return 10 + 40 * (column ? y : x); });
      const TestFrame dst = emboss_whole(src, block.get());
      const bool planar = is_planar(src.family());
      const int expected[] = {130, planar ? 235 : 255, 210};
      for (int i = 0; i < 3; ++i)
        for (int k = 0; k < (planar ? 1 : 3); ++k)
          EXPECT_EQ(expected[i], dst.at(0, column ? 0 : i, column ? i : 0, k)) << "sample " << i;
    }
  }
}

// Chroma column 40, 80, 120 in a two-pixel-wide frame, amount 0.5 (weights
// -1, -1, -1, 4, 1, 1, 1, divisor 4): (240, 480, 560) / 4.
TEST(EmbossExamples, ChromaKernelAndDivisor) {
  ParamBlock block(kEmboss, 5000);
  for (int format : kPlanarFormats) {
    SCOPED_TRACE(format_name(format));
    TestFrame src(format, 2, 6);
    src.fill(100);
    for (int p = 1; p <= 2; ++p)
      for (int y = 0; y < 3; ++y) src.at(p, 0, y) = static_cast<std::uint8_t>(40 + 40 * y);
    const TestFrame dst = emboss_whole(src, block.get());
    for (int p = 1; p <= 2; ++p) {
      EXPECT_EQ(60, dst.at(p, 0, 0));
      EXPECT_EQ(120, dst.at(p, 0, 1));
      EXPECT_EQ(140, dst.at(p, 0, 2));
    }
  }
}

TEST(EmbossExamples, ByteThreeAndAlphaAreCopied) {
  ParamBlock block(kEmboss, 7000);
  for (int format : {kRGBA, kBGRA, kRGB0, kBGR0, kYUVA420P}) {
    SCOPED_TRACE(format_name(format));
    TestFrame src(format, 9, 6, {4, 2, 2, 0});
    src.fill_random(5);
    TestFrame dst(src);
    dst.fill(0);
    const TestFrame before(dst);
    run_effect(kEmboss, dst, src, block.get(), 2, 3);
    EXPECT_TRUE(only_band_changed(before, dst, 2, 3));
    if (format == kYUVA420P) {
      EXPECT_TRUE(plane_rows_equal(src, dst, 3, 2, 5));
      continue;
    }
    for (int y = 2; y < 5; ++y)
      for (int x = 0; x < 9; ++x) ASSERT_EQ(src.at(0, x, y, 3), dst.at(0, x, y, 3)) << x << "," << y;
  }
}

// A NaN amount makes every sum NaN: each clamp sends it to its lower bound.
TEST(EmbossHostile, NanAmountGivesTheLowerBounds) {
  CustomBlock<AmountBlock> block{{std::nan("")}};
  for (int format : kHandledFormats) {
    SCOPED_TRACE(format_name(format));
    TestFrame src(format, 6, 4);
    src.fill_random(17);
    const TestFrame dst = emboss_whole(src, block.get());
    const bool planar = is_planar(src.family());
    for (int k = 0; k < (planar ? 1 : 3); ++k) EXPECT_EQ(planar ? 16 : 0, dst.at(0, 2, 1, k));
    if (planar) {
      EXPECT_EQ(16, dst.at(1, 1, 1));
      EXPECT_EQ(16, dst.at(2, 0, 0));
    }
  }
}

}  // namespace
}  // namespace bandfx::test
