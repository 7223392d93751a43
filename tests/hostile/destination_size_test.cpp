// SPDX-License-Identifier: MIT
// A destination that declares a size shorter than the source's: every effect,
// in every format, whole or in bands, writes only the destination's rows (its
// guards and the bytes past its last row stay untouched), and those rows get
// the bytes a destination of the source's height gets in them. A destination
// that declares no size (zero width and height) is written as the source
// governs, as before.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostkit/render_frame.h"
#include "hostkit/settings.h"
#include "interface/catalogue.h"
#include "interface/entry_points.h"
#include "tests/support/frame_kit.h"

namespace bandfx::test {
namespace {

struct Band {
  int first, count;
};

// A source size, the destination's declared height, and the bands one frame is
// run in (one band over every source row, or bands that reach past the
// destination's last row).
struct Case {
  int width, height, dst_height;
  std::vector<Band> bands;
};

const Case kCases[] = {
    {16, 16, 4, {{0, 16}}},
    {17, 15, 5, {{0, 15}}},
    {17, 15, 7, {{0, 4}, {4, 4}, {8, 7}}},
    {9, 12, 1, {{0, 6}, {6, 6}}},
};

std::vector<std::string> effect_names() {
  std::vector<std::string> out;
  for (const char* const* n = KestGetInfo(); *n != nullptr; ++n) out.push_back(*n);
  return out;
}

TestFrame run(const std::string& effect, const TestFrame& src, int dst_height, const std::vector<Band>& bands) {
  TestFrame dst(src.format(), src.width(), dst_height, {5, 3, 3, 5});
  dst.fill(0x3C);
  ParamBlock block(effect.c_str(), 6000);
  for (const Band& b : bands) run_effect(effect.c_str(), dst, src, block.get(), b.first, b.count);
  return dst;
}

TEST(DestinationSize, ShorterDestinationGetsOnlyItsOwnRows) {
  for (const std::string& effect : effect_names()) {
    for (int format : kAllFormats) {
      for (const Case& c : kCases) {
        SCOPED_TRACE(effect + " " + format_name(format) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + " into height " + std::to_string(c.dst_height));
        TestFrame src(format, c.width, c.height, {7, 2, 2, 7});
        src.fill_random(static_cast<std::uint32_t>(c.width * 31 + c.dst_height));
        const TestFrame shorter = run(effect, src, c.dst_height, c.bands);
        EXPECT_TRUE(shorter.guards_intact());
        // The rows it does get are those of a full-height destination, unless
        // the effect draws anew on every call (random grain).
        const TestFrame full = run(effect, src, c.height, c.bands);
        if (!pictures_equal(full, run(effect, src, c.height, c.bands))) continue;
        for (int p = 0; p < shorter.planes(); ++p) {
          EXPECT_TRUE(plane_rows_equal(full, shorter, p, 0, shorter.plane_rows(p))) << "plane " << p;
        }
      }
    }
  }
}

// With no size declared, the destination (as tall as the source) is written in
// every row, as the source governs.
TEST(DestinationSize, UndeclaredSizeFollowsTheSource) {
  for (const std::string& effect : effect_names()) {
    for (int format : kAllFormats) {
      SCOPED_TRACE(effect + " " + format_name(format));
      TestFrame src(format, 17, 15, {7, 2, 2, 7});
      src.fill_random(77u);
      TestFrame declared(format, 17, 15), undeclared(format, 17, 15);
      declared.fill(0x3C);
      undeclared.fill(0x3C);
      undeclared.get()->width = 0;
      undeclared.get()->height = 0;
      ParamBlock block(effect.c_str(), 6000);
      run_effect(effect.c_str(), declared, src, block.get(), 0, 15);
      run_effect(effect.c_str(), undeclared, src, block.get(), 0, 15);
      undeclared.get()->width = 17;
      undeclared.get()->height = 15;
      ParamBlock again(effect.c_str(), 6000);
      TestFrame repeat(format, 17, 15);
      repeat.fill(0x3C);
      run_effect(effect.c_str(), repeat, src, again.get(), 0, 15);
      if (!pictures_equal(declared, repeat)) continue;  // random grain
      EXPECT_TRUE(pictures_equal(declared, undeclared));
      EXPECT_TRUE(undeclared.guards_intact());
    }
  }
}

}  // namespace
}  // namespace bandfx::test

