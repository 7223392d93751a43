// SPDX-License-Identifier: MIT
// The whole-frame band entry: bands of any split, run on threads in any order
// through render_band, put together exactly the picture of one exported call
// over the whole frame, for every effect, format and CPU level; and a band
// writes only its own rows, so bands of one frame never write the same byte.
// "Ground Glass" is random and is held to its seeded form: the same seed gives
// the same bytes on every split.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "effects/descriptor.h"
#include "effects/warp/ground_glass.h"
#include "frame/pixel_format.h"
#include "hostkit/band_pool.h"
#include "hostkit/bands.h"
#include "hostkit/render_frame.h"
#include "hostkit/whole_frame.h"
#include "interface/catalogue.h"
#include "interface/entry_points.h"
#include "runtime/cpu.h"
#include "tests/support/frame_kit.h"
#include "tests/support/layout_kit.h"
#include "tests/support/light_run.h"

namespace bandfx::test {
namespace {

bool is_ground_glass(const EffectDescriptor& e) { return &e == &kGroundGlassEffect; }

std::vector<int> formats_of(const EffectDescriptor& e) { return e.handles_bgr24 ? kAllFormats : kHandledFormats; }

// One row per band (two for even cuts): every row continues from the row
// before it in another call; bottom band first.
std::vector<hostkit::RowBand> thin_split(int height, bool even_cuts) {
  const int step = even_cuts ? 2 : 1;
  std::vector<hostkit::RowBand> bands;
  for (int first = 0; first < height; first += step) bands.push_back({first, std::min(step, height - first)});
  std::reverse(bands.begin(), bands.end());
  return bands;
}

hostkit::BandPool& pool() {
  static hostkit::BandPool p(4);
  return p;
}

void render_split(const EffectDescriptor& e, TestFrame& dst, const TestFrame& src, const void* block,
                  const std::vector<hostkit::RowBand>& bands, const RenderOptions& options) {
  pool().run(bands.size(), [&](std::size_t i) {
    render_band(e, dst.get(), src.get(), block, bands[i].first_row, bands[i].row_count, options);
  });
}

// One exported call over the whole frame: the picture every split must give.
TestFrame exported_whole(const EffectDescriptor& e, const TestFrame& src, const void* block) {
  TestFrame whole(src.format(), src.width(), src.height(), {3, 1, 2, 5});
  whole.fill(0x5A);
  filter_check_format(e.name, src.format());
  EXPECT_EQ(0, filter_video_frame(whole.get(), src.get(), e.name, const_cast<void*>(block), nullptr, 0, src.height()));
  return whole;
}

struct Size {
  int width, height;
  bool bottom_up;
};

// Odd widths and heights (the planar last-row rule, chroma planes a sample
// larger), one row, and a frame wider than every per-call column table.
const Size kSizes[] = {{37, 29, false}, {64, 48, true}, {5, 3, false}, {9, 1, false}, {2101, 7, false}};

// One row of the table per effect of the catalogue but "Ground Glass", which
// is random and is held to its seeded form (below).
class WholeFrameEffect : public ::testing::TestWithParam<int> {
 protected:
  const EffectDescriptor& effect() const { return *catalogue()[GetParam()]; }
};

std::vector<int> deterministic_effects() {
  std::vector<int> indices;
  for (int i = 0; i < static_cast<int>(catalogue().size()); ++i)
    if (!is_ground_glass(*catalogue()[i])) indices.push_back(i);
  return indices;
}

std::string effect_label(const ::testing::TestParamInfo<int>& info) {
  std::string name = catalogue()[info.param]->name;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

TEST_P(WholeFrameEffect, EverySplitGivesTheWholeFramePicture) {
  std::mt19937 rng(1303 + GetParam());
  const EffectDescriptor& e = effect();
  for (int strength : {3000, 8000}) {
    ParamBlock block(e.name, strength);
    for (int format : formats_of(e)) {
      for (const Size& size : kSizes) {
        TestFrame src(format, size.width, size.height, {5, 2, 3, 0}, size.bottom_up);
        src.fill_random(static_cast<std::uint32_t>(format * 131 + size.width * 7 + strength));
        const TestFrame whole = exported_whole(e, src, block.get());
        for (CpuLevel level : available_cpu_levels()) {
          for (bool even_cuts : {true, false}) {
            const std::vector<std::vector<hostkit::RowBand>> splits = {random_split(rng, size.height, even_cuts),
                                                                       random_split(rng, size.height, even_cuts),
                                                                       thin_split(size.height, even_cuts)};
            for (const auto& split : splits) {
              SCOPED_TRACE(std::string(e.name) + " strength " + std::to_string(strength) + " " + format_name(format) +
                           " " + std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
                           cpu_level_name(level) + " bands " + std::to_string(split.size()) +
                           (even_cuts ? " even" : " any"));
              TestFrame banded(format, size.width, size.height, {3, 1, 2, 5});
              banded.fill(0x5A);
              render_split(e, banded, src, block.get(), split, RenderOptions{level, false, 0});
              ASSERT_TRUE(pictures_equal(whole, banded));
              ASSERT_TRUE(banded.guards_intact());
            }
          }
        }
      }
    }
  }
}

// The frame size at which restarting the running sums at each band showed in
// the command-line host: 641 x 481 (odd height), in 2 and 3 bands.
TEST_P(WholeFrameEffect, LargeOddFrameInFewBands) {
  const std::vector<std::vector<hostkit::RowBand>> splits = {{{0, 240}, {240, 241}},
                                                             {{320, 161}, {0, 160}, {160, 160}}};
  const EffectDescriptor& e = effect();
  ParamBlock block(e.name, 5000);
  for (int format : {kYUV420P, kBGRA, kRGB24}) {
    TestFrame src(format, 641, 481);
    src.fill_random(static_cast<std::uint32_t>(format + 481));
    const TestFrame whole = exported_whole(e, src, block.get());
    for (const auto& split : splits) {
      SCOPED_TRACE(std::string(e.name) + " " + format_name(format) + " bands " + std::to_string(split.size()));
      TestFrame banded(format, 641, 481);
      render_split(e, banded, src, block.get(), split, RenderOptions{});
      ASSERT_TRUE(pictures_equal(whole, banded));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, WholeFrameEffect, ::testing::ValuesIn(deterministic_effects()), effect_label);

// The rows a band of the whole frame writes in each plane: its own rows, and
// in the chroma planes the chroma rows of its even frame rows, so that a band
// starting on an odd row leaves the chroma row it shares to the band above.
RowRange whole_frame_rows(const TestFrame& f, int p, int first_row, int row_count) {
  if (p != 1 && p != 2) return {first_row, first_row + row_count};
  return {(first_row + 1) >> 1, std::min((first_row + row_count + 1) >> 1, f.plane_rows(p))};
}

// Rows outside the band are untouched, whole rows with their padding, and the
// guards hold.
::testing::AssertionResult only_rows_written(const TestFrame& before, const TestFrame& after, int first_row,
                                             int row_count) {
  for (int p = 0; p < after.planes(); ++p) {
    const RowRange rows = whole_frame_rows(after, p, first_row, row_count);
    const int bytes = std::abs(after.linesize(p));
    for (int y = 0; y < after.plane_rows(p); ++y) {
      if (y >= rows.first && y < rows.end) continue;
      if (!std::equal(after.row(p, y), after.row(p, y) + bytes, before.row(p, y)))
        return ::testing::AssertionFailure() << "plane " << p << " row " << y << " outside the band was written";
    }
  }
  if (!after.guards_intact()) return ::testing::AssertionFailure() << "a guard zone was written";
  return ::testing::AssertionSuccess();
}

TEST(WholeFrameBands, BandsWriteOnlyTheirRows) {
  struct BandCase {
    int first_row, row_count;
  };
  // First and last rows of the frame, odd starts and odd counts; the frame is
  // 15 rows high, so its last chroma row belongs to frame row 14 alone.
  const BandCase bands[] = {{0, 1}, {0, 4}, {3, 5}, {4, 3}, {7, 8}, {14, 1}, {13, 2}};
  for (const EffectDescriptor* effect : catalogue()) {
    const EffectDescriptor& e = *effect;
    for (int strength : {0, 6000}) {
      ParamBlock block(e.name, strength);  // strength 0: the guards' pass-through copies
      for (int format : formats_of(e)) {
        TestFrame src(format, 45, 15, {2, 3, 1, 4});
        src.fill_random(static_cast<std::uint32_t>(format + strength));
        for (const BandCase& b : bands) {
          SCOPED_TRACE(std::string(e.name) + " " + std::to_string(strength) + " " + format_name(format) + " band " +
                       std::to_string(b.first_row) + "+" + std::to_string(b.row_count));
          TestFrame dst(format, 45, 15, {2, 3, 1, 4});
          dst.fill(0xC3);
          const TestFrame before = dst;
          render_band(e, dst.get(), src.get(), block.get(), b.first_row, b.row_count, RenderOptions{});
          EXPECT_TRUE(only_rows_written(before, dst, b.first_row, b.row_count));
        }
      }
    }
  }
}

TEST(WholeFrameBands, SeededGroundGlassIsTheSameOnEverySplit) {
  const EffectDescriptor& glass = kGroundGlassEffect;
  std::mt19937 rng(16);
  for (int strength : {3000, 10000}) {
    ParamBlock block(glass.name, strength);
    for (int format : kHandledFormats) {
      for (const Size& size : {Size{57, 43, false}, Size{64, 48, true}}) {
        TestFrame src(format, size.width, size.height, {1, 2, 0, 3}, size.bottom_up);
        src.fill_random(static_cast<std::uint32_t>(format));
        TestFrame whole(format, size.width, size.height);
        render_band(glass, whole.get(), src.get(), block.get(), 0, size.height,
                    RenderOptions{CpuLevel::kScalar, true, 42});
        for (bool even_cuts : {true, false}) {
          for (const auto& split : {random_split(rng, size.height, even_cuts), thin_split(size.height, even_cuts)}) {
            SCOPED_TRACE(std::to_string(strength) + " " + format_name(format) + " bands " +
                         std::to_string(split.size()));
            TestFrame banded(format, size.width, size.height);
            render_split(glass, banded, src, block.get(), split, RenderOptions{detected_cpu_level(), true, 42});
            ASSERT_TRUE(pictures_equal(whole, banded));
          }
        }
      }
    }
  }
}

// The hosts' runner: any thread count and band count gives the whole-frame
// picture.
TEST(WholeFrameBands, RenderFrameOnAnyThreadCount) {
  for (const EffectDescriptor* effect : catalogue()) {
    const EffectDescriptor& e = *effect;
    const bool glass = is_ground_glass(e);
    ParamBlock block(e.name, 7000);
    for (int format : {kYUVA420P, kRGB0, kRGB24}) {
      TestFrame src(format, 203, 151);
      src.fill_random(static_cast<std::uint32_t>(format * 3));
      TestFrame reference(format, 203, 151);
      if (glass) {
        render_band(e, reference.get(), src.get(), block.get(), 0, 151, RenderOptions{CpuLevel::kScalar, true, 7});
      } else {
        reference = exported_whole(e, src, block.get());
      }
      for (int threads : {1, 3, 8}) {
        hostkit::BandPool threads_pool(threads);
        for (int bands : {0, 1, 5, 64}) {
          SCOPED_TRACE(std::string(e.name) + " " + format_name(format) + " threads " + std::to_string(threads) +
                       " bands " + std::to_string(bands));
          TestFrame out(format, 203, 151);
          hostkit::render_frame(threads_pool, e, out.get(), src.get(), block.get(),
                                RenderOptions{detected_cpu_level(), glass, 7}, bands);
          ASSERT_TRUE(pictures_equal(reference, out));
        }
      }
    }
  }
}

// In a process short of address space for thread stacks, renders on a pool
// asked for 64 threads; exits 0 when the pool kept some and the picture is
// the whole-frame one.
[[noreturn]] void render_on_a_pool_short_of_threads(const EffectDescriptor& e) {
  alarm(60);  // a pool that waits on its own threads fails by the signal, not by hanging
  ParamBlock block(e.name, 7000);
  TestFrame src(kYUV420P, 203, 151);
  src.fill_random(11);
  const TestFrame reference = exported_whole(e, src, block.get());
  TestFrame out(kYUV420P, 203, 151);
  pthread_attr_t attr;
  std::size_t stack = 0;
  pthread_attr_init(&attr);
  pthread_attr_getstacksize(&attr, &stack);
  pthread_attr_destroy(&attr);
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  // Room for about sixteen more stacks, not for sixty-three.
  const rlim_t bytes = pages * 4096 + 16 * stack;
  const rlimit limit{bytes, bytes};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
  hostkit::BandPool pool(64);
  if (pool.threads() <= 1 || pool.threads() >= 64) std::_Exit(4);
  hostkit::render_frame(pool, e, out.get(), src.get(), block.get(), RenderOptions{detected_cpu_level(), false, 7}, 64);
  std::_Exit(pictures_equal(reference, out) ? 0 : 5);
}

// The pool keeps the threads that started where the system refuses more (a
// thread left joinable would terminate the host) and gives the same bytes.
TEST(WholeFrameBands, PoolRefusedThreadsKeepsThoseItHasAndTheBytes) {
  if (light_run()) GTEST_SKIP() << "sanitizers and emulators reserve more address space than the limit set here";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto deterministic = std::find_if(catalogue().begin(), catalogue().end(), [](const EffectDescriptor* e) {
    return !is_ground_glass(*e) && !e->passes_through();
  });
  ASSERT_NE(deterministic, catalogue().end());
  EXPECT_EXIT(render_on_a_pool_short_of_threads(**deterministic), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace bandfx::test
