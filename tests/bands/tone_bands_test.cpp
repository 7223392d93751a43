// "Emboss" and "Sketch" read the source rows above and below each band: a frame
// processed in one call and the same frame processed in bands (even first rows,
// in any order, on several threads) give the same bytes, so a host's split
// leaves no seam.
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "interface/entry_points.h"
#include "tests/support/frame_kit.h"

namespace bandfx::test {
namespace {

struct Split {
  const char* name;
  std::vector<int> starts;  // first rows of the bands; the last band ends at the frame's height
};

std::vector<std::pair<int, int>> bands_of(const Split& split, int height) {
  std::vector<std::pair<int, int>> bands;
  for (std::size_t i = 0; i < split.starts.size(); ++i) {
    const int first = split.starts[i];
    const int end = i + 1 < split.starts.size() ? split.starts[i + 1] : height;
    if (first < height && end > first) bands.emplace_back(first, end - first);
  }
  return bands;
}

enum class Order { kForward, kBackward, kThreads };

void run_bands(const char* effect, TestFrame& dst, const TestFrame& src, void* block,
               const std::vector<std::pair<int, int>>& bands, Order order) {
  if (order == Order::kThreads) {
    std::vector<std::thread> threads;
    std::vector<int> results(bands.size(), -1);
    for (std::size_t i = 0; i < bands.size(); ++i)
      threads.emplace_back([&, i] {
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
  std::vector<int> formats;
};

TEST(ToneBands, BandsEqualTheWholeFrame) {
  const EffectCase effects[] = {{"Emboss", kHandledFormats}, {"Sketch", kAllFormats}};
  const Split splits[] = {
      {"rows of two", {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}},
      {"uneven", {0, 4, 6, 12}},
      {"one row at the top and bottom", {0, 2, 20}},
  };
  const struct {
    int width, height;
    bool bottom_up;
  } sizes[] = {{17, 13, false}, {1, 9, false}, {32, 21, true}, {6, 2, false}};
  for (const EffectCase& e : effects) {
    for (int strength : {2500, 7300, 10000}) {
      ParamBlock block(e.effect, strength);
      ASSERT_NE(nullptr, block.get());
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
  const Split split{"odd", {0, 1, 4, 5, 8, 11}};
  for (const char* effect : {"Emboss", "Sketch"}) {
    ParamBlock block(effect, 6100);
    for (int format : {kRGB24, kBGR24, kRGBA, kBGRA, kRGB0, kBGR0}) {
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

}  // namespace
}  // namespace bandfx::test
