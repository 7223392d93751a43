// SPDX-License-Identifier: MIT
// Hostile input for every effect of the catalogue (as KestGetInfo lists it):
// blocks whose fields are NaN, infinite, huge, denormal or negative zero,
// extreme strengths, degenerate and very wide frames, destination rows longer
// and shorter than the source's, bottom-up frames, and bands reaching out of
// the frame. Every call returns 0 and writes only inside its band; where a
// guard the descriptor declares decides the result (a block field below
// 0.00001, a radius out of the frame's range), the band is exactly the
// pass-through copy, and
// where no guard holds, the bytes after each row's picture stay untouched,
// which the pass-through copy would have overwritten. The layouts of our own
// run the same sweeps through the C API (bandfx_render_band).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects/descriptor.h"
#include "frame/pass_through.h"
#include "frame/pixel_format.h"
#include "interface/catalogue.h"
#include "interface/bandfx.h"
#include "interface/entry_points.h"
#include "tests/support/frame_kit.h"
#include "tests/support/layout_kit.h"

namespace bandfx::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kHostileDoubles[] = {kNaN, kInf, -kInf, 1e308, -1e308, 5e-324, -0.0};
const double kHostileInts[] = {INT_MIN, INT_MAX, -1, 0, 1};
// Extreme strengths, and one in the nominal range for comparison.
const int kHostileStrengths[] = {INT_MIN, INT_MAX, -1, 0, 5000};

// One effect of the catalogue and the size of its own block (0: none).
struct Effect {
  std::string name;
  int block_size = 0;
};

std::vector<Effect> catalogue() {
  std::vector<Effect> out;
  for (const char* const* n = KestGetInfo(); *n != nullptr; ++n) {
    ParamBlock block(*n, 5000);
    out.push_back({*n, block.get() != nullptr ? block.size() : 0});
  }
  return out;
}

// A block's bytes, filled from the library's own block at a strength.
using Bytes = std::vector<unsigned char>;

Bytes library_block(const std::string& name, int strength) {
  ParamBlock block(name.c_str(), strength);
  if (block.get() == nullptr) return {};
  const auto* p = static_cast<const unsigned char*>(block.get());
  return Bytes(p, p + block.size());
}

// The fields a block of the effect holds: its own, or for an effect without
// fields that runs another effect's routine (the reserved pass-throughs run
// Ground Glass's), that effect's, which a host's block of its own reaches.
struct Fields {
  const EffectField* begin = nullptr;
  int count = 0;
  const EffectField* end() const { return begin + count; }
};

Fields fields_of(const EffectDescriptor& e) {
  if (e.field_count > 0) return {e.fields, e.field_count};
  for (const EffectDescriptor* other : bandfx::catalogue())
    if (other->routine == e.routine && other->field_count > 0) return {other->fields, other->field_count};
  return {};
}

bool fits(const EffectField& f, const Bytes& block) {
  return f.offset + (f.type == FieldType::kInt32 ? 4 : 8) <= block.size();
}

// What a call must give, where the guards decide it.
enum class Outcome {
  kPassThrough,  // a guard holds (or no block): exactly the pass-through copy
  kEffect,       // no guard holds: the effect runs and leaves every row's padding alone
};

// The guards the descriptor declares, field by field: comparisons are strict
// and NaN holds none of them. A name outside the catalogue is a fault of the
// test's own table.
Outcome expected_outcome(const std::string& name, const Bytes& block, int width, int height) {
  const EffectDescriptor* e = find_effect(name.c_str());
  if (e == nullptr) {
    ADD_FAILURE() << "\"" << name << "\" is no effect of the catalogue: no guards to expect";
    return Outcome::kEffect;
  }
  if (block.empty()) return Outcome::kPassThrough;
  const Fields fields = fields_of(*e);
  for (const EffectField* f = fields.begin; f != fields.end(); ++f) {
    if (!fits(*f, block)) continue;
    const double v = read_field(*f, block.data());
    switch (f->guard) {
      case FieldGuard::kNone:
        break;
      case FieldGuard::kBelowMinimum:
        if (v < 0.00001) return Outcome::kPassThrough;
        break;
      case FieldGuard::kRadiusInFrame:
        if (v <= 0 || v >= width / 2 || v >= height / 2) return Outcome::kPassThrough;
        break;
    }
  }
  return Outcome::kEffect;
}

// A destination and source pair: the source random, padding included, the
// destination filled with a marker, so a pass-through copy shows in the padding.
struct FrameCase {
  int width, height;
  int src_extra, dst_extra;  // bytes after each row's picture, every plane
  bool src_bottom_up;
  int first_row, row_count;
};

