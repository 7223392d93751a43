// SPDX-License-Identifier: MIT
// Sample plans: a host session that records an effect's plan and replays it
// gives every frame the bytes the effect itself gives that frame, whatever the
// frame's contents and line sizes, and a change of settings, size or format
// never replays a plan made for others.
#include "hostkit/sample_plans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "effects/descriptor.h"
#include "effects/sample_plan.h"
#include "effects/warp/radial_block.h"
#include "frame/pixel_format.h"
#include "hostkit/band_pool.h"
#include "hostkit/render_frame.h"
#include "hostkit/whole_frame.h"
#include "interface/catalogue.h"
#include "runtime/cpu.h"
#include "tests/support/frame_kit.h"

namespace bandfx::test {
namespace {

hostkit::BandPool& pool() {
  static hostkit::BandPool p(4);
  return p;
}

std::vector<const EffectDescriptor*> planned_effects() {
  std::vector<const EffectDescriptor*> effects;
  for (const EffectDescriptor* e : catalogue())
    if (e->record_plan != nullptr) effects.push_back(e);
  return effects;
}

// The effect's own picture of `src`: render_frame without plans, over a frame
// filled with 0x77 (a format the effect leaves alone keeps that).
TestFrame rendered(const EffectDescriptor& e, const TestFrame& src, const void* block) {
  TestFrame out(src.format(), src.width(), src.height());
  out.fill(0x77);
  hostkit::render_frame(pool(), e, out.get(), src.get(), block);
  return out;
}

// One frame through the session: new contents and line sizes each time.
::testing::AssertionResult session_frame(hostkit::SamplePlans& plans, const EffectDescriptor& e, int format, int width,
                                         int height, const void* block, std::uint32_t seed, bool bottom_up = false,
                                         CpuLevel level = detected_cpu_level()) {
  // Word planes take even line sizes only.
  const int step = layout_of(format).deep() ? 2 : 1;
  const std::array<int, 4> extra = {static_cast<int>(seed % 7) * 4, static_cast<int>(seed % 3) * step, step, 2};
  TestFrame src(format, width, height, extra, bottom_up);
  src.fill_random(seed);
  const TestFrame expected = rendered(e, src, block);
  TestFrame out(format, width, height, {static_cast<int>(seed % 5) * step, 3 * step, 0, step});
  out.fill(0x77);
  hostkit::render_frame(pool(), e, out.get(), src.get(), block, RenderOptions{level, false, 0}, 0, &plans);
  if (!out.guards_intact()) return ::testing::AssertionFailure() << "a guard zone was written";
  return pictures_equal(expected, out);
}

struct Size {
  int width, height;
  bool bottom_up;
};

// Odd sizes (the planar last-row rule, a chroma sample more), one row, a frame
// wider than the sampler's column table, a bottom-up frame.
const Size kSizes[] = {{37, 29, false}, {64, 48, true}, {5, 3, false}, {9, 1, false}, {2101, 7, false}};

// The byte layouts, and words of each family and depth (random words above
// the depth are held to it by the replay as by the effect).
const std::vector<int> kReplayedLayouts = [] {
  std::vector<int> layouts = kDirectLayouts;
  layouts.insert(layouts.end(), {kYUV420P10, kYUV422P16, kYUVA444P12, kGRAY10, kBGR48, kRGBA64, kRGB48D10});
  return layouts;
}();

TEST(SamplePlans, ReplayedFramesHaveTheEffectsBytes) {
  for (const EffectDescriptor* effect : planned_effects()) {
    const EffectDescriptor& e = *effect;
    for (int strength : {3000, 8000}) {
      ParamBlock block(e.name, strength);
      for (int format : kReplayedLayouts) {
        for (const Size& size : kSizes) {
          for (CpuLevel level : available_cpu_levels()) {
            SCOPED_TRACE(std::string(e.name) + " " + std::to_string(strength) + " " + format_name(format) + " " +
                         std::to_string(size.width) + "x" + std::to_string(size.height) + " " + cpu_level_name(level));
            hostkit::SamplePlans plans;
            for (std::uint32_t frame = 0; frame < 4; ++frame) {
              ASSERT_TRUE(session_frame(plans, e, format, size.width, size.height, block.get(), 11 + frame * 977,
                                        size.bottom_up, level))
                  << "frame " << frame;
            }
            // First frame rendered, second recorded, the last two replayed;
            // BGR24 is a format the warps leave alone, so nothing to replay.
            EXPECT_EQ(format == kBGR24 ? 0u : 2u, plans.replays());
          }
        }
      }
    }
  }
}

TEST(SamplePlans, OtherSettingsSizesAndFormatsAreNotReplayed) {
  for (const EffectDescriptor* effect : planned_effects()) {
    const EffectDescriptor& e = *effect;
    ParamBlock a(e.name, 4000);
    ParamBlock b(e.name, 9000);
    // The same strength with one field changed: the block, not the strength,
    // is what a plan belongs to.
    std::vector<std::uint8_t> moved(static_cast<const std::uint8_t*>(a.get()),
                                    static_cast<const std::uint8_t*>(a.get()) + a.size());
    const double center_x = 0.3;
    std::memcpy(moved.data(), &center_x, sizeof center_x);
    struct Step {
      const void* block;
      int format, width, height;
      std::size_t replays_after;
    };
    const Step steps[] = {
        {a.get(), kRGBA, 40, 30, 0},       {a.get(), kRGBA, 40, 30, 0},      {a.get(), kRGBA, 40, 30, 1},
        {b.get(), kRGBA, 40, 30, 1},       {b.get(), kRGBA, 40, 30, 1},      {b.get(), kRGBA, 40, 30, 2},
        {moved.data(), kRGBA, 40, 30, 2},  {moved.data(), kRGBA, 40, 30, 2}, {moved.data(), kRGBA, 40, 30, 3},
        {moved.data(), kRGBA, 41, 30, 3},  {moved.data(), kRGBA, 40, 31, 3}, {moved.data(), kRGB0, 40, 30, 3},
        {moved.data(), kRGB24, 40, 30, 3}, {moved.data(), kRGBA, 40, 30, 4}, {a.get(), kYUV420P, 40, 30, 4},
        {a.get(), kYUVA420P, 40, 30, 4},   {a.get(), kYUV420P, 40, 30, 4},   {a.get(), kYUV420P, 40, 30, 4},
        {a.get(), kYUV420P, 40, 30, 5},
    };
    hostkit::SamplePlans plans(2);
    std::uint32_t seed = 5;
    for (const Step& s : steps) {
      SCOPED_TRACE(std::string(e.name) + " " + format_name(s.format) + " " + std::to_string(s.width) + "x" +
                   std::to_string(s.height) + " step " + std::to_string(seed));
      ASSERT_TRUE(session_frame(plans, e, s.format, s.width, s.height, s.block, ++seed));
      EXPECT_EQ(s.replays_after, plans.replays());
    }
  }
}

// Blocks whose guard passes the frame through, and fields no user interface
// offers (NaN, huge, negative): the session still gives the effect's bytes.
TEST(SamplePlans, GuardedAndHostileBlocks) {
  const double nan = std::nan("");
  const RadialBlock blocks[] = {{0.5, 0.5, 0.0, 0.5}, {0.5, 0.5, 1.0, 0.0},          {nan, 0.5, 1.0, 0.5},
                                {0.5, nan, nan, nan}, {1e300, -1e300, 1e300, 1e300}, {-3.0, 4.0, 2.0, -1.0}};
  for (const EffectDescriptor* effect : planned_effects()) {
    const EffectDescriptor& e = *effect;
    ASSERT_EQ(sizeof(RadialBlock), static_cast<std::size_t>(e.block_size));  // every warp block is 4 doubles
    for (const RadialBlock& block : blocks) {
      for (int format : {kYUV420P, kBGRA, kRGB24, kYUVA444P, kGRAY8}) {
        SCOPED_TRACE(std::string(e.name) + " " + format_name(format) + " " + std::to_string(block.center_x) + " " +
                     std::to_string(block.radius) + " " + std::to_string(block.amount));
        hostkit::SamplePlans plans;
        for (std::uint32_t frame = 0; frame < 3; ++frame)
          ASSERT_TRUE(session_frame(plans, e, format, 33, 21, &block, 90 + frame));
      }
    }
  }
}

// The gathered rows of every level give the plain rows' bytes, for places
// anywhere in a plane with no bytes after its last sample (the last sample
// included), and write nothing past the row.
TEST(SamplePlans, GatherRowsMatchThePlainRows) {
  std::mt19937 rng(77);
  const GatherRows plain = gather_rows(CpuLevel::kScalar);
  for (CpuLevel level : available_cpu_levels()) {
    const GatherRows rows = gather_rows(level);
    // Pixels of one, three and four bytes, and single words of 10, 12 and 16
    // bits (random words above the depth are held to it).
    const struct {
      int bytes;
      GatherRow GatherRows::*row;
    } kinds[] = {{1, &GatherRows::bytes1},  {3, &GatherRows::bytes3},  {4, &GatherRows::bytes4},
                 {2, &GatherRows::words10}, {2, &GatherRows::words12}, {2, &GatherRows::words16}};
    for (const auto& kind : kinds) {
      const int bytes = kind.bytes;
      const GatherRow plain_row = plain.*kind.row;
      const GatherRow row = rows.*kind.row;
      std::vector<int> widths;
      for (int w = 1; w <= 67; ++w) widths.push_back(w);
      widths.push_back(1001);
      for (int width : widths) {
        for (int height : {1, 3}) {
          SCOPED_TRACE(std::string(cpu_level_name(level)) + " bytes " + std::to_string(bytes) + " " +
                       std::to_string(width) + "x" + std::to_string(height));
          std::vector<std::uint8_t> plane(static_cast<std::size_t>(width) * bytes * height);
          for (auto& b : plane) b = static_cast<std::uint8_t>(rng());
          const SrcPlane src{plane.data(), static_cast<std::ptrdiff_t>(width) * bytes, width, height};
          std::vector<std::uint32_t> places(static_cast<std::size_t>(width));
          for (int i = 0; i < width; ++i) {
            // Every fifth place the plane's last sample on even widths (groups
            // that reach it take the plain row), none on odd ones, whose
            // groups all take the vector path.
            const bool last = width % 2 == 0 && i % 5 == 4;
            places[i] = SamplePlan::pack(last ? height - 1 : static_cast<int>(rng() % height),
                                         last ? width - 1 : static_cast<int>(rng() % width));
          }
          const std::size_t out_bytes = static_cast<std::size_t>(width) * bytes;
          std::vector<std::uint8_t> want(out_bytes + 32, 0xA5), got(out_bytes + 32, 0xA5);
          plain_row(want.data(), src, places.data(), width);
          row(got.data(), src, places.data(), width);
          ASSERT_EQ(want, got);
          for (std::size_t k = out_bytes; k < got.size(); ++k) ASSERT_EQ(0xA5, got[k]) << "byte " << k;
        }
      }
    }
  }
}

// A plan replays only on frames of its own format and size, whatever it is
// handed.
TEST(SamplePlans, ReplayRefusesOtherFrames) {
  const EffectDescriptor& e = *planned_effects().front();
  ParamBlock block(e.name, 6000);
  TestFrame src(kBGRA, 20, 10);
  src.fill_random(3);
  SamplePlan plan(kBGRA, 20, 10);
  TestFrame out(kBGRA, 20, 10);
  record_band(e, out.get(), src.get(), block.get(), 0, 10, RenderOptions{}, plan);
  ASSERT_TRUE(plan.complete());
  struct Case {
    int format, width, height;
    bool replays;
  };
  const Case cases[] = {{kBGRA, 20, 10, true}, {kRGBA, 20, 10, false}, {kBGRA, 21, 10, false},
                        {kBGRA, 20, 9, false}, {kBGRA, 19, 11, false}, {kRGB24, 20, 10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(format_name(c.format)) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    TestFrame other_src(c.format, c.width, c.height);
    other_src.fill_random(4);
    TestFrame other(c.format, c.width, c.height);
    other.fill(0x77);
    const TestFrame before = other;
    EXPECT_EQ(c.replays, replay_plan(plan, other.get(), other_src.get(), 0, c.height));
    if (c.replays) {
      EXPECT_TRUE(pictures_equal(rendered(e, other_src, block.get()), other));
    } else {
      EXPECT_TRUE(frames_identical(before, other));
    }
  }
}

}  // namespace
}  // namespace bandfx::test
