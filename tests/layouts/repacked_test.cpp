// SPDX-License-Identifier: MIT
// The repacked layouts (NV12 and NV21, YUYV and UYVY, the alpha-first 4-byte
// orders) through the C API: the conversion to and from the work layout puts
// every byte where the two layouts' names say, and every effect gives exactly
// its work layout's bytes repacked, in any split of render calls and through
// our hosts' runner.
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "frame/pixel_format.h"
#include "hostkit/band_pool.h"
#include "hostkit/render_frame.h"
#include "hostkit/sample_plans.h"
#include "interface/bandfx.h"
#include "interface/catalogue.h"
#include "tests/support/frame_kit.h"
#include "tests/support/layout_kit.h"

namespace bandfx::test {
namespace {

// One byte of the work layout's picture and the byte of the repacked layout
// that holds it.
struct Link {
  int work_plane, work_byte, work_row;
  int packed_plane, packed_byte, packed_row;
};

// Where the work layout's bytes sit in the repacked one, read from FFmpeg's
// names of the two, not from the library's own description of the repacking:
// "nv21" names the chroma planes of each pair in order; "uyvy422" the bytes
// of each two-pixel group (the first y the left pixel's luma); "argb" against
// "rgba" where each byte moved. For a layout and itself, every picture byte
// stays where it is. Empty (with a failure) for a layout none of these fit.
std::vector<Link> links(int code, int width, int height) {
  std::vector<Link> out;
  const int work = bandfx_layout_work(code);
  const std::string name = bandfx_layout_name(code), work_name = bandfx_layout_name(work);
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  if (work == code) {
    const TestFrame probe(code, width, height);
    for (int p = 0; p < probe.planes(); ++p)
      for (int y = 0; y < probe.plane_rows(p); ++y)
        for (int x = 0; x < probe.picture_bytes(p); ++x) out.push_back({p, x, y, p, x, y});
  } else if (family_of(work) == Family::kPlanar && bandfx_layout_planes(code) == 2 && name.size() == 4) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) out.push_back({0, x, y, 0, x, y});
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x)
        for (int b = 0; b < 2; ++b) out.push_back({name[2 + b] - '0', x, y, 1, 2 * x + b, y});
  } else if (family_of(work) == Family::kPlanar && bandfx_layout_planes(code) == 1) {
    for (int y = 0; y < height; ++y) {
      for (int k = 0; k < cw; ++k) {
        int luma = 0;
        for (int b = 0; b < 4; ++b) {
          const int at = 4 * k + b;
          if (name[b] == 'y') {
            const int x = 2 * k + luma++;
            if (x < width) out.push_back({0, x, y, 0, at, y});
          } else if (name[b] == 'u' || name[b] == 'v') {
            out.push_back({name[b] == 'u' ? 1 : 2, k, y, 0, at, y});
          }
        }
      }
    }
  } else if (family_of(work) == Family::kPacked4 && name.size() == 4 && work_name.size() == 4) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int i = 0; i < 4; ++i) {
          const std::size_t j = name.find(work_name[i]);
          if (j != std::string::npos) out.push_back({0, 4 * x + i, y, 0, 4 * x + static_cast<int>(j), y});
        }
  }
  if (out.empty()) ADD_FAILURE() << "no rule places the bytes of " << name << " in " << work_name;
  return out;
}

std::vector<int> repacked_layouts() {
  std::vector<int> out;
  for (int i = 0; i < kLayoutCount; ++i)
    if (!all_layouts()[i].direct()) out.push_back(all_layouts()[i].code);
  return out;
}

// Odd and even sizes, one pixel, padded rows and bottom-up planes.
struct Shape {
  int width, height, extra;
  bool bottom_up;
};
const Shape kShapes[] = {{13, 9, 3, false}, {6, 5, 0, true},  {1, 1, 2, false},
                         {2, 7, 5, true},   {31, 4, 1, false}, {70, 3, 2, true}};

std::string trace(int code, const Shape& s) {
  return format_name(code) + " " + std::to_string(s.width) + "x" + std::to_string(s.height) + " extra " +
         std::to_string(s.extra) + (s.bottom_up ? " bottom-up" : "");
}