std::string describe(const std::string& name, int format, const FrameCase& f) {
  return name + " " + format_name(format) + " " + std::to_string(f.width) + "x" + std::to_string(f.height) +
         " extra " + std::to_string(f.src_extra) + "/" + std::to_string(f.dst_extra) +
         (f.src_bottom_up ? " bottom-up" : "") + " band " + std::to_string(f.first_row) + "+" +
         std::to_string(f.row_count);
}

// The random source of a frame case, made once: the sweeps call the same
// frames many times, and wide frames are slow to fill.
const TestFrame& source_for(int format, const FrameCase& f) {
  static std::map<std::tuple<int, int, int, int, bool>, TestFrame> made;
  const auto key = std::make_tuple(format, f.width, f.height, f.src_extra, f.src_bottom_up);
  auto it = made.find(key);
  if (it == made.end()) {
    const std::array<int, 4> extra = {f.src_extra, f.src_extra, f.src_extra, f.src_extra};
    TestFrame src(format, f.width, f.height, extra, f.src_bottom_up);
    src.fill_random(static_cast<std::uint32_t>(f.width * 131 + f.height * 7 + format));
    it = made.emplace(key, std::move(src)).first;
  }
  return it->second;
}

// Runs one call and checks it; returns false (after reporting) on a fault.
bool check_call(const std::string& name, int format, const FrameCase& f, const Bytes& block_bytes) {
  const TestFrame& src = source_for(format, f);
  const std::array<int, 4> dst_extra = {f.dst_extra, f.dst_extra, f.dst_extra, f.dst_extra};
  TestFrame dst(format, f.width, f.height, dst_extra);
  dst.fill(0xEE);
  const TestFrame before = dst;
  // The block in its own heap record of exactly its size, so reading past it shows.
  std::vector<unsigned char> block_storage(block_bytes);
  void* block = block_storage.empty() ? nullptr : block_storage.data();
  const int rc = filter_video_frame(dst.get(), src.get(), name.c_str(), block, nullptr, f.first_row, f.row_count);
  const std::string what = describe(name, format, f);
  if (rc != 0) {
    ADD_FAILURE() << what << ": returned " << rc;
    return false;
  }
  switch (expected_outcome(name, block_bytes, f.width, f.height)) {
    case Outcome::kPassThrough: {
      TestFrame expected = before;
      pass_through_copy(expected.get(), src.get(), f.first_row, f.row_count);
      const auto r = frames_identical(expected, dst);
      if (!r) ADD_FAILURE() << what << ": a guard holds, so the band must be the pass-through copy; " << r.message();
      return static_cast<bool>(r);
    }
    case Outcome::kEffect: {
      // A band reaching out of the frame is cut to it, and the cut band is the band.
      const int first = std::max(f.first_row, 0);
      const int count = std::min<long long>(static_cast<long long>(f.first_row) + f.row_count, f.height) - first;
      const auto r = only_band_changed(before, dst, first, count, Extent::kPicture);
      if (!r) ADD_FAILURE() << what << ": no guard holds; " << r.message();
      return static_cast<bool>(r);
    }
  }
  return true;
}

// The layouts of our own (beyond the eight codes) an effect takes; the
// sweeps run them through the C API, the library's way to reach them.
std::vector<int> own_layouts(const std::string& name) {
  std::vector<int> out;
  for (int code : layouts_taken(*find_effect(name.c_str())))
    if (!is_interface_code(code)) out.push_back(code);
  return out;
}

