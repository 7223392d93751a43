// SPDX-License-Identifier: MIT
// "Swirl", "Pinch" and "Bulge" in bands: the same bands give the same bytes on
// one thread or many, and blocks or bands far outside the contract still write
// only the band.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame/frame_access.h"
#include "tests/support/frame_kit.h"

namespace bandfx::test {
namespace {

using WarpFields = std::array<double, 4>;  // centre x, centre y, radius, angle or amount

const char* const kWarps[] = {"Swirl", "Pinch", "Bulge"};

TEST(WarpBands, ThreadsGiveTheSameBytesAsOneAfterAnother) {
  // Even starts, so the chroma bands are disjoint; odd counts included.
  const std::vector<std::pair<int, int>> bands = {{0, 10}, {10, 7}, {18, 2}, {20, 25}, {46, 1}, {48, 16}};
  for (const char* effect : kWarps) {
    for (int strength : {3000, 10000}) {
      ParamBlock block(effect, strength);
      for (int format : kHandledFormats) {
        SCOPED_TRACE(std::string(effect) + " " + std::to_string(strength) + " " + format_name(format));
        TestFrame src(format, 97, 64, {3, 1, 2, 5});
        src.fill_random(21);
        TestFrame serial(format, 97, 64, {5, 2, 0, 1});
        serial.fill(0xEE);
        TestFrame threaded = serial;
        for (auto [first, count] : bands) run_effect(effect, serial, src, block.get(), first, count);
        std::vector<std::thread> threads;
        for (auto it = bands.rbegin(); it != bands.rend(); ++it) {
          threads.emplace_back([&, first = it->first, count = it->second] {
            run_effect(effect, threaded, src, block.get(), first, count);
          });
        }
        for (auto& t : threads) t.join();
        EXPECT_TRUE(frames_identical(serial, threaded));
      }
    }
  }
}

// NaN, infinities and huge values in every field, one at a time and all at
// once: the routine neither faults nor writes outside the band. Under the
// undefined-behaviour sanitizer (float-cast-overflow included) this also shows
// that no such position reaches a conversion to an integer.
TEST(WarpHostile, BlocksOutsideEveryRangeWriteOnlyTheBand) {
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1e308, -1e308, 4e9, -4e9};
  std::vector<WarpFields> blocks;
  for (double v : values) {
    for (int field = 0; field < 4; ++field) {
      WarpFields b{0.5, 0.5, 1.0, 1.0};
      b[field] = v;
      blocks.push_back(b);
    }
    blocks.push_back({v, v, v, v});
    blocks.push_back({v, v, 1.0, 1.0});
    blocks.push_back({0.5, 0.5, v, 1e300});
  }
  for (const char* effect : kWarps) {
    for (int format : kHandledFormats) {
      TestFrame src(format, 13, 11, {2, 0, 1, 0});
      src.fill_random(9);
      for (const WarpFields& fields : blocks) {
        SCOPED_TRACE(std::string(effect) + " " + format_name(format) + " {" + std::to_string(fields[0]) + ", " +
                     std::to_string(fields[1]) + ", " + std::to_string(fields[2]) + ", " + std::to_string(fields[3]) +
                     "}");
        CustomBlock<WarpFields> block{fields};
        TestFrame dst(format, 13, 11, {4, 3, 0, 2});
        dst.fill(0xEE);
        const TestFrame before = dst;
        run_effect(effect, dst, src, block.get(), 2, 5);
        ASSERT_TRUE(only_band_changed(before, dst, 2, 5, Extent::kRow));
      }
    }
  }
}

// A band reaching outside the frame is cut to it, and the cut band is the band.
TEST(WarpHostile, BandsOutsideTheFrameAreCut) {
  const std::pair<int, int> bands[] = {{-5, 10}, {8, 1000}, {INT_MIN, INT_MAX}, {INT_MAX, INT_MAX}, {11, 3},
                                       {-3, 2},  {4, -2},   {INT_MAX, 1},       {INT_MIN, 5}};
  for (const char* effect : kWarps) {
    ParamBlock block(effect, 10000);
    for (int format : kHandledFormats) {
      TestFrame src(format, 13, 11, {1, 1, 1, 0}, true);
      src.fill_random(4);
      for (auto [first, count] : bands) {
        SCOPED_TRACE(std::string(effect) + " " + format_name(format) + " band " + std::to_string(first) + "+" +
                     std::to_string(count));
        TestFrame dst(format, 13, 11, {2, 0, 3, 1}, true);
        dst.fill(0xEE);
        const TestFrame before = dst;
        run_effect(effect, dst, src, block.get(), first, count);
        const Band cut = clip_band(first, count, 11);
        ASSERT_TRUE(only_band_changed(before, dst, cut.first, cut.count, Extent::kPicture));
        TestFrame expected = before;
        run_effect(effect, expected, src, block.get(), cut.first, cut.count);
        EXPECT_TRUE(frames_identical(expected, dst));
      }
    }
  }
}

}  // namespace
}  // namespace bandfx::test
