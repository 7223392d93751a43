// SPDX-License-Identifier: MIT
// Every effect on every layout it takes, through the C API: without a block
// every sample stays as it is; bands of any split on any threads put together
// the whole-frame bytes; and one band writes exactly its own rows of every
// plane (4:2:0 chroma by the whole-frame rule), nothing around them.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/pixel_format.h"
#include "hostkit/band_pool.h"
#include "hostkit/render_frame.h"
#include "interface/bandfx.h"
#include "interface/catalogue.h"
#include "tests/support/frame_kit.h"
#include "tests/support/layout_kit.h"
#include "tests/support/light_run.h"

namespace bandfx::test {
namespace {

struct Shape {
  int width, height, extra;
  bool bottom_up;
};
// Odd and even sizes, single rows and columns, padded and bottom-up planes.
const Shape kShapes[] = {{13, 9, 3, false}, {10, 7, 0, true}, {1, 5, 2, false}, {7, 1, 1, true}, {37, 29, 4, false}};

std::string trace(const char* effect, int code, const Shape& s) {
  return std::string(effect) + " " + format_name(code) + " " + std::to_string(s.width) + "x" +
         std::to_string(s.height) + (s.bottom_up ? " bottom-up" : "");
}

// One call over the whole frame into a copy of `before`.
TestFrame whole_frame(const char* effect, const void* block, const TestFrame& before, const TestFrame& src) {
  TestFrame whole = before;
  render_bands(effect, block, whole, src, {{0, src.height()}}, false);
  return whole;
}

TEST(EveryLayout, WithoutABlockEverySampleStays) {
  std::mt19937 rng(3);
  for (const EffectDescriptor* e : catalogue()) {
    for (int code : layouts_taken(*e)) {
      for (const Shape& s : kShapes) {
        SCOPED_TRACE(trace(e->name, code, s));
        const TestFrame src = random_frame(code, s.width, s.height, s.extra, s.bottom_up, 21);
        TestFrame dst = random_frame(code, s.width, s.height, s.extra + 1, !s.bottom_up, 22);
        render_bands(e->name, nullptr, dst, src, random_split(rng, s.height, false), false);
        EXPECT_TRUE(dst.guards_intact());
        EXPECT_TRUE(pictures_equal(samples_of(src), samples_of(dst)));
      }
    }
  }
}

// 2 exactly for the layouts with a plane of half the frame's rows.
TEST(EveryLayout, BandStepFollowsTheChromaRows) {
  for (int i = 0; i < kLayoutCount; ++i) {
    const int code = all_layouts()[i].code;
    bool halved = false;
    for (int p = 0; p < bandfx_layout_planes(code); ++p) {
      int rows = 0;
      ASSERT_EQ(BANDFX_OK, bandfx_plane_size(code, p, 6, 8, nullptr, &rows));
      halved = halved || rows == 4;
    }
    EXPECT_EQ(halved ? 2 : 1, bandfx_band_step(code)) << format_name(code);
  }
}

TEST(EveryLayout, AnyBandsOnAnyThreadsGiveTheWholeFrameBytes) {
  std::mt19937 rng(5);
  hostkit::BandPool pool(4);
  const RenderOptions seeded{detected_cpu_level(), true, kSeeded.seed};
  for (const EffectDescriptor* e : catalogue()) {
    const ApiBlock block(e->name, 5500);
    for (int code : layouts_taken(*e)) {
      const bool even_starts = bandfx_band_step(code) == 2;
      for (const Shape& s : kShapes) {
        SCOPED_TRACE(trace(e->name, code, s));
        const TestFrame src = random_frame(code, s.width, s.height, s.extra, s.bottom_up, 31);
        const TestFrame before = random_frame(code, s.width, s.height, s.extra + 2, false, 32);
        const TestFrame whole = whole_frame(e->name, block.get(), before, src);
        // Instrumented and emulated runs, where threads are slowest, try one split of each kind.
        const int trials = light_run() ? 1 : 3;
        for (int trial = 0; trial < trials; ++trial) {
          TestFrame in_turn = before, at_once = before;
          render_bands(e->name, block.get(), in_turn, src, random_split(rng, s.height, false), false);
          EXPECT_TRUE(frames_identical(whole, in_turn)) << "bands in turn, trial " << trial;
          render_bands(e->name, block.get(), at_once, src, random_split(rng, s.height, even_starts), true);
          EXPECT_TRUE(frames_identical(whole, at_once)) << "bands on threads, trial " << trial;
        }
        // One row per call, bottom row first: every row continues another call's.
        std::vector<hostkit::RowBand> thin;
        for (int y = s.height - 1; y >= 0; --y) thin.push_back({y, 1});
        TestFrame rows = before;
        render_bands(e->name, block.get(), rows, src, thin, false);
        EXPECT_TRUE(frames_identical(whole, rows)) << "one row per call";
        for (int bands : {0, 5}) {
          TestFrame hosted = before;
          hostkit::render_frame(pool, *e, hosted.get(), src.get(), block.get(), seeded, bands);
          EXPECT_TRUE(frames_identical(whole, hosted)) << "hostkit::render_frame in " << bands << " bands";
        }
      }
    }
  }
}

// Luma (and alpha, which is carried) of every planar layout the routines
// take is processed as the 4:2:0 path processes it: the same luma plane in
// gives the same luma plane out, whatever the chroma planes are.
TEST(EveryLayout, PlanarLumaIsThe420Luma) {
  for (const EffectDescriptor* e : catalogue()) {
    const ApiBlock block(e->name, 6000);
    for (const Shape& s : {kShapes[0], kShapes[1], kShapes[4]}) {
      const TestFrame reference_src = random_frame(kYUV420P, s.width, s.height, s.extra, s.bottom_up, 51);
      const TestFrame reference =
          whole_frame(e->name, block.get(), random_frame(kYUV420P, s.width, s.height, 0, false, 52), reference_src);
      for (int i = 0; i < kLayoutCount; ++i) {
        const Layout& l = all_layouts()[i];
        if (!l.direct() || l.family != Family::kPlanar) continue;
        SCOPED_TRACE(trace(e->name, l.code, s));
        TestFrame src = random_frame(l.code, s.width, s.height, s.extra + 1, !s.bottom_up, 53);
        for (int y = 0; y < s.height; ++y)
          std::memcpy(src.row(0, y), reference_src.row(0, y), static_cast<std::size_t>(s.width));
        const TestFrame out =
            whole_frame(e->name, block.get(), random_frame(l.code, s.width, s.height, 2, false, 54), src);
        EXPECT_TRUE(plane_rows_equal(reference, out, 0, 0, s.height)) << "luma";
        if (l.alpha_plane() >= 0) {
          EXPECT_TRUE(plane_rows_equal(src, out, l.alpha_plane(), 0, s.height)) << "alpha";
        }
      }
    }
  }
}

struct BandCase {
  int first, count;  // count -1: to the last row
};
// Even and odd starts and ends, single rows, bands reaching out of the frame,
// an empty one.
const BandCase kBands[] = {{0, 1}, {1, 1}, {1, 2}, {2, 3}, {3, 4}, {0, -1}, {4, -1}, {-3, 5}, {5, 100}, {2, 0}};

TEST(EveryLayout, ABandWritesExactlyItsRowsOfEveryPlane) {
  for (const EffectDescriptor* e : catalogue()) {
    const ApiBlock block(e->name, 7000);
    for (int code : layouts_taken(*e)) {
      for (const Shape& s : {kShapes[0], kShapes[1]}) {
        SCOPED_TRACE(trace(e->name, code, s));
        const TestFrame src = random_frame(code, s.width, s.height, s.extra, s.bottom_up, 41);
        const TestFrame before = random_frame(code, s.width, s.height, s.extra + 1, !s.bottom_up, 42);
        const TestFrame whole = whole_frame(e->name, block.get(), before, src);
        for (const BandCase& b : kBands) {
          const int count = b.count < 0 ? s.height - b.first : b.count;
          TestFrame dst = before;
          const bandfx_image d = image_of(dst), sr = image_of(src);
          ASSERT_EQ(BANDFX_OK, bandfx_render_band(e->name, block.get(), &d, &sr, b.first, count, &kSeeded));
          EXPECT_TRUE(frames_identical(with_band_of(before, whole, b.first, count), dst))
              << "band " << b.first << "+" << count;
        }
      }
    }
  }
}

}  // namespace
}  // namespace bandfx::test