// check_call through bandfx_render_band: BANDFX_OK, the rows the band owns
// (whole_frame_rows) are the only ones written, past a row's picture only
// by a copy of the source; where a guard decides, the band's samples are
// the source's.
bool check_api_call(const std::string& name, int layout, const FrameCase& f, const Bytes& block_bytes) {
  const TestFrame& src = source_for(layout, f);
  TestFrame dst(layout, f.width, f.height, {f.dst_extra, f.dst_extra, f.dst_extra, f.dst_extra});
  dst.fill(0xEE);
  const TestFrame before = dst;
  std::vector<unsigned char> block_storage(block_bytes);
  const void* block = block_storage.empty() ? nullptr : block_storage.data();
  const bandfx_image d = image_of(dst), s = image_of(src);
  const int rc = bandfx_render_band(name.c_str(), block, &d, &s, f.first_row, f.row_count, &kSeeded);
  const std::string what = describe(name, layout, f) + " (C API)";
  if (rc != BANDFX_OK) {
    ADD_FAILURE() << what << ": returned " << rc;
    return false;
  }
  if (!dst.guards_intact()) {
    ADD_FAILURE() << what << ": a guard zone was written";
    return false;
  }
  const bool copies = expected_outcome(name, block_bytes, f.width, f.height) == Outcome::kPassThrough;
  for (int p = 0; p < dst.planes(); ++p) {
    const RowRange band = whole_frame_rows(dst, p, f.first_row, f.row_count);
    const int full = std::abs(dst.linesize(p)), shorter = std::min(full, std::abs(src.linesize(p)));
    const bool alpha = p == layout_of(layout).alpha_plane();
    for (int y = 0; y < dst.plane_rows(p); ++y) {
      const bool in_band = y >= band.first && y < band.end;
      for (int x = in_band ? dst.picture_bytes(p) : 0; x < full; ++x) {
        const std::uint8_t now = dst.row(p, y)[x];
        if (now == before.row(p, y)[x]) continue;
        if (!in_band || !(copies || alpha) || x >= shorter || now != src.row(p, y)[x]) {
          ADD_FAILURE() << what << ": plane " << p << " row " << y << " byte " << x << " changed to " << int(now);
          return false;
        }
      }
    }
  }
  if (!copies) return true;
  const TestFrame in = samples_of(src), out = samples_of(dst);
  for (int p = 0; p < in.planes(); ++p) {
    const RowRange band = whole_frame_rows(in, p, f.first_row, f.row_count);
    const auto r = plane_rows_equal(in, out, p, band.first, band.end);
    if (!r) {
      ADD_FAILURE() << what << ": a guard holds, so the band's samples are the source's; " << r.message();
      return false;
    }
  }
  return true;
}

// Small frames for the block sweeps; every one has padding in both frames so
// that a pass-through copy cannot pass for the effect.
const FrameCase kSmallFrames[] = {
    {1, 1, 3, 5, false, 0, 1},
    {2, 2, 7, 1, true, 0, 2},
    {5, 3, 2, 9, false, 1, 10},  // band past the last row
    {9, 7, 4, 4, true, -2, 5},   // band from above the first row
};

// The hostile values of a field's type.
std::vector<double> hostile_values(const EffectField& f) {
  if (f.type == FieldType::kInt32) return {std::begin(kHostileInts), std::end(kHostileInts)};
  return {std::begin(kHostileDoubles), std::end(kHostileDoubles)};
}

TEST(HostileBlocks, EveryFieldAtEveryHostileValueOfItsType) {
  for (const Effect& e : catalogue()) {
    if (e.block_size == 0) continue;
    const EffectDescriptor& d = *find_effect(e.name.c_str());
    const Bytes base = library_block(e.name, 5000);
    for (int i = -1; i < d.field_count; ++i) {  // -1: every field at once
      for (std::size_t j = 0; j < std::size(kHostileDoubles); ++j) {
        Bytes block = base;
        std::string what = e.name + (i < 0 ? " every field:" : "");
        for (int k = 0; k < d.field_count; ++k) {
          if (k != i && i >= 0) continue;
          const EffectField& f = d.fields[k];
          const std::vector<double> values = hostile_values(f);
          const double v = values[j % values.size()];
          write_field(f, block.data(), v);
          what += std::string(" ") + f.name + " = " + std::to_string(v);
        }
        SCOPED_TRACE(what);
        for (int format : kAllFormats)
          for (const FrameCase& f : kSmallFrames)
            if (!check_call(e.name, format, f, block)) return;
        for (int layout : own_layouts(e.name))
          for (const FrameCase& f : kSmallFrames)
            if (!check_api_call(e.name, layout, f, block)) return;
      }
    }
  }
}

// The guards at their thresholds, for every field whose descriptor declares
// one: just below 0.00001 gives the copy, 0.00001 itself and NaN do not.
TEST(HostileBlocks, GuardThresholds) {
  int guards = 0;
  for (const EffectDescriptor* e : bandfx::catalogue()) {
    for (int i = 0; i < e->field_count; ++i) {
      const EffectField& f = e->fields[i];
      if (f.guard != FieldGuard::kBelowMinimum) continue;
      ++guards;
      for (double v : {0.0000099999, 0.00001, 0.0, -1.0, kNaN, -kInf}) {
        Bytes block = library_block(e->name, 5000);
        ASSERT_FALSE(block.empty()) << e->name;
        write_field(f, block.data(), v);
        SCOPED_TRACE(std::string(e->name) + " " + f.name + " = " + std::to_string(v));
        for (int format : kHandledFormats)
          if (!check_call(e->name, format, {16, 12, 3, 5, false, 2, 8}, block)) return;
        for (int layout : own_layouts(e->name))
          if (!check_api_call(e->name, layout, {16, 12, 3, 5, false, 3, 8}, block)) return;
      }
    }
  }
  EXPECT_GT(guards, 0) << "no descriptor declares a threshold guard";
}