// Converts in the bands of a random split, one after another.
void convert_split(std::mt19937& rng, TestFrame& dst, const TestFrame& src) {
  const bandfx_image d = image_of(dst), s = image_of(src);
  for (const hostkit::RowBand& b : random_split(rng, src.height(), false))
    ASSERT_EQ(BANDFX_OK, bandfx_convert_rows(&d, &s, b.first_row, b.row_count));
}

TEST(LayoutConversion, EveryByteGoesWhereTheLayoutsNamesSay) {
  std::mt19937 rng(11);
  for (int i = 0; i < kLayoutCount; ++i) {
    const int code = all_layouts()[i].code, work = bandfx_layout_work(code);
    for (const Shape& s : kShapes) {
      SCOPED_TRACE(trace(code, s));
      const std::vector<Link> map = links(code, s.width, s.height);
      const TestFrame packed = random_frame(code, s.width, s.height, s.extra, s.bottom_up, 1);
      const TestFrame work_before = random_frame(work, s.width, s.height, s.extra + 1, !s.bottom_up, 2);
      // Into the work layout: exactly the linked bytes change, each to its
      // repacked byte, and every byte of the work picture is linked once.
      TestFrame expected_work = work_before;
      std::vector<int> linked(static_cast<std::size_t>(work_before.planes()), 0);
      for (const Link& l : map) {
        expected_work.row(l.work_plane, l.work_row)[l.work_byte] = packed.row(l.packed_plane, l.packed_row)[l.packed_byte];
        ++linked[static_cast<std::size_t>(l.work_plane)];
      }
      for (int p = 0; p < work_before.planes(); ++p)
        EXPECT_EQ(work_before.picture_bytes(p) * work_before.plane_rows(p), linked[static_cast<std::size_t>(p)])
            << "work plane " << p;
      TestFrame converted = work_before;
      convert_split(rng, converted, packed);
      EXPECT_TRUE(frames_identical(expected_work, converted));
      // Back: exactly the linked bytes of the repacked frame are written.
      const TestFrame packed_before = random_frame(code, s.width, s.height, s.extra + 2, s.bottom_up, 3);
      TestFrame expected_packed = packed_before;
      std::vector<std::vector<bool>> written(4);
      for (int p = 0; p < packed.planes(); ++p)
        written[p].assign(static_cast<std::size_t>(packed.picture_bytes(p) * packed.plane_rows(p)), false);
      for (const Link& l : map) {
        expected_packed.row(l.packed_plane, l.packed_row)[l.packed_byte] = converted.row(l.work_plane, l.work_row)[l.work_byte];
        written[l.packed_plane][static_cast<std::size_t>(l.packed_row * packed.picture_bytes(l.packed_plane) + l.packed_byte)] = true;
      }
      TestFrame back = packed_before;
      convert_split(rng, back, converted);
      EXPECT_TRUE(frames_identical(expected_packed, back));
      // The bytes no sample owns (an odd width's last YUYV pair has no second
      // luma byte) are not read either: other values there convert the same.
      TestFrame altered = packed;
      int unowned = 0;
      for (int p = 0; p < altered.planes(); ++p)
        for (int y = 0; y < altered.plane_rows(p); ++y)
          for (int x = 0; x < altered.picture_bytes(p); ++x)
            if (!written[p][static_cast<std::size_t>(y * altered.picture_bytes(p) + x)]) {
              altered.row(p, y)[x] ^= 0xFF;
              ++unowned;
            }
      const bool pairs_of_pixels = work != code && bandfx_layout_planes(code) == 1 && family_of(work) == Family::kPlanar;
      EXPECT_EQ(pairs_of_pixels && s.width % 2 == 1 ? s.height : 0, unowned);
      TestFrame from_altered = work_before;
      convert_split(rng, from_altered, altered);
      EXPECT_TRUE(frames_identical(converted, from_altered));
    }
  }
}

