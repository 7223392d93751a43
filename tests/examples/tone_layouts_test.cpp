// SPDX-License-Identifier: MIT
// "Vignette", "Emboss", "Sketch", "Zoom Blur" and "Motion Blur" on the planar
// layouts beyond 4:2:0 (4:2:2, 4:4:4, with and without alpha, and grey), at
// every CPU level this machine has, on small odd-sized frames and bands of
// their own and of the whole frame:
//  - the luma plane is the 4:2:0 result's for the same luma, and alpha comes
//    through unchanged;
//  - the plane-by-plane effects give each chroma plane what their chroma rule
//    gives on a plane of that size: the chroma of a 4:2:0 frame whose chroma
//    planes have those sizes (twice the width for 4:4:4, twice the height for
//    both), its band twice as tall;
//  - "Vignette" pulls each chroma sample by the factor of the luma pixel at its
//    own place, as the model of its rules gives it;
//  - settings that change nothing keep every sample of every layout.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects/blur/motion_blur.h"
#include "effects/blur/zoom_blur.h"
#include "effects/descriptor.h"
#include "effects/tone/emboss.h"
#include "effects/tone/sketch.h"
#include "effects/tone/vignette.h"
#include "frame/pixel_format.h"
#include "runtime/cpu.h"
#include "tests/examples/vignette_model.h"
#include "tests/support/frame_kit.h"

