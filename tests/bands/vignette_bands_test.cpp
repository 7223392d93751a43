// SPDX-License-Identifier: MIT
// "Vignette" in bands: a band's bytes do not depend on which thread runs it or
// on what runs beside it. (A frame in bands need not equal the frame in one
// call: each band starts its running y afresh from first_row * (1/H).)
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/pixel_format.h"
#include "interface/entry_points.h"
#include "tests/support/frame_kit.h"

namespace bandfx::test {
namespace {

TEST(VignetteBands, ThreadsEqualTheSameBandsInTurn) {
  // Even band starts, so planar chroma bands are disjoint; uneven sizes and an
  // odd last band; widths across the per-call column chunks.
  const std::vector<std::pair<int, int>> bands = {{0, 18}, {18, 40}, {58, 2}, {60, 33}, {94, 1}, {96, 17}};
  ParamBlock block("Vignette", 5000);
  for (int format : kHandledFormats) {
    for (int width : {333, 1100}) {
      TestFrame src(format, width, 113, {3, 1, 2, 0});
      src.fill_random(81);
      TestFrame in_turn(format, width, 113, {0, 4, 0, 0});
      in_turn.fill_random(82);
      TestFrame threaded = in_turn;
      const TestFrame before = in_turn;
      for (auto [first, count] : bands) run_effect("Vignette", in_turn, src, block.get(), first, count);
      ASSERT_FALSE(frames_identical(before, in_turn));
      std::vector<std::thread> threads;
      std::vector<int> results(bands.size(), -2);
      for (std::size_t b = bands.size(); b-- > 0;) {
        threads.emplace_back([&, b] {
          results[b] = filter_video_frame(threaded.get(), src.get(), "Vignette", block.get(), nullptr, bands[b].first,
                                          bands[b].second);
        });
      }
      for (auto& t : threads) t.join();
      EXPECT_EQ(std::vector<int>(bands.size(), 0), results);
      EXPECT_TRUE(frames_identical(in_turn, threaded)) << format_name(format) << " width " << width;
    }
  }
}

}  // namespace
}  // namespace bandfx::test
