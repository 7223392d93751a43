// SPDX-License-Identifier: MIT
// "Zoom Blur": worked examples of where the taps fall, and the frame against
// the step-by-step model over sizes, centres, amounts and bands.
#include <gtest/gtest.h>

#include "tests/examples/blur_reference.h"

namespace bandfx::test {
namespace {

using blur_ref::Taps;

constexpr const char* kZoom = "Zoom Blur";

// Pixel values that make every (row, column) pair distinct enough for a wrong
// tap to change the result.
void fill_pattern(TestFrame& f) {
  for (int p = 0; p < f.planes(); ++p)
    for (int y = 0; y < f.plane_rows(p); ++y)
      for (int x = 0; x < f.plane_samples(p); ++x)
        for (int k = 0; k < f.bytes_per_sample(p); ++k)
          f.at(p, x, y, k) = static_cast<std::uint8_t>(y * 37 + x * 101 + k * 59 + p * 13);
}

// With amount 4 and the centre at column 960 the column term, lowered 960
// times by 0.04 from 38.4, is a small positive number there: the four taps
// with negative t truncate to column 959, the other five stay on 960. Around
// it the term is about +-0.04. The band starts 25 rows above the centre row,
// so the row term is exactly 1 and tap t sits on row 7 + t: every tap reads a
// different row and shows which column it took.
TEST(ZoomBlur, TapColumnsAroundCentreColumn960) {
  const struct {
    int x;
    int cols[9];
  } cases[] = {
      {960, {959, 959, 959, 959, 960, 960, 960, 960, 960}},
      {959, {958, 958, 958, 958, 959, 959, 959, 959, 959}},
      {961, {961, 961, 961, 961, 961, 960, 960, 960, 960}},
  };
  for (int format : {kBGRA, kRGB24, kYUV420P}) {
    SCOPED_TRACE(format_name(format));
    TestFrame src(format, 1920, 64);
    fill_pattern(src);
    TestFrame dst(format, 1920, 64);
    CustomBlock<ZoomBlurBlock> block{{0.5, 0.5, 4.0}};
    run_effect(kZoom, dst, src, block.get(), 7, 1);
    for (const auto& c : cases) {
      Taps taps{};
      Taps centre_side{};  // the same taps with the sides swapped, to show the fixture tells them apart
      for (int t = 0; t < 9; ++t) {
        taps.row[t] = centre_side.row[t] = 3 + t;
        taps.col[t] = c.cols[t];
        centre_side.col[t] = c.cols[8 - t];
      }
      for (int k = 0; k < std::min(3, src.bytes_per_sample(0)); ++k) {  // byte 3 is copied, not filtered
        const int expected = blur_ref::kernel_at(src, 0, k, taps);
        ASSERT_NE(expected, blur_ref::kernel_at(src, 0, k, centre_side)) << "x " << c.x << " byte " << k;
        EXPECT_EQ(expected, dst.at(0, c.x, 7, k)) << "x " << c.x << " byte " << k;
      }
    }
  }
}

// The chroma centre comes from the chroma plane's own size: a 7 x 7 frame has
// 4 x 4 chroma planes, centre (trunc(4 * 0.5), trunc(4 * 0.5)) = (2, 2), not
// the luma centre (3, 3) halved. A band starting at row 4 starts chroma row 2,
// where the row term is 0; at chroma column 2 the column term is
// 0.08 - 0.04 - 0.04 = 0 exactly; so that sample reads only itself.
TEST(ZoomBlur, ChromaCentreFromChromaPlaneSize) {
  for (int format : {kYUV420P, kYUVA420P}) {
    SCOPED_TRACE(format_name(format));
    TestFrame src(format, 7, 7);
    src.fill_plane(1, 30);
    src.fill_plane(2, 250);
    src.at(1, 2, 2) = 100;
    src.at(2, 2, 2) = 200;
    TestFrame dst(format, 7, 7);
    CustomBlock<ZoomBlurBlock> block{{0.5, 0.5, 4.0}};
    run_effect(kZoom, dst, src, block.get(), 4, 3);
    EXPECT_EQ(100, dst.at(1, 2, 2));
    EXPECT_EQ(200, dst.at(2, 2, 2));
    // (0, 3) reads (0, 2) and (0, 3) only: U 30 stays, V 250 is clamped.
    EXPECT_EQ(30, dst.at(1, 0, 3));
    EXPECT_EQ(240, dst.at(2, 0, 3));
  }
}

struct ModelCase {
  int width, height;
  ZoomBlurBlock block;
  int first_row, row_count;
  std::array<int, 4> src_extra, dst_extra;
  bool bottom_up;
};

// Every handled format against the step-by-step model: widths across the
// library's column chunks, odd sizes (chroma planes rounded up, chroma centre
// from their size), centres outside the frame, amounts whose taps leave it,
// the smallest amount that runs, bands that start inside the frame (absolute
// tap rows, row term restarted at the band), unequal and negative line sizes.
TEST(ZoomBlur, MatchesStepByStepModel) {
  const ModelCase cases[] = {
      {64, 48, {0.5, 0.5, 4.0}, 0, 48, {}, {}, false},
      {600, 21, {0.5, 0.5, 4.0}, 0, 21, {}, {}, false},
      {600, 21, {0.3, 0.8, 2.5}, 6, 9, {5, 3, 1, 2}, {0, 7, 2, 9}, false},
      {7, 5, {0.5, 0.5, 4.0}, 0, 5, {}, {}, false},
      {9, 11, {0.25, 0.75, 3.0}, 3, 5, {}, {}, false},
      {33, 17, {-0.5, 1.7, 4.0}, 0, 17, {}, {}, false},
      {33, 17, {0.5, 0.5, 60.0}, 2, 10, {}, {}, false},
      {40, 30, {0.5, 0.5, 0.00001}, 0, 30, {}, {}, false},
      {40, 30, {0.1, 0.2, 0.37}, 10, 20, {}, {}, false},
      {1, 1, {0.5, 0.5, 4.0}, 0, 1, {}, {}, false},
      {2, 3, {0.5, 0.5, 4.0}, 1, 2, {}, {}, false},
      {300, 14, {0.7, 0.4, 1.3}, 4, 8, {3, 2, 2, 5}, {1, 0, 4, 0}, true},
  };
  for (const auto& c : cases) {
    for (int format : kHandledFormats) {
      SCOPED_TRACE(format_name(format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " band " +
                   std::to_string(c.first_row) + "+" + std::to_string(c.row_count) + " amount " +
                   std::to_string(c.block.amount));
      TestFrame src(format, c.width, c.height, c.src_extra, c.bottom_up);
      src.fill_random(11u + c.width);
      TestFrame dst(format, c.width, c.height, c.dst_extra, c.bottom_up);
      dst.fill_random(97u + c.height);
      const TestFrame expected = blur_ref::zoom_model(src, dst, &c.block, c.first_row, c.row_count);
      CustomBlock<ZoomBlurBlock> block{c.block};
      run_effect(kZoom, dst, src, block.get(), c.first_row, c.row_count);
      EXPECT_TRUE(frames_identical(expected, dst));
    }
  }
}

}  // namespace
}  // namespace bandfx::test
