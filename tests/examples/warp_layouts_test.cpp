// SPDX-License-Identifier: MIT
// "Swirl", "Pinch", "Bulge" and seeded "Ground Glass" on the planar layouts
// of 4:2:2, 4:4:4 and grey: every plane is processed as the 4:2:0 path
// processes a plane of its kind, at that plane's own subsampling. The luma
// (and alpha) planes are thus the 4:2:0 result's; a warp's chroma sample shows
// the source chroma under the position of its luma pixel (cx << shift_x, cy),
// scaled to the chroma planes; "Ground Glass" displaces chroma within its own
// planes. Small odd sizes, every CPU level, bands of the whole frame and bands
// of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "effects/descriptor.h"
#include "effects/warp/bulge.h"
#include "effects/warp/ground_glass.h"
#include "effects/warp/pinch.h"
#include "effects/warp/swirl.h"
#include "frame/frame_access.h"
#include "runtime/cpu.h"
#include "tests/support/frame_kit.h"

namespace bandfx::test {
namespace {

// A block built from its fields' values, in the descriptor's field order.
struct Block {
  alignas(8) std::array<std::uint8_t, kMaxBlockSize> bytes{};
  Block(const EffectDescriptor& e, const std::vector<double>& values) {
    for (int f = 0; f < e.field_count; ++f) write_field(e.fields[f], bytes.data(), values.at(f));
  }
  const void* get() const { return bytes.data(); }
};

struct EffectCase {
  const EffectDescriptor* effect;
  bool warp;  // chroma from the luma positions; otherwise displaced in its own planes
  std::vector<std::vector<double>> blocks;
};

// Warp blocks: centre x, centre y, radius, angle or amount; one centred, one
// off-centre reaching past the frame's edges. "Ground Glass": radii that
// small frames admit.
const std::vector<EffectCase>& effect_cases() {
  static const std::vector<EffectCase> cases = {
      {&kSwirlEffect, true, {{0.5, 0.5, 1.0, 200.0}, {0.3, 0.65, 0.6, 330.0}}},
      {&kPinchEffect, true, {{0.5, 0.5, 1.0, 0.7}, {0.3, 0.65, 0.6, 1.0}}},
      {&kBulgeEffect, true, {{0.5, 0.5, 0.45, 0.9}, {0.3, 0.65, 0.6, 0.5}}},
      {&kGroundGlassEffect, false, {{1.0}, {2.0}}},
  };
  return cases;
}

const int kNewLayouts[] = {kYUV422P, kYUVA422P, kYUV444P, kYUVA444P, kGRAY8};

struct Size {
  int width, height;
};
// Odd sizes; 37 wide reaches the vector groups, 12 and 38 are even widths
// (4:2:2 chroma columns are then exactly half the luma ones).
const Size kSizes[] = {{13, 9}, {7, 5}, {1, 3}, {3, 1}, {37, 11}, {12, 9}, {38, 7}};

// The calls of one render: a band over the whole frame, two bands of it
// (the second starting on an odd row), or a band of its own.
struct Call {
  int first_row, row_count;
  bool whole_frame;
};
std::vector<std::vector<Call>> splits(int height) {
  std::vector<std::vector<Call>> s = {{{0, height, true}}};
  if (height > 3) s.push_back({{0, 3, true}, {3, height - 3, true}});
  if (height > 2) s.push_back({{1, height - 1, false}});
  return s;
}

std::string describe(const EffectDescriptor& e, std::size_t block, int format, const Size& size, CpuLevel level,
                     const std::vector<Call>& calls) {
  std::string s = std::string(e.name) + " block " + std::to_string(block) + " " + format_name(format) + " " +
                  std::to_string(size.width) + "x" + std::to_string(size.height) + " " + cpu_level_name(level);
  for (const Call& c : calls)
    s += " [" + std::to_string(c.first_row) + "+" + std::to_string(c.row_count) + (c.whole_frame ? " whole]" : "]");
  return s;
}

// `src` rendered by the routine at `level` into a destination filled with 0xEE.
TestFrame render(const EffectDescriptor& e, CpuLevel level, const TestFrame& src, const Block& block,
                 const std::vector<Call>& calls) {
  TestFrame out(src.format(), src.width(), src.height(), {3, 1, 2, 0});
  out.fill(0xEE);
  for (const Call& c : calls)
    e.routine(band_call(out.get(), src.get(), block.get(), c.first_row, c.row_count, c.whole_frame, level, true,
                        0x5eed));
  return out;
}

// Plane `to` of `f` set to the picture of plane `from` of `g` (same sizes).
void copy_plane(TestFrame& f, int to, const TestFrame& g, int from) {
  for (int y = 0; y < f.plane_rows(to); ++y) std::memcpy(f.row(to, y), g.row(from, y), f.picture_bytes(to));
}

// Runs `check(effect case, block values, block, layout, size, level, calls)` over the table.
template <class Check>
void for_each_case(bool warps_only, const std::vector<int>& layouts, Check check) {
  for (const EffectCase& ec : effect_cases()) {
    if (warps_only && !ec.warp) continue;
    for (std::size_t b = 0; b < ec.blocks.size(); ++b) {
      const Block block(*ec.effect, ec.blocks[b]);
      for (int format : layouts)
        for (const Size& size : kSizes)
          for (CpuLevel level : available_cpu_levels())
            for (const std::vector<Call>& calls : splits(size.height)) {
              SCOPED_TRACE(describe(*ec.effect, b, format, size, level, calls));
              check(ec, ec.blocks[b], block, format, size, level, calls);
              if (::testing::Test::HasFatalFailure()) return;
            }
    }
  }
}

// Whether the block moves anything in a frame of this size: "Ground Glass"
// passes frames through whose half width or height its radius reaches (as
// whole rows, padding included); the warps' blocks here always move pixels.
bool displaces(const EffectCase& ec, const std::vector<double>& values, const Size& size) {
  return ec.warp || (values[0] < size.width / 2 && values[0] < size.height / 2);
}

// The rows the calls of a split write (they are contiguous).
Band written_rows(const std::vector<Call>& calls) {
  return {calls.front().first_row, calls.back().first_row + calls.back().row_count - calls.front().first_row};
}

// (a) The luma plane, and alpha, of every new layout's result is the 4:2:0
// result's for the same luma (and alpha); nothing outside the band changes.
TEST(WarpLayouts, LumaAndAlphaAreThe420Result) {
  std::vector<int> layouts(std::begin(kNewLayouts), std::end(kNewLayouts));
  for_each_case(false, layouts, [](const EffectCase& ec, const std::vector<double>& values, const Block& block,
                                   int format, const Size& size, CpuLevel level, const std::vector<Call>& calls) {
    const bool alpha = layout_of(format).alpha;
    TestFrame src(format, size.width, size.height, {1, 2, 0, 3});
    src.fill_random(static_cast<std::uint32_t>(size.width * 131 + size.height));
    TestFrame src420(alpha ? kYUVA420P : kYUV420P, size.width, size.height);
    src420.fill_random(9);
    copy_plane(src420, 0, src, 0);
    if (alpha) copy_plane(src420, 3, src, 3);
    const TestFrame out = render(*ec.effect, level, src, block, calls);
    const TestFrame out420 = render(*ec.effect, level, src420, block, calls);
    EXPECT_TRUE(plane_rows_equal(out420, out, 0, 0, size.height));
    if (alpha) {
      EXPECT_TRUE(plane_rows_equal(out420, out, 3, 0, size.height));
    }
    TestFrame before(format, size.width, size.height, {3, 1, 2, 0});
    before.fill(0xEE);
    const Band rows = written_rows(calls);
    ASSERT_TRUE(only_band_changed(before, out, rows.first, rows.count,
                                  displaces(ec, values, size) ? Extent::kPicture : Extent::kRow));
  });
}

// (b) 4:4:4 with U and V planes copies of Y: each pixel's chroma comes from
// its luma sample's place, so the output's U and V are its Y. Planes with
// line sizes of their own and planes sharing one.
TEST(WarpLayouts, FullChromaCopiesTheLumaPlaces) {
  for_each_case(true, {kYUV444P, kYUVA444P}, [](const EffectCase& ec, const std::vector<double>&, const Block& block,
                                               int format, const Size& size, CpuLevel level,
                                               const std::vector<Call>& calls) {
    for (const std::array<int, 4>& extra : {std::array<int, 4>{0, 5, 1, 0}, std::array<int, 4>{4, 4, 4, 4}}) {
      TestFrame src(format, size.width, size.height, extra);
      src.fill_random(static_cast<std::uint32_t>(size.width + 17 * size.height));
      copy_plane(src, 1, src, 0);
      copy_plane(src, 2, src, 0);
      const TestFrame out = render(*ec.effect, level, src, block, calls);
      const Band rows = written_rows(calls);
      TestFrame luma_as_chroma = out;
      copy_plane(luma_as_chroma, 1, out, 0);
      copy_plane(luma_as_chroma, 2, out, 0);
      EXPECT_TRUE(plane_rows_equal(luma_as_chroma, out, 1, rows.first, rows.end())) << "extra " << extra[1];
      EXPECT_TRUE(plane_rows_equal(luma_as_chroma, out, 2, rows.first, rows.end())) << "extra " << extra[1];
    }
  });
}

// A planar source whose luma holds its column (or, `luma_rows`, its row) and
// whose U and V hold their chroma column and row: every output sample names
// the source sample it shows (the sizes here stay below 256).
TestFrame position_source(int format, const Size& size, bool luma_rows) {
  TestFrame f(format, size.width, size.height, {2, 0, 3, 1});
  f.fill_random(3);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) f.at(0, x, y) = static_cast<std::uint8_t>(luma_rows ? y : x);
  for (int y = 0; y < f.plane_rows(1); ++y)
    for (int x = 0; x < f.plane_samples(1); ++x) {
      f.at(1, x, y) = static_cast<std::uint8_t>(x);
      f.at(2, x, y) = static_cast<std::uint8_t>(y);
    }
  return f;
}

// (b) The warps' chroma sample (cx, cy) shows the source chroma at the
// position its luma pixel (cx << shift_x, cy) shows, scaled to the chroma
// planes: row trunc(sy * CH) with CH = H is the luma row; column trunc(sx * CW)
// is the luma column in 4:4:4 and, with CW = W / 2 for an even W, half the
// luma column rounded down in 4:2:2. With an odd W (CW = (W + 1) / 2) a luma
// column c, sx * W in [c, c + 1) or clamped to c = W - 1, bounds it to
// floor(c * CW / W) .. floor((c + 1) * CW / W), at most CW - 1.
TEST(WarpLayouts, ChromaShowsTheSampleUnderItsLumaPixel) {
  const std::vector<int> layouts = {kYUV422P, kYUVA422P, kYUV444P, kYUVA444P};
  for_each_case(true, layouts, [](const EffectCase& ec, const std::vector<double>&, const Block& block, int format,
                                  const Size& size, CpuLevel level, const std::vector<Call>& calls) {
    const int shift_x = layout_of(format).shift_x;
    const TestFrame columns = render(*ec.effect, level, position_source(format, size, false), block, calls);
    const TestFrame rows = render(*ec.effect, level, position_source(format, size, true), block, calls);
    const Band band = written_rows(calls);
    const int w = size.width;
    const int cw = columns.plane_samples(1);
    for (int y = band.first; y < band.end(); ++y) {
      for (int cx = 0; cx < cw; ++cx) {
        const int c = columns.at(0, cx << shift_x, y);
        const int r = rows.at(0, cx << shift_x, y);
        int lo = c, hi = c;
        if (shift_x == 1) {
          lo = c * cw / w;
          hi = std::min(cw - 1, (c + 1) * cw / w);
          if (w % 2 == 0) hi = lo;
        }
        for (const TestFrame* out : {&columns, &rows}) {
          const int u = out->at(1, cx, y);
          ASSERT_TRUE(u >= lo && u <= hi) << "chroma (" << cx << ", " << y << ") shows column " << u
                                          << ", its luma pixel column " << c << " (allowed " << lo << ".." << hi
                                          << ")";
          ASSERT_EQ(r, out->at(2, cx, y)) << "chroma (" << cx << ", " << y << ") shows the wrong row";
        }
      }
    }
  });
}

// "Ground Glass" displaces chroma within its own planes: every chroma sample
// of the band shows a chroma sample at most the radius away (clamped to the
// plane), U and V moved together; the seeded grain is the same for every split.
TEST(WarpLayouts, GroundGlassChromaStaysInItsOwnPlanes) {
  const EffectCase& ec = *std::find_if(effect_cases().begin(), effect_cases().end(),
                                       [](const EffectCase& c) { return !c.warp; });
  for (std::size_t b = 0; b < ec.blocks.size(); ++b) {
    const Block block(*ec.effect, ec.blocks[b]);
    const int radius = static_cast<int>(ec.blocks[b][0]);
    for (int format : kNewLayouts) {
      for (const Size& size : kSizes) {
        for (CpuLevel level : available_cpu_levels()) {
          const std::vector<std::vector<Call>> all = splits(size.height);
          const TestFrame src = position_source(format, size, false);
          const TestFrame whole = render(*ec.effect, level, src, block, all.front());
          for (const std::vector<Call>& calls : all) {
            if (!calls.front().whole_frame) continue;
            SCOPED_TRACE(describe(*ec.effect, b, format, size, level, calls));
            EXPECT_TRUE(frames_identical(whole, render(*ec.effect, level, src, block, calls)));
          }
          if (!layout_of(format).chroma) continue;
          const int reach = displaces(ec, ec.blocks[b], size) ? radius : 0;
          for (int y = 0; y < whole.plane_rows(1); ++y)
            for (int x = 0; x < whole.plane_samples(1); ++x) {
              const int u = whole.at(1, x, y), v = whole.at(2, x, y);
              ASSERT_TRUE(u < whole.plane_samples(1) && v < whole.plane_rows(1) && std::abs(u - x) <= reach &&
                          std::abs(v - y) <= reach)
                  << describe(*ec.effect, b, format, size, level, all.front()) << ": chroma (" << x << ", " << y
                  << ") shows (" << u << ", " << v << ")";
            }
        }
      }
    }
  }
}

}  // namespace
}  // namespace bandfx::test
