// SPDX-License-Identifier: MIT
// "Emboss" and "Sketch" read the source rows above and below each band: a frame
// processed in one call and the same frame processed in bands (even first rows,
// in any order, on several threads) give the same bytes, so a host's split
// leaves no seam. And whatever the block or the band, they write only the band.
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "interface/entry_points.h"
#include "effects/tone/amount_block.h"
#include "tests/support/frame_kit.h"

namespace bandfx::test {
namespace {

struct Split {
  const char* name;
  std::vector<int> starts;  // first rows of the bands; the last band ends at the frame's height
};

// Turns a split into (first row, row count) pairs, in ascending order. Each band runs to the next
// start, and the last start runs to `height`: {0, 4, 6, 12} at height 13 gives 0+4, 4+2, 6+6 and
// 12+1. Starts at or past `height` are dropped, so one split serves frames of several heights.
std::vector<std::pair<int, int>> bands_of(const Split& split, int height) {
  std::vector<std::pair<int, int>> bands;
  for (std::size_t i = 0; i < split.starts.size(); ++i) {
    const int first = split.starts[i];
    const int end = i + 1 < split.starts.size() ? split.starts[i + 1] : height;
    if (first < height && end > first) bands.emplace_back(first, end - first);
  }
  return bands;
}

// The order in which the bands of one frame are written; with kThreads they run concurrently and
// may finish in any order.
enum class Order { kForward, kBackward, kThreads };

void run_bands(const char* effect, TestFrame& dst, const TestFrame& src, void* block,
               const std::vector<std::pair<int, int>>& bands, Order order) {
  if (order == Order::kThreads) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread stores into its own element and the vector
    // never reallocates. The -1 makes a result that was never stored fail the check for 0.
    std::vector<int> results(bands.size(), -1);
    for (std::size_t i = 0; i < bands.size(); ++i)
      threads.emplace_back([&, i] {
        // `i` is captured by value because the loop variable moves on while the thread runs; the
        // other captures outlive the threads, which are joined below. The entry point is called
        // directly to keep its return code, which is checked on the calling thread after the
        // joins.
        results[i] = filter_video_frame(dst.get(), src.get(), effect, block, nullptr, bands[i].first, bands[i].second);
      });
    for (auto& t : threads) t.join();
    for (int r : results) EXPECT_EQ(0, r);
    return;
  }
  if (order == Order::kForward) {
    for (auto [first, count] : bands) run_effect(effect, dst, src, block, first, count);
  } else {
    for (auto it = bands.rbegin(); it != bands.rend(); ++it) run_effect(effect, dst, src, block, it->first, it->second);
  }
}

struct EffectCase {
  const char* effect;
  std::vector<int> formats;    // handled
  std::vector<int> unhandled;  // left untouched
};

// BGR24 is the one format the two effects differ on: Sketch processes it, while Emboss must leave
// the frame untouched.
const EffectCase kToneEffects[] = {
    {"Emboss", kHandledFormats, {kBGR24, 1, 4, -1, 1000}},
    {"Sketch", kAllFormats, {1, 4, -1, 1000}},
};

TEST(ToneBands, BandsEqualTheWholeFrame) {
  const Split splits[] = {
      {"rows of two", {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}},
      {"uneven", {0, 4, 6, 12}},
      {"one row at the top and bottom", {0, 2, 20}},
  };
  // Width 1 leaves no pixel with a left or right neighbour, odd heights end on a band of uneven
  // size, and at height 2 each split keeps only the band that starts at row 0.
  const struct {
    int width, height;
    bool bottom_up;
  } sizes[] = {{17, 13, false}, {1, 9, false}, {32, 21, true}, {6, 2, false}};
  for (const EffectCase& e : kToneEffects) {
    for (int strength : {2500, 7300, 10000}) {
      ParamBlock block(e.effect, strength);
      ASSERT_NE(nullptr, block.get());
      // Negotiated on the test's own thread before any frame of this strength, so it never
      // overlaps the band threads started further down.
      if (std::string(e.effect) == "Sketch") filter_check_format(e.effect, 30);
      for (int format : e.formats) {
        for (const auto& size : sizes) {
          TestFrame src(format, size.width, size.height, {5, 2, 3, 0}, size.bottom_up);
          src.fill_random(static_cast<std::uint32_t>(format * 31 + size.width * 7 + strength));
          TestFrame whole(format, size.width, size.height, {1, 0, 4, 0});
          whole.fill(0x77);
          run_effect(e.effect, whole, src, block.get(), 0, size.height);
          for (const Split& split : splits) {
            for (Order order : {Order::kForward, Order::kBackward, Order::kThreads}) {
              SCOPED_TRACE(std::string(e.effect) + " strength " + std::to_string(strength) + " " +
                           format_name(format) + " " + std::to_string(size.width) + "x" +
                           std::to_string(size.height) + " " + split.name + " order " +
                           std::to_string(static_cast<int>(order)));
              // Same extra line bytes and same fill as `whole`, so bytes that neither run writes
              // compare equal, and a row the split failed to cover would show up as leftover 0x77.
              TestFrame banded(format, size.width, size.height, {1, 0, 4, 0});
              banded.fill(0x77);
              run_bands(e.effect, banded, src, block.get(), bands_of(split, size.height), order);
              ASSERT_TRUE(frames_identical(whole, banded));
            }
          }
        }
      }
    }
  }
}

// Packed frames may start bands on any row: odd first rows give the same bytes.
TEST(ToneBands, PackedBandsOnOddRows) {
  // At height 12 this gives 0+1, 1+3, 4+1, 5+3, 8+3 and 11+1, so bands start on rows 1, 5 and 11
  // and several are a single row high.
  const Split split{"odd", {0, 1, 4, 5, 8, 11}};
  for (const char* effect : {"Emboss", "Sketch"}) {
    ParamBlock block(effect, 6100);
    for (int format : {kRGB24, kBGR24, kRGBA, kBGRA, kRGB0, kBGR0}) {
      // Emboss writes nothing for BGR24, so comparing its two outputs would prove nothing.
      if (format == kBGR24 && std::string(effect) == "Emboss") continue;
      SCOPED_TRACE(std::string(effect) + " " + format_name(format));
      TestFrame src(format, 9, 12, {3, 0, 0, 0});
      src.fill_random(static_cast<std::uint32_t>(format));
      TestFrame whole(format, 9, 12);
      run_effect(effect, whole, src, block.get(), 0, 12);
      TestFrame banded(format, 9, 12);
      run_bands(effect, banded, src, block.get(), bands_of(split, 12), Order::kBackward);
      EXPECT_TRUE(frames_identical(whole, banded));
    }
  }
}

// Without a block both effects fall back to a plain copy of the source. Only rows 2 to 5 are
// compared here.
TEST(ToneBands, NullBlockCopiesTheBand) {
  for (const EffectCase& e : kToneEffects) {
    for (int format : kHandledFormats) {
      TestFrame src(format, 6, 8);
      src.fill_random(3);
      TestFrame dst(format, 6, 8);
      run_effect(e.effect, dst, src, nullptr, 2, 4);
      EXPECT_TRUE(bands_equal(src, dst, 2, 4)) << e.effect << " " << format_name(format);
    }
  }
}

TEST(ToneBands, UnhandledFormatsAndEmptyBandsWriteNothing) {
  for (const EffectCase& e : kToneEffects) {
    ParamBlock block(e.effect, 5000);
    // Runs the effect on a random source over a destination filled with 7, so even a plain copy of
    // the source would be noticed. The snapshot must be taken after the fill and before the call.
    auto untouched = [&](int format, int first_row, int row_count) {
      TestFrame src(format, 6, 4);
      src.fill_random(1);
      TestFrame dst(format, 6, 4);
      dst.fill(7);
      const TestFrame before(dst);
      run_effect(e.effect, dst, src, block.get(), first_row, row_count);
      EXPECT_TRUE(frames_identical(before, dst)) << e.effect << " " << format_name(format) << " " << first_row
                                                 << "+" << row_count;
    };
    for (int format : e.unhandled) untouched(format, 0, 4);
    for (int format : e.formats)
      for (int count : {0, -3}) untouched(format, 1, count);
  }
}

// Amounts no strength produces run without fault (every double is held in
// range before it becomes an integer) and write only the band.
TEST(ToneBands, HostileAmountsWriteOnlyTheBand) {
  const double inf = std::numeric_limits<double>::infinity();
  // NaN compares false with everything, 1e20 is beyond even a 64-bit integer, and 4.9e-324 is the
  // smallest positive double, so it is above zero yet vanishes in nearly any sum.
  const double amounts[] = {std::nan(""), inf, -inf, 1e308, -1e308, 1e20, -1e20, 4.9e-324};
  for (const EffectCase& e : kToneEffects) {
    for (double amount : amounts) {
      // Sets the amount field directly, since ParamBlock builds its block from a strength and
      // could not carry these values.
      CustomBlock<AmountBlock> block{{amount}};
      for (int format : e.formats) {
        SCOPED_TRACE(std::string(e.effect) + " " + format_name(format) + " amount " + std::to_string(amount));
        TestFrame src(format, 13, 10, {3, 2, 2, 0});
        src.fill_random(17);
        // Copying `src` gives `dst` the same format, size and line sizes; the fill then replaces
        // the copied picture.
        TestFrame dst(src);
        dst.fill(0x5A);
        const TestFrame before(dst);
        // Band 4+4 of ten rows leaves rows 0 to 3 and 8 to 9 as witnesses on both sides. Only
        // where bytes change is checked, not which values the effect produces.
        run_effect(e.effect, dst, src, block.get(), 4, 4);
        EXPECT_TRUE(only_band_changed(before, dst, 4, 4));
      }
    }
  }
}

}  // namespace
}  // namespace bandfx::test
