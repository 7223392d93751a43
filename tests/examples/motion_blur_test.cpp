// SPDX-License-Identifier: MIT
// "Motion Blur": worked examples of where the taps fall at the angles that
// matter, the small-amount rule, and the frame against the model elsewhere.
#include <functional>

#include <gtest/gtest.h>

#include "tests/examples/blur_reference.h"

namespace bandfx::test {
namespace {

using blur_ref::Taps;

constexpr const char* kMotion = "Motion Blur";

std::string trace(int format, double amount, double angle) {
  return format_name(format) + " amount " + std::to_string(amount) + " angle " + std::to_string(angle);
}

// At angle 0 with an amount below 0.25 every tap lies within a quarter sample
// of x: the four negative taps truncate to x - 1 and the other five stay on x.
// So each packed byte and Y sample becomes (51 * left + 77 * itself) >> 7 and
// each U or V sample (72 * left + 184 * itself) >> 8, clamped; in column 0
// every tap reads column 0.
TEST(MotionBlur, SmallAmountAtAngleZeroMixesTheLeftNeighbour) {
  for (double amount : {0.00001, 0.1, 0.2499}) {
    for (int format : kHandledFormats) {
      SCOPED_TRACE(trace(format, amount, 0));
      TestFrame src(format, 13, 6);
      src.fill_random(5);
      TestFrame dst(format, 13, 6);
      CustomBlock<MotionBlurBlock> block{{amount, 0.0}};
      run_effect(kMotion, dst, src, block.get(), 0, 6);
      const bool planar = is_planar(src.family());
      for (int p = 0; p < (planar ? 3 : 1); ++p) {
        const bool chroma = p != 0;
        const int lo = planar ? 16 : 0, hi = chroma ? 240 : (planar ? 235 : 255);
        const int colour = planar ? 1 : 3;
        for (int y = 0; y < src.plane_rows(p); ++y) {
          for (int x = 0; x < src.plane_samples(p); ++x) {
            for (int k = 0; k < colour; ++k) {
              const int self = src.at(p, x, y, k), left = src.at(p, x == 0 ? 0 : x - 1, y, k);
              const int mixed = chroma ? (72 * left + 184 * self) >> 8 : (51 * left + 77 * self) >> 7;
              ASSERT_EQ(std::clamp(mixed, lo, hi), dst.at(p, x, y, k)) << "plane " << p << " x " << x << " y " << y;
            }
          }
        }
      }
    }
  }
}

struct AngleCase {
  double amount, angle;
  // Tap t of the sample at (x, y) in a W x H plane, before clamping.
  std::function<void(int t, int x, int y, int w, int h, int& row, int& col)> tap;
};

// The ten-digit pi leaves sin and cos a hair off their exact values at 90,
// 180 and 360 degrees; the taps on the side of that hair truncate one
// sample over, and the asymmetric weights make every angle distinct.
TEST(MotionBlur, TapsAtTheAnglesThatMatter) {
  const AngleCase cases[] = {
      // angle 0: tap t reads column x + t of the same row
      {1.0, 0.0, [](int t, int x, int y, int, int, int& r, int& c) { r = y, c = x + t; }},
      // 90: vertical, but cos is about +3e-10: the negative taps fall on column x - 1
      {1.0, 90.0, [](int t, int x, int y, int, int, int& r, int& c) { r = y + t, c = t < 0 ? x - 1 : x; }},
      {2.0, 90.0, [](int t, int x, int y, int, int, int& r, int& c) { r = y + 2 * t, c = t < 0 ? x - 1 : x; }},
      // 180: the line turns round and sin is a small positive number: the
      // negative taps lie to the right and truncate to the row above
      {1.0, 180.0, [](int t, int x, int y, int, int, int& r, int& c) { r = t < 0 ? y - 1 : y, c = x - t; }},
      // 360: sin is a small negative number: the positive taps move up a row
      {1.0, 360.0, [](int t, int x, int y, int, int, int& r, int& c) { r = t > 0 ? y - 1 : y, c = x + t; }},
      // an amount that leaves the frame: the outer taps hold to the edges
      {1000.0, 0.0, [](int t, int x, int y, int w, int, int& r, int& c) { r = y, c = t < 0 ? 0 : (t > 0 ? w - 1 : x); }},
      {1000.0, 90.0,
       [](int t, int x, int y, int, int h, int& r, int& c) { r = t < 0 ? 0 : (t > 0 ? h - 1 : y), c = t < 0 ? x - 1 : x; }},
  };
  for (const auto& c : cases) {
    for (int format : kHandledFormats) {
      for (auto [first_row, row_count] : {std::pair{0, 17}, std::pair{4, 7}}) {
        SCOPED_TRACE(trace(format, c.amount, c.angle) + " band " + std::to_string(first_row));
        TestFrame src(format, 23, 17, {3, 1, 2, 0});
        src.fill_random(31);
        TestFrame dst(format, 23, 17, {0, 2, 0, 5});
        dst.fill_random(32);
        const TestFrame expected =
            blur_ref::render_with_taps(src, dst, first_row, row_count, [&](int p, int y, int x, Taps& out) {
              const int w = src.plane_samples(p), h = src.plane_rows(p);
              for (int t = -4; t <= 4; ++t) {
                int r = 0, col = 0;
                c.tap(t, x, y, w, h, r, col);
                out.row[t + 4] = std::clamp(r, 0, h - 1);
                out.col[t + 4] = std::clamp(col, 0, w - 1);
              }
            });
        CustomBlock<MotionBlurBlock> block{{c.amount, c.angle}};
        run_effect(kMotion, dst, src, block.get(), first_row, row_count);
        EXPECT_TRUE(frames_identical(expected, dst));
      }
    }
  }
}

// Other angles and amounts against the model, over widths across the
// library's column chunks, odd sizes, unequal and negative line sizes.
TEST(MotionBlur, MatchesModel) {
  const struct {
    int width, height;
    MotionBlurBlock block;
    int first_row, row_count;
    bool bottom_up;
  } cases[] = {
      {600, 19, {4.0, 30.0}, 0, 19, false},   {600, 19, {3.3, 123.4}, 5, 9, false}, {37, 29, {0.7, -45.0}, 2, 20, true},
      {37, 29, {4.0, 271.0}, 0, 29, false},   {5, 3, {1.5, 200.0}, 0, 3, false},    {1, 1, {4.0, 45.0}, 0, 1, false},
      {300, 8, {40.0, 10.0}, 1, 6, false},
  };
  for (const auto& c : cases) {
    for (int format : kHandledFormats) {
      SCOPED_TRACE(trace(format, c.block.amount, c.block.angle) + " " + std::to_string(c.width) + "x" +
                   std::to_string(c.height));
      TestFrame src(format, c.width, c.height, {4, 1, 3, 2}, c.bottom_up);
      src.fill_random(c.width * 3u + 1);
      TestFrame dst(format, c.width, c.height, {0, 3, 0, 1}, c.bottom_up);
      dst.fill_random(c.height * 7u + 2);
      const TestFrame expected = blur_ref::motion_model(src, dst, &c.block, c.first_row, c.row_count);
      CustomBlock<MotionBlurBlock> block{c.block};
      run_effect(kMotion, dst, src, block.get(), c.first_row, c.row_count);
      EXPECT_TRUE(frames_identical(expected, dst));
    }
  }
}

}  // namespace
}  // namespace bandfx::test