// A radius guard against the frame, under every name that runs a routine
// with one (the reserved pass-throughs run Ground Glass's): up to (W / 2) - 1
// and (H / 2) - 1 the effect runs.
TEST(HostileBlocks, RadiusAgainstTheFrame) {
  int guards = 0;
  for (const EffectDescriptor* e : bandfx::catalogue()) {
    const Fields fields = fields_of(*e);
    for (const EffectField* f = fields.begin; f != fields.end(); ++f) {
      if (f->guard != FieldGuard::kRadiusInFrame) continue;
      ++guards;
      // A block of the fields' owner at strength 5000, the radius then set.
      Bytes block(f->offset + (f->type == FieldType::kInt32 ? 4 : 8));
      for (const EffectDescriptor* owner : bandfx::catalogue())
        if (owner->fields == fields.begin) block = library_block(owner->name, 5000);
      for (std::int32_t radius : {INT_MIN, INT_MAX, -1, 0, 1, 5, 6, 9, 10, 16384, 1 << 30}) {
        write_field(*f, block.data(), radius);
        SCOPED_TRACE(std::string(e->name) + " " + f->name + " " + std::to_string(radius));
        for (int format : kAllFormats) {
          if (!check_call(e->name, format, {20, 13, 3, 5, false, 0, 13}, block)) return;  // radius up to 5
          if (!check_call(e->name, format, {21, 40, 6, 2, true, 3, 50}, block)) return;   // radius up to 9
        }
        for (int layout : own_layouts(e->name)) {
          if (!check_api_call(e->name, layout, {20, 13, 3, 5, false, 0, 13}, block)) return;
          if (!check_api_call(e->name, layout, {21, 40, 6, 2, true, 3, 50}, block)) return;
        }
      }
    }
  }
  EXPECT_GT(guards, 0) << "no descriptor declares a radius guard";
}

// Frames at the edges of what a host sends, and some it should not, at extreme
// strengths from the library's own GetParamBuffer.
TEST(HostileFrames, ExtremeStrengthsOnDegenerateFrames) {
  std::vector<FrameCase> frames;
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {5, 3}, {7, 9}, {8191, 2}};
  for (auto [w, h] : sizes) {
    frames.push_back({w, h, 0, 11, false, 0, h});       // destination rows longer
    frames.push_back({w, h, 13, 2, true, 0, h});        // destination rows shorter, bottom-up source
    frames.push_back({w, h, 4, 4, false, h - 1, 100});  // band reaching past the frame
    frames.push_back({w, h, 4, 4, false, -3, 4});       // band from above the frame
  }
  for (const Effect& e : catalogue()) {
    for (int strength : kHostileStrengths) {
      const Bytes block = library_block(e.name, strength);
      SCOPED_TRACE(e.name + " strength " + std::to_string(strength));
      for (int format : kAllFormats)
        for (const FrameCase& f : frames)
          if (!check_call(e.name, format, f, block)) return;
      for (int layout : own_layouts(e.name))
        for (const FrameCase& f : frames)
          if (!check_api_call(e.name, layout, f, block)) return;
    }
  }
}

// Destination rows shorter than the picture (and zero) are not the host's
// contract; a call writes nothing outside them.
TEST(HostileFrames, DestinationRowsShorterThanThePicture) {
  for (const Effect& e : catalogue()) {
    const Bytes block = library_block(e.name, 5000);
    for (int format : kHandledFormats) {
      TestFrame src(format, 12, 10);
      src.fill_random(3);
      for (int short_by : {1, 5}) {
        std::array<int, 4> ls{};
        TestFrame probe(format, 12, 10);
        for (int p = 0; p < probe.planes(); ++p) ls[p] = probe.picture_bytes(p) - short_by;
        auto dst = TestFrame::with_linesizes(format, 12, 10, ls);
        dst.fill(0xEE);
        const TestFrame before = dst;
        Bytes copy(block);
        run_effect(e.name.c_str(), dst, src, copy.empty() ? nullptr : copy.data(), 0, 10);
        EXPECT_TRUE(only_band_changed(before, dst, 0, 10, Extent::kRow)) << e.name << " " << format_name(format);
      }
    }
  }
}

}  // namespace
}  // namespace bandfx::test