namespace bandfx::test {
namespace {

// A destination sharing the source's planes: the very frame, or the same
// storage some rows further down. Every effect, in every format and in bands,
// writes only its band's rows of the storage and nothing outside the planes.
TEST(SharedPlanes, InPlaceAndOverlappingCallsWriteOnlyTheirBand) {
  const int width = 19, height = 16;
  struct Overlap {
    int shift;  // destination row 0 is source row `shift` (even: planar chroma follows)
    std::vector<Band> bands;
  };
  const Overlap kOverlaps[] = {{0, {{0, 16}}}, {0, {{0, 6}, {6, 4}, {10, 6}}}, {4, {{0, 12}}}, {2, {{2, 8}, {10, 4}}}};
  for (const std::string& effect : effect_names()) {
    for (int format : kAllFormats) {
      for (const Overlap& o : kOverlaps) {
        SCOPED_TRACE(effect + " " + format_name(format) + " shift " + std::to_string(o.shift));
        TestFrame storage(format, width, height, {6, 2, 2, 6});
        storage.fill_random(static_cast<std::uint32_t>(width + o.shift));
        ParamBlock block(effect.c_str(), 7000);
        for (const Band& b : o.bands) {
          const TestFrame before = storage;
          AVFrame dst = *storage.get();
          for (int p = 0; p < storage.planes(); ++p) {
            const int rows = p == 1 || p == 2 ? o.shift / 2 : o.shift;
            dst.data[p] += static_cast<std::ptrdiff_t>(rows) * dst.linesize[p];
          }
          dst.height = height - o.shift;
          ASSERT_EQ(filter_video_frame(&dst, storage.get(), effect.c_str(), block.get(), nullptr, b.first, b.count), 0);
          const int last = std::min(b.first + b.count, height - o.shift);
          EXPECT_TRUE(only_band_changed(before, storage, b.first + o.shift, last - b.first, Extent::kRow));
        }
      }
    }
  }
}

}  // namespace
}  // namespace bandfx::test

namespace bandfx::test {
namespace {

// Our hosts' whole-frame render reads a shared source from a copy: in place,
// or with the destination some rows down the same storage, every effect gives
// the bytes of separate frames (with and without a session's sample plans),
// in every layout (the repacked ones are read whole into their work layout).
TEST(SharedPlanes, HostRenderGivesTheBytesOfSeparateFrames) {
  hostkit::BandPool pool(3);
  RenderOptions options;
  options.seeded = true;
  options.seed = 42;
  const int width = 23, height = 18;
  for (const EffectDescriptor* effect : catalogue()) {
    const hostkit::ParamBlock block = hostkit::strength_block(*effect, 6500);
    for (int li = 0; li < kLayoutCount; ++li) {
      const int format = all_layouts()[li].code;
      for (int shift : {0, 4}) {
        SCOPED_TRACE(std::string(effect->name) + " " + format_name(format) + " shift " + std::to_string(shift));
        TestFrame storage(format, width, height, {4, 2, 2, 4});
        storage.fill_random(static_cast<std::uint32_t>(format + shift));
        // What separate frames give, into a destination that held what the
        // shared rows hold (a format an effect leaves alone stays so).
        TestFrame expected(format, width, height - shift);
        // Planes of half the frame's rows (4:2:0 chroma) move by half the rows.
        const auto rows_down = [&](const TestFrame& f, int p) { return f.plane_rows(p) == f.height() ? shift : shift / 2; };
        for (int p = 0; p < expected.planes(); ++p) {
          const int first = rows_down(storage, p);
          for (int y = 0; y < expected.plane_rows(p); ++y)
            std::memcpy(expected.row(p, y), storage.row(p, y + first), expected.picture_bytes(p));
        }
        hostkit::render_frame(pool, *effect, expected.get(), storage.get(), block.get(), options);
        for (int round = 0; round < 2; ++round) {
          hostkit::SamplePlans plans;
          TestFrame shared = storage;
          AVFrame dst = *shared.get();
          for (int p = 0; p < shared.planes(); ++p) {
            dst.data[p] += static_cast<std::ptrdiff_t>(rows_down(shared, p)) * dst.linesize[p];
          }
          dst.height = height - shift;
          hostkit::render_frame(pool, *effect, &dst, shared.get(), block.get(), options, 0,
                                round == 1 ? &plans : nullptr);
          EXPECT_TRUE(shared.guards_intact());
          for (int p = 0; p < shared.planes(); ++p) {
            const int rows = expected.plane_rows(p), first = rows_down(shared, p);
            for (int y = 0; y < rows; ++y) {
              ASSERT_EQ(0, std::memcmp(expected.row(p, y), shared.row(p, y + first), expected.picture_bytes(p)))
                  << "plane " << p << " row " << y << (round == 1 ? " with plans" : "");
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace bandfx::test