namespace bandfx::test {
namespace {

// A block from the effect's block maker at `strength`, one field then set
// to `value` (none when field is null).
struct Setting {
  double strength;
  const char* field = nullptr;
  double value = 0.0;
};

struct EffectCase {
  const EffectDescriptor* effect;
  std::vector<Setting> settings;
  bool from_luma;  // chroma from the luma pixels' factors; otherwise plane by plane
  // A setting under which the effect keeps every sample (none: no such setting).
  std::vector<Setting> identity;
};

const std::vector<EffectCase>& effects() {
  static const std::vector<EffectCase> table = {
      {&kVignetteEffect, {{0.5}, {0.7, "center_x", 0.3}, {0.4, "center_y", 0.8}}, true, {{0.0}}},
      // 0.25 takes the exact rows, 0.3 the rows of doubles.
      {&kEmbossEffect, {{0.25}, {0.3}, {1.0}}, false, {}},
      {&kSketchEffect, {{0.5}, {0.2}}, false, {}},
      {&kZoomBlurEffect, {{0.5}, {1.0, "center_x", 0.2}, {0.75, "center_y", 0.9}}, false, {{0.0}}},
      {&kMotionBlurEffect, {{0.5}, {0.75, "angle", 33.0}, {1.0, "angle", 90.0}}, false, {{0.0}}},
  };
  return table;
}

struct FreeBlock {
  void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<void, FreeBlock>;

Block make(const EffectDescriptor& e, const Setting& s) {
  int size = 0;
  Block block(e.make_block(s.strength, &size));
  if (block == nullptr) return block;
  for (int f = 0; s.field != nullptr && f < e.field_count; ++f)
    if (std::string(e.fields[f].name) == s.field) write_field(e.fields[f], block.get(), s.value);
  return block;
}

std::string describe(const Setting& s) {
  std::string out = "strength " + std::to_string(s.strength);
  if (s.field != nullptr) out += std::string(", ") + s.field + " " + std::to_string(s.value);
  return out;
}

struct Size {
  int width, height;
};
// Odd sizes; 37 and 67 take the vector rows in every plane (67: 4:2:2 chroma
// 34 wide), 515 crosses the vignette's column chunk.
const Size kSizes[] = {{5, 3}, {37, 9}, {67, 5}, {515, 3}};

struct Shape {
  int first_row, row_count;
  bool whole_frame;
};
std::vector<Shape> shapes(int height) {
  return {{0, height, false}, {0, height, true}, {1, height - 2, false}, {1, height - 2, true}};
}

std::string label(const EffectDescriptor& e, const Setting& s, int format, Size size, const Shape& shape,
                  CpuLevel level) {
  return std::string(e.name) + " " + describe(s) + ", " + format_name(format) + " " + std::to_string(size.width) +
         "x" + std::to_string(size.height) + " band " + std::to_string(shape.first_row) + "+" +
         std::to_string(shape.row_count) + (shape.whole_frame ? " of the whole frame" : "") + ", " +
         cpu_level_name(level);
}

void run(const EffectDescriptor& e, CpuLevel level, TestFrame& dst, const TestFrame& src, const Block& block,
         const Shape& s) {
  e.routine(band_call(dst.get(), src.get(), block.get(), s.first_row, s.row_count, s.whole_frame, level));
}

void copy_plane(TestFrame& to, int to_plane, const TestFrame& from, int from_plane) {
  for (int y = 0; y < from.plane_rows(from_plane); ++y)
    for (int x = 0; x < from.picture_bytes(from_plane); ++x) to.row(to_plane, y)[x] = from.row(from_plane, y)[x];
}

const std::vector<int> kNewPlanar = {kYUV422P, kYUVA422P, kYUV444P, kYUVA444P, kGRAY8};

// Every (effect, setting, size, band, level) of the table.
template <class Body>
void for_each_case(bool plane_by_plane_only, Body body) {
  for (const EffectCase& c : effects()) {
    if (plane_by_plane_only && c.from_luma) continue;
    for (const Setting& setting : c.settings) {
      const Block block = make(*c.effect, setting);
      ASSERT_NE(block, nullptr);
      for (const Size size : kSizes)
        for (const Shape& shape : shapes(size.height))
          for (const CpuLevel level : available_cpu_levels()) body(*c.effect, setting, block, size, shape, level);
    }
  }
}

TEST(ToneLayouts, LumaIsTheFourTwoZeroLumaAndAlphaIsKept) {
  for_each_case(false, [](const EffectDescriptor& e, const Setting& setting, const Block& block, Size size,
                          const Shape& shape, CpuLevel level) {
    TestFrame src420(kYUV420P, size.width, size.height), dst420(kYUV420P, size.width, size.height);
    src420.fill_random(11);
    dst420.fill_random(12);
    for (int format : kNewPlanar) {
      TestFrame src(format, size.width, size.height), dst(format, size.width, size.height);
      src.fill_random(13);
      dst.fill_random(14);
      copy_plane(src, 0, src420, 0);
      copy_plane(dst, 0, dst420, 0);
      TestFrame expected = dst420;
      run(e, level, expected, src420, block, shape);
      run(e, level, dst, src, block, shape);
      SCOPED_TRACE(label(e, setting, format, size, shape, level));
      ASSERT_TRUE(plane_rows_equal(expected, dst, 0, 0, size.height));
      const int alpha = layout_of(format).alpha_plane();
      if (alpha >= 0) {
        ASSERT_TRUE(plane_rows_equal(src, dst, alpha, shape.first_row, shape.first_row + shape.row_count));
      }
    }
  });
}

// A 4:2:0 frame whose chroma planes have the size of those of a 4:2:2 or
// 4:4:4 frame, and its band: chroma row r of the 4:2:0 band [2f, 2f + 2n) is
// row r of the band [f, f + n), by its own rules and as part of the whole
// frame (the chroma rule being all chroma rows in both).
TEST(ToneLayouts, PlaneByPlaneChromaIsTheChromaRuleAtThePlanesSize) {
  for_each_case(true, [](const EffectDescriptor& e, const Setting& setting, const Block& block, Size size,
                         const Shape& shape, CpuLevel level) {
    for (int format : {kYUV422P, kYUVA422P, kYUV444P, kYUVA444P}) {
      TestFrame src(format, size.width, size.height), dst(format, size.width, size.height);
      src.fill_random(21);
      dst.fill_random(22);
      const int wide = layout_of(format).shift_x == 0 ? 2 : 1;
      TestFrame stand_src(kYUV420P, size.width * wide, size.height * 2);
      TestFrame stand_dst(kYUV420P, size.width * wide, size.height * 2);
      stand_src.fill_random(23);
      stand_dst.fill_random(24);
      for (int p : {1, 2}) {
        ASSERT_EQ(stand_src.plane_samples(p), src.plane_samples(p));
        ASSERT_EQ(stand_src.plane_rows(p), src.plane_rows(p));
        copy_plane(stand_src, p, src, p);
        copy_plane(stand_dst, p, dst, p);
      }
      run(e, level, stand_dst, stand_src, block, {shape.first_row * 2, shape.row_count * 2, shape.whole_frame});
      run(e, level, dst, src, block, shape);
      SCOPED_TRACE(label(e, setting, format, size, shape, level));
      for (int p : {1, 2}) ASSERT_TRUE(plane_rows_equal(stand_dst, dst, p, 0, dst.plane_rows(p))) << "plane " << p;
    }
  });
}

// Against the model of the rules, bands of their own and of the whole frame.
TEST(ToneLayouts, VignetteChromaTakesTheFactorOfItsOwnPixel) {
  for (const EffectCase& c : effects()) {
    if (!c.from_luma) continue;
    for (const Setting& setting : c.settings) {
      const Block block = make(*c.effect, setting);
      ASSERT_NE(block, nullptr);
      VignetteBlock values;
      std::memcpy(&values, block.get(), sizeof values);
      const VignetteModel model(values);
      for (const Size size : kSizes)
        for (const Shape& shape : shapes(size.height))
          for (const CpuLevel level : available_cpu_levels())
            for (int format : {kYUV420P, kYUVA420P, kYUV422P, kYUVA422P, kYUV444P, kYUVA444P, kGRAY8}) {
              TestFrame src(format, size.width, size.height), dst(format, size.width, size.height);
              src.fill_random(31);
              dst.fill_random(32);
              TestFrame expected = dst;
              model.run(expected, src, shape.first_row, shape.row_count, shape.whole_frame);
              run(*c.effect, level, dst, src, block, shape);
              SCOPED_TRACE(label(*c.effect, setting, format, size, shape, level));
              ASSERT_TRUE(pictures_equal(expected, dst));
            }
    }
  }
}

TEST(ToneLayouts, IdentitySettingsKeepEverySample) {
  for (const EffectCase& c : effects()) {
    for (const Setting& setting : c.identity) {
      const Block block = make(*c.effect, setting);
      ASSERT_NE(block, nullptr);
      for (int format : kDirectLayouts) {
        if (layout_of(format).work == kBGR24 && !c.effect->handles_bgr24) continue;
        for (const Size size : kSizes)
          for (const Shape& shape : shapes(size.height)) {
            if (shape.whole_frame && shape.first_row != 0) continue;  // bands_equal places chroma by the band
            for (const CpuLevel level : available_cpu_levels()) {
              TestFrame src(format, size.width, size.height), dst(format, size.width, size.height);
              src.fill_random(41);
              dst.fill_random(42);
              run(*c.effect, level, dst, src, block, shape);
              SCOPED_TRACE(label(*c.effect, setting, format, size, shape, level));
              ASSERT_TRUE(bands_equal(src, dst, shape.first_row, shape.row_count));
            }
          }
      }
    }
  }
}

}  // namespace
}  // namespace bandfx::test