// One conversion band writes exactly the rows a render band of the same rows
// owns in each plane (4:2:0 chroma: those of its even rows), in either
// direction.
TEST(LayoutConversion, ABandConvertsExactlyItsRows) {
  struct BandCase {
    int first, count;
  };
  const BandCase kBands[] = {{0, 1}, {1, 1}, {1, 2}, {3, 4}, {-2, 3}, {4, 100}, {2, 0}};
  for (int code : repacked_layouts()) {
    const int work = bandfx_layout_work(code);
    for (const Shape& s : {kShapes[0], kShapes[1]}) {
      SCOPED_TRACE(trace(code, s));
      for (const auto& [from, to] : {std::pair{code, work}, std::pair{work, code}}) {
        const TestFrame src = random_frame(from, s.width, s.height, s.extra, s.bottom_up, 7);
        const TestFrame before = random_frame(to, s.width, s.height, s.extra + 1, false, 8);
        TestFrame whole = before;
        const bandfx_image w = image_of(whole), sr = image_of(src);
        ASSERT_EQ(BANDFX_OK, bandfx_convert_rows(&w, &sr, 0, s.height));
        for (const BandCase& b : kBands) {
          TestFrame dst = before;
          const bandfx_image d = image_of(dst);
          ASSERT_EQ(BANDFX_OK, bandfx_convert_rows(&d, &sr, b.first, b.count));
          EXPECT_TRUE(frames_identical(with_band_of(before, whole, b.first, b.count), dst))
              << format_name(from) << " -> " << format_name(to) << " band " << b.first << "+" << b.count;
        }
      }
    }
  }
}

TEST(RepackedLayouts, EveryEffectGivesItsWorkLayoutsBytesRepacked) {
  hostkit::BandPool pool(3);
  std::mt19937 rng(2027);
  const RenderOptions seeded{detected_cpu_level(), true, kSeeded.seed};
  const std::vector<int> repacked = repacked_layouts();
  // 5000 gives Emboss an amount whose sums are exact (its packed 4:2:2 rows), 6500 one whose are not;
  // 1500 gives Ground Glass a radius (3) below half of 13x9, where it draws grain.
  for (const EffectDescriptor* e : catalogue()) {
    for (int strength : {6500, 5000, 1500}) {
      const ApiBlock block(e->name, strength);
      for (int code : repacked) {
        ASSERT_EQ(1, bandfx_effect_takes(e->name, code)) << e->name << " " << format_name(code);
        const int work = bandfx_layout_work(code);
        for (const Shape& s : kShapes) {
          SCOPED_TRACE(std::string(e->name) + " at " + std::to_string(strength) + " " + trace(code, s));
          const TestFrame src = random_frame(code, s.width, s.height, s.extra, s.bottom_up, 5);
          const TestFrame before = random_frame(code, s.width, s.height, s.extra + 3, !s.bottom_up, 6);
          // Through the work layout: converted in, one whole-frame call, converted back.
          TestFrame work_src(work, s.width, s.height, {1, 2, 3, 4}), work_dst(work, s.width, s.height);
          work_src.fill(0x3E);
          work_dst.fill(0xC1);
          const bandfx_image ws = image_of(work_src), wd = image_of(work_dst), ps = image_of(src);
          ASSERT_EQ(BANDFX_OK, bandfx_convert_rows(&ws, &ps, 0, s.height));
          ASSERT_EQ(BANDFX_OK, bandfx_render_band(e->name, block.get(), &wd, &ws, 0, s.height, &kSeeded));
          TestFrame expected = before;
          convert_split(rng, expected, work_dst);

          // The pictures agree; bytes after a row's picture may differ where
          // a plane is the work layout's own (NV12's Y), which the pass-through
          // copy writes whole, as in the work layout.
          const auto same = [&](const TestFrame& got) {
            const ::testing::AssertionResult pictures = pictures_equal(expected, got);
            return pictures ? only_band_changed(before, got, 0, s.height, Extent::kRow) : pictures;
          };
          TestFrame banded = before;
          render_bands(e->name, block.get(), banded, src, random_split(rng, s.height, false), false);
          EXPECT_TRUE(same(banded)) << "bands of bandfx_render_band";

          hostkit::SamplePlans plans;
          for (int round = 0; round < 3; ++round) {
            TestFrame hosted = before;
            hostkit::render_frame(pool, *e, hosted.get(), src.get(), block.get(), seeded, round == 0 ? 0 : 3,
                                  round == 0 ? nullptr : &plans);
            EXPECT_TRUE(same(hosted)) << "hostkit::render_frame, round " << round;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace bandfx::test
