// SPDX-License-Identifier: MIT
// Fast paths against the plain one, checkasm-style, for every effect of the
// catalogue: the descriptor's routine runs at every CPU level this machine has
// and at CpuLevel::kScalar on the same seeded random frames, and every byte of
// the destinations (padding and guard zones included) must agree, for bands of
// their own and bands of the whole frame. Frames have every width 1..67 and a
// few large ones, unequal source and destination line sizes, bottom-up planes
// and random bands (some reaching past the frame, which cuts them); padding and
// rows outside the band hold random bytes that must survive the call.
//
// One row per effect: its descriptor gives the block's fields, a row adds what
// the descriptor cannot know (the values worth drawing, the hostile blocks, the
// sizes where its fast paths change course). Effect-specific checks of tables
// the fast paths build follow the table.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects/blur/motion_blur.h"
#include "effects/blur/zoom_blur.h"
#include "effects/descriptor.h"
#include "effects/reserved/reserved.h"
#include "effects/tone/emboss.h"
#include "effects/tone/sketch.h"
#include "effects/tone/sketch_rows.h"
#include "effects/tone/vignette.h"
#include "effects/warp/bulge.h"
#include "effects/warp/ground_glass.h"
#include "effects/warp/pinch.h"
#include "effects/warp/swirl.h"
#include "frame/pass_through.h"
#include "interface/catalogue.h"
#include "runtime/cpu.h"
#include "tests/support/frame_kit.h"
#include "tests/support/light_run.h"

namespace bandfx::test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A block as its fields' values, in the descriptor's field order.
using Fields = std::vector<double>;

// How a row draws one field: now and then one of `picks`, otherwise a uniform
// value from one of `ranges`.
struct FieldDraw {
  std::vector<std::pair<double, double>> ranges;
  std::vector<double> picks = {};
};

// A frame size where an effect's fast paths change course, with the blocks to
// run there (empty: the row's fixed blocks).
struct SizedCase {
  int width, height;
  std::vector<Fields> blocks = {};
  bool whole_band = true;  // false: random bands, now and then rows 1 .. height - 2
  bool hard_edges = false;  // sources of bytes 0 and 255 only: the widest differences
};

struct EffectRow {
  const EffectDescriptor* effect;
  // One per field; a random block is half the time the block maker's at a
  // random strength, otherwise drawn from these.
  std::vector<FieldDraw> draws;
  // Blocks every sweep cycles through: defaults, guards and hostile values.
  std::vector<Fields> fixed;
  // Blocks run on frames whose planes sit against inaccessible pages.
  std::vector<Fields> fenced;
  std::vector<SizedCase> sizes = {};
  std::vector<int> extra_widths = {};  // run at height 5 with fixed[0] and a random block
};

Fields swirl_at_strength(double s) { return {0.5, 0.5, 1.0, s * 360}; }
Fields vignette_at_strength(double s) { return {0.5, 0.5, 0.8 - s * 0.8, 2.0 - s * 2.0}; }

const std::vector<Fields> kSketchTableBlocks = {{0.3}, {0.5}, {0.336}, {0.0}, {1.0},
                                                {-4.0}, {0.25}, {0.875}, {kNaN}};

const FieldDraw kCentre{{{-0.25, 1.25}}};
const FieldDraw kRadius{{{0.05, 1.5}}};

// The block maker's fields at s.
Fields made_at(const EffectDescriptor& e, double s) {
  Fields values(e.field_count);
  int size = 0;
  void* made = e.make_block(s, &size);
  if (made == nullptr) return values;
  for (int f = 0; f < e.field_count; ++f) values[f] = read_field(e.fields[f], made);
  std::free(made);
  return values;
}

// The row of an effect the table below does not list, from its fields' types
// and ranges: draws inside each range and past both ends, the block maker's
// blocks at s = 0.5, 0 and 1, every field at either end of its range and at
// the far ends of its type.
EffectRow derived_row(const EffectDescriptor& e) {
  EffectRow row{&e, {}, {}, {}};
  if (e.make_block == nullptr) return row;
  Fields low, high, far_low, far_high;
  for (int f = 0; f < e.field_count; ++f) {
    const EffectField& field = e.fields[f];
    const double span = field.max - field.min;
    row.draws.push_back(
        FieldDraw{{{field.min, field.max}, {field.min - span, field.max + span}}, {field.min, field.max}});
    low.push_back(field.min);
    high.push_back(field.max);
    far_low.push_back(field.type == FieldType::kInt32 ? -2147483648.0 : -1e300);
    far_high.push_back(field.type == FieldType::kInt32 ? 2147483647.0 : kInf);
  }
  row.fixed = {made_at(e, 0.5), made_at(e, 0.0), made_at(e, 1.0), low, high, far_low, far_high};
  row.fenced = {made_at(e, 0.5), high};
  return row;
}

// The rows with their own draws, guards and sizes, then a derived row for
// every other effect of the catalogue.
const std::vector<EffectRow>& rows() {
  static const std::vector<EffectRow> table = [] {
    std::vector<EffectRow> listed = {
        {&kGroundGlassEffect,
         {FieldDraw{{{-3, 40}}, {0, 1, 2, 10}}},
         {{10}, {0}, {1}, {-5}, {2147483647.0}},
         {{10}, {3}}},
        // Swirl: its vector sine and cosine are not the C library's, but a pixel
        // whose sample could depend on the difference goes to the plain path, so
        // the comparison is byte for byte here too.
        {&kSwirlEffect,
         {kCentre, kCentre, kRadius, FieldDraw{{{-90.0, 720.0}}, {0.0, 0.00001, 360.0}}},
         {swirl_at_strength(0.5), swirl_at_strength(1.0), {0.5, 0.5, 1.0, 0.0}, {0.2, 0.9, 0.3, 45.0}},
         {swirl_at_strength(0.5), {0.0, 1.0, 0.6, 720.0}},
         {// The centre pixel maps to (0.5, 0.5) exactly: 32.0 is on a boundary.
          {64, 64, {{0.5, 0.5, 1.0, 360.0}, {0.25, 0.75, 0.6, 90.0}}},
          // Turns of up to 2e5 radians and beyond: past the vector sine's range.
          {67, 33, {{0.5, 0.5, 1.0, 1e7}}},
          {33, 17, {{0.5, 0.5, 1.0, 1e300}}},
          // The benchmark's frames.
          {1920, 1080, {swirl_at_strength(0.5), swirl_at_strength(1.0)}}}},
        {&kVignetteEffect,
         {FieldDraw{{{-0.3, 1.3}}}, FieldDraw{{{-0.3, 1.3}}}, FieldDraw{{{0.0, 1.2}}}, FieldDraw{{{0.0, 1.2}}}},
         {vignette_at_strength(0.5), vignette_at_strength(0.0), vignette_at_strength(1.0), vignette_at_strength(0.25),
          vignette_at_strength(0.9), {0.1, 0.9, 0.05, 0.3}, {-1, 2, 0.2, 0.6}, {0.5, 0.5, 0.6, 0.2},
          {0.5, 0.5, 0.3, 0.3}, {0.5, 0.5, -0.2, 0.4}, {0.5, 0.5, kNaN, 0.5}, {0.5, 0.5, 0.2, kInf},
          {kNaN, 0.5, 0.1, 0.5}, {0.5, 0.5, 0.0, 1e-300}},
         {vignette_at_strength(0.5), {0.5, 0.5, 0.01, 0.02}}},
        {&kEmbossEffect,
         {FieldDraw{{{0.0, 1.0}, {-3.0, 4.0}}}},
         {{0.5}, {0.0}, {0.0001}, {0.25}, {1.0}, {0.3333}, {-0.7}, {2.5}, {1e16}, {3e17}, {1e300}, {kInf}, {-kInf},
          {kNaN},
          // Around the largest amount whose sums the vector path takes unheld.
          {1e5}, {-1e5}, {100001.0}, {-3e6},
          // Amounts m / 2^k, whose sums the vector path takes in 16-bit integers,
          // up to the largest multiplier that fits (16 = 32 / 2) and just past it.
          {16.0}, {-16.0}, {16.5}, {15.5}, {0.9375}, {7.0 / 4096}, {-0.5}},
         {{0.5}, {1.0}},
         // An edge across all six outer taps in many sums, where the 16-bit
         // integer rows of the largest multipliers have no headroom left; one
         // past them the doubles serve.
         {{40, 7, {{16.0}, {-16.0}, {16.5}, {0.5}}, true, true},
          {67, 7, {{16.0}, {-16.0}, {16.5}, {0.5}}, true, true},
          {300, 7, {{16.0}, {-16.0}, {16.5}, {0.5}}, true, true},
          // Words: the largest multipliers whose sums fit 16-bit lanes at 10
          // bits (8 = 4 * 2) and at 12 bits (2 = 1 * 2), and one past each.
          {67, 7, {{4.0}, {-4.0}, {4.5}, {1.0}, {-1.0}, {1.5}}, true, true}},
         // The vector rows convert their source bytes in chunks of 256; widths
         // whose interior bytes ((width - 2) * bytes per sample, luma and chroma)
         // fill whole chunks or leave a last chunk shorter than sixteen, exactly
         // sixteen or more.
         {69, 87, 88, 93, 130, 258, 259, 270, 274, 514, 525, 1030}},
        {&kSketchEffect,
         {FieldDraw{{{0.0, 1.0}, {-6.0, 7.0}}}},
         {{0.5}, {0.0}, {1.0}, {0.0001}, {0.25}, {0.3}, {-4.0}, {9.0}, {1e300}, {kInf}, {kNaN}},
         {{0.5}, {1.0}},
         // Bands of more than kSketchTablePixels pixels take the blend table on
         // the fast levels, and with a weight 1 - s in 0..1 an integer form of
         // the blend where one reproduces the table (strength 0.336 has none: the
         // table serves; 0.5, 0.25 and 0.875 have one of 7 bits). Narrow frames
         // stay on the rows' plain columns. Whole bands of exactly the table's
         // threshold and one row more.
         {{641, 120, kSketchTableBlocks, false},
          {300, 230, kSketchTableBlocks, false},
          {17, 4000, kSketchTableBlocks, false},
          {3, 22000, kSketchTableBlocks, false},
          {256, static_cast<int>(kSketchTablePixels / 256), kSketchTableBlocks},
          {256, static_cast<int>(kSketchTablePixels / 256) + 1, kSketchTableBlocks}}},
        {&kComicbookEffect, {}, {}, {}},
        {&kPinchEffect,
         {kCentre, kCentre, kRadius, FieldDraw{{{-0.5, 3.0}}, {0.0, 0.00001}}},
         {{0.5, 0.5, 1.0, 0.5}, {0.5, 0.5, 1.0, 1.0}, {0.3, 0.6, 0.00001, 0.5}, {0.5, 0.5, 1.0, -0.4}},
         {{0.5, 0.5, 1.0, 0.5}, {1.2, -0.2, 0.8, 2.0}},
         {{1920, 1080, {{0.5, 0.5, 1.0, 0.5}}}}},
        {&kBulgeEffect,
         {kCentre, kCentre, kRadius, FieldDraw{{{-0.5, 3.0}}, {0.0, 0.00001}}},
         {{0.5, 0.5, 0.25, 0.5}, {0.5, 0.5, 0.25, 1.0}, {0.5, 0.5, 1.5, 2.5}, {0.1, 0.1, 0.00001, 0.5}},
         {{0.5, 0.5, 0.25, 0.5}, {0.0, 1.0, 1.0, 1.0}},
         {{1920, 1080, {{0.5, 0.5, 0.25, 0.5}}}}},
        {&kStretchEffect, {}, {}, {}},
        // Zoom Blur: the default centre at small and large amounts (the windowed
        // taps), centres on and outside the frame's edges, amounts whose taps
        // leave the frame, non-finite fields.
        {&kZoomBlurEffect,
         {FieldDraw{{{-0.5, 1.5}}, {0.0, 0.5, 1.0}}, FieldDraw{{{-0.5, 1.5}}, {0.0, 0.5, 1.0}},
          FieldDraw{{{0.00001, 8.0}}, {0.00001, 100.0}}},
         {{0.5, 0.5, 2}, {0.5, 0.5, 4}, {0.5, 0.5, 0.0004}, {0, 0, 1}, {1, 1, 3}, {0.25, 0.8, 2.5}, {-3, 5, 2},
          {0.5, 0.5, 100}, {0.5, 0.5, 1e9}, {kNaN, 0.5, 2}, {0.5, kInf, 2}, {0.5, 0.5, kInf}, {0.3, 0.6, 0.00001},
          {0.5, 0.5, 0.0}},
         {{0.5, 0.5, 2}, {0.5, 0.5, 40}, {0, 1, 4}, {1.5, -0.5, 3}},
         {{1920, 1080, {{0.5, 0.5, 2}}}, {3840, 3, {{0.5, 0.5, 2}, {0.1, 0.5, 7}}}}},
        // Motion Blur: angle 0 with whole and fractional amounts (runs of columns
        // read as contiguous vectors), angles whose sine or cosine is a hair off
        // zero, steep and slanted lines, amounts whose taps leave the frame.
        {&kMotionBlurEffect,
         {FieldDraw{{{0.0, 8.0}}, {1, 2, 3, 4, 5, 6, 7, 8}}, FieldDraw{{{-400.0, 400.0}}, {0.0, 0.0, 90.0, 180.0}}},
         {{2, 0}, {4, 0}, {1, 0}, {0.3, 0}, {0.00001, 0}, {2.5, 0}, {0.75, 0}, {2, 90}, {2, 180}, {2, 360}, {3, 45},
          {2, -30}, {1.7, 270}, {4, 89.5}, {40, 0}, {9, 10}, {1e6, 10}, {2, 1e300}, {kInf, 0}, {2, kNaN}, {0, 0}},
         {{2, 0}, {4, 90}, {1.3, 33}, {40, 0}, {3, 200}},
         {{1920, 1080, {{2, 0}}}, {3840, 3, {{2, 0}, {2.5, 1}}}}},
    };
    for (const EffectDescriptor* e : catalogue()) {
      if (std::none_of(listed.begin(), listed.end(), [&](const EffectRow& r) { return r.effect == e; }))
        listed.push_back(derived_row(*e));
    }
    return listed;
  }();
  return table;
}

// A block in storage aligned for any field; null for the effects without one.
class Block {
 public:
  Block() = default;
  Block(const EffectDescriptor& e, const Fields& values) : used_(e.make_block != nullptr) {
    for (int f = 0; f < e.field_count && f < static_cast<int>(values.size()); ++f)
      write_field(e.fields[f], bytes_, values[f]);
  }
  const void* get() const { return used_ ? bytes_ : nullptr; }
  std::string describe(const EffectDescriptor& e) const {
    if (!used_) return "no block";
    std::string s;
    for (int f = 0; f < e.field_count; ++f)
      s += std::string(f ? " " : "") + e.fields[f].name + "=" + std::to_string(read_field(e.fields[f], bytes_));
    return s;
  }

 private:
  bool used_ = false;
  alignas(8) std::uint8_t bytes_[kMaxBlockSize] = {};
};

double uniform(std::mt19937& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

// Half the time the block maker's at a random strength 0..10000, otherwise
// every field from the row's draws.
Block random_block(const EffectRow& row, std::mt19937& rng) {
  const EffectDescriptor& e = *row.effect;
  if (e.make_block == nullptr) return Block();
  Fields values(e.field_count);
  if (rng() % 2 == 0) {
    int size = 0;
    void* made = e.make_block(static_cast<double>(rng() % 10001) / 10000, &size);
    if (made != nullptr) {
      for (int f = 0; f < e.field_count; ++f) values[f] = read_field(e.fields[f], made);
      std::free(made);
      return Block(e, values);
    }
  }
  for (int f = 0; f < e.field_count; ++f) {
    const FieldDraw& d = row.draws[f];
    if (!d.picks.empty() && rng() % 3 == 0) {
      values[f] = d.picks[rng() % d.picks.size()];
    } else {
      const auto& [lo, hi] = d.ranges[rng() % d.ranges.size()];
      values[f] = uniform(rng, lo, hi);
    }
  }
  return Block(e, values);
}

std::vector<Block> blocks_of(const EffectRow& row, const std::vector<Fields>& list) {
  std::vector<Block> blocks;
  for (const Fields& f : list) blocks.emplace_back(*row.effect, f);
  if (blocks.empty()) blocks.emplace_back();  // the effects without a block: the null block
  return blocks;
}

// One call: sizes, line-size padding of both frames, orientation, band, rules.
struct Shape {
  int format = 0;
  int width = 1, height = 1;
  std::array<int, 4> src_extra{}, dst_extra{};
  bool src_bottom_up = false, dst_bottom_up = false;
  int first_row = 0, row_count = 1;
  bool whole_frame = false;

  std::string name() const {
    return format_name(format) + " " + std::to_string(width) + "x" + std::to_string(height) + " band " +
           std::to_string(first_row) + "+" + std::to_string(row_count) + (whole_frame ? " of the whole frame" : "") +
           " extra " + std::to_string(src_extra[0]) + "/" + std::to_string(dst_extra[0]) +
           (src_bottom_up ? " src-up" : "") + (dst_bottom_up ? " dst-up" : "");
  }
};

// A shape with random padding and orientation, and a band that is the whole
// frame, lies inside it, or reaches past its top or bottom.
Shape random_shape(std::mt19937& rng, int format, int width, int height, bool whole_frame) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Shape s;
  s.format = format;
  s.width = width;
  s.height = height;
  s.whole_frame = whole_frame;
  for (int p = 0; p < 4; ++p) {
    s.src_extra[p] = pick(0, 3) == 0 ? 0 : pick(1, 40);
    s.dst_extra[p] = pick(0, 3) == 0 ? 0 : pick(1, 40);
  }
  s.src_bottom_up = pick(0, 4) == 0;
  s.dst_bottom_up = pick(0, 4) == 0;
  switch (pick(0, 3)) {
    case 0:
      s.first_row = 0;
      s.row_count = height;
      break;
    case 3:
      s.first_row = pick(-1, height);
      s.row_count = pick(0, height + 1);
      break;
    default:
      s.first_row = pick(0, height - 1);
      s.row_count = pick(1, height - s.first_row);
  }
  return s;
}

void run(const EffectDescriptor& e, CpuLevel level, TestFrame& dst, const AVFrame* src, const Block& block,
         const Shape& s, std::uint64_t seed) {
  // Seeded: "Ground Glass" repeatable; the other routines ignore it.
  e.routine(band_call(dst.get(), src, block.get(), s.first_row, s.row_count, s.whole_frame, level, true, seed));
}

// The rows of plane p a call may write: the band cut to the frame, its chroma
// rows as the call's rules place them (a band of the whole frame writes the
// chroma rows of its even rows).
RowRange written_rows(const TestFrame& f, int p, const Shape& s) {
  if (!s.whole_frame || (p != 1 && p != 2) || f.plane_rows(p) == f.height())
    return band_rows(f, p, s.first_row, s.row_count);
  const RowRange luma = band_rows(f, 0, s.first_row, s.row_count);
  if (luma.end <= luma.first) return {};
  return {(luma.first + 1) >> 1, std::min((luma.end + 1) >> 1, f.plane_rows(p))};
}

// Every byte outside the rows a call may write is untouched, padding included
// (whole rows of the shorter line size may change where the call gave the
// pass-through copy, and in the alpha plane, copied as whole rows); guards hold.
::testing::AssertionResult only_rows_written(const TestFrame& before, const TestFrame& after, const Shape& s,
                                             bool copied) {
  if (!after.guards_intact()) return ::testing::AssertionFailure() << "a guard zone around a plane was written";
  for (int p = 0; p < after.planes(); ++p) {
    const RowRange rows = written_rows(after, p, s);
    const int full = std::abs(after.linesize(p));
    const bool whole_rows = copied || p == 3;
    const int allowed = whole_rows ? std::min(full, std::abs(before.linesize(p))) : after.picture_bytes(p);
    for (int y = 0; y < after.plane_rows(p); ++y) {
      const int from = y >= rows.first && y < rows.end ? allowed : 0;
      for (int x = from; x < full; ++x)
        if (before.row(p, y)[x] != after.row(p, y)[x])
          return ::testing::AssertionFailure() << "plane " << p << " row " << y << " byte " << x
                                               << " outside the rows written changed";
    }
  }
  return ::testing::AssertionSuccess();
}

void hold_most_words(TestFrame& f, std::uint32_t seed);

// The effect at `level` and at kScalar from the same destination: every byte
// equal, nothing outside the band's rows written.
// With held_words the source's words are mostly held to the depth
// (hold_most_words).
::testing::AssertionResult agrees_with_scalar(const EffectDescriptor& e, CpuLevel level, const Shape& s,
                                              const Block& block, std::uint32_t seed, bool hard_edges = false,
                                              bool held_words = false) {
  TestFrame src(s.format, s.width, s.height, s.src_extra, s.src_bottom_up);
  src.fill_random(seed);
  if (held_words) hold_most_words(src, seed);
  if (hard_edges)
    for (int p = 0; p < src.planes(); ++p)
      for (int y = 0; y < src.plane_rows(p); ++y)
        for (int i = 0; i < src.picture_bytes(p); ++i) src.row(p, y)[i] = (src.row(p, y)[i] & 1) ? 255 : 0;
  TestFrame before(s.format, s.width, s.height, s.dst_extra, s.dst_bottom_up);
  before.fill_random(seed ^ 0x9E3779B9u);
  TestFrame plain = before, fast = before, copy = before;
  run(e, CpuLevel::kScalar, plain, src.get(), block, s, seed);
  run(e, level, fast, src.get(), block, s, seed);
  auto context = [&] {
    return std::string(e.name) + " " + cpu_level_name(level) + " vs scalar, " + s.name() + ", " + block.describe(e);
  };
  if (auto same = frames_identical(plain, fast); !same)
    return ::testing::AssertionFailure() << context() << ": " << same.message();
  pass_through_copy(copy.get(), src.get(), s.first_row, s.row_count, s.whole_frame);
  if (auto kept = only_rows_written(before, fast, s, frames_identical(plain, copy)); !kept)
    return ::testing::AssertionFailure() << context() << ": " << kept.message();
  return ::testing::AssertionSuccess();
}

// Widths 1..67 (every remainder of the vector widths and groups) and a few
// large ones, around the per-call column tables' chunks (2048 columns in
// the line kernel and the warps).
std::vector<int> sweep_widths() {
  std::vector<int> widths;
  for (int w = 1; w <= 67; ++w) widths.push_back(w);
  for (int w : {127, 256, 257, 300, 513, 1023, 1024, 1025, 1920, 2047, 2049, 2053, 4099}) widths.push_back(w);
  return widths;
}

// The layouts an effect's routine takes as they are: the direct ones, and
// the packed ones whose samples it reads in place (sample views).
std::vector<int> routine_layouts(const EffectDescriptor& e) {
  std::vector<int> out = kDirectLayouts;
  for (int i = 0; i < kLayoutCount; ++i) {
    const Layout& l = all_layouts()[i];
    if (!l.direct() && e.renders_in_place(l.code)) out.push_back(l.code);
  }
  return out;
}

class Equivalence : public ::testing::TestWithParam<int> {
 protected:
  const EffectRow& row() const { return rows()[GetParam()]; }
  const EffectDescriptor& effect() const { return *row().effect; }
  std::vector<int> layouts() const { return routine_layouts(effect()); }
  std::uint32_t seed(std::uint32_t salt) const { return 20240600u + 977u * GetParam() + salt; }
};

// Every level, every format code, every sweep width with a random height and
// band, both rules: one of the fixed blocks (cycling) and one random block each.
// Then every fixed block in every format at a few widths wide enough for the vectors.
TEST_P(Equivalence, RandomFramesEveryWidthEveryFormat) {
  std::mt19937 rng(seed(1));
  const std::vector<Block> fixed = blocks_of(row(), row().fixed);
  std::size_t k = 0;
  for (CpuLevel level : available_cpu_levels()) {
    for (bool whole_frame : {false, true}) {
      for (int format : layouts()) {
        for (int width : sweep_widths()) {
          const int height = std::uniform_int_distribution<int>(1, width > 1023 ? 6 : width > 67 ? 12 : 40)(rng);
          for (const Block& block : {fixed[k++ % fixed.size()], random_block(row(), rng)}) {
            const Shape s = random_shape(rng, format, width, height, whole_frame);
            ASSERT_TRUE(agrees_with_scalar(effect(), level, s, block, static_cast<std::uint32_t>(rng())));
          }
        }
        for (const Block& block : fixed) {
          for (int width : {33, 67, 257}) {
            const Shape s = random_shape(rng, format, width, 6, whole_frame);
            ASSERT_TRUE(agrees_with_scalar(effect(), level, s, block, static_cast<std::uint32_t>(rng())));
          }
        }
      }
    }
  }
}

// The layouts of 16-bit words the routines take themselves.
std::vector<int> direct_word_layouts() {
  std::vector<int> codes;
  for (int i = 0; i < kDeepLayoutCount; ++i)
    if (deep_layouts()[i].work == deep_layouts()[i].code) codes.push_back(deep_layouts()[i].code);
  return codes;
}

// Widths around the vector paths' groups and steps (4 pixels, 16 words, 32
// bytes) and the warps' 2048-column step table.
constexpr int kWordWidths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 67, 259, 2049};

// A frame of words: random words, seven in eight held to the depth (the rest
// keep their high bits), line sizes even (odd ones are refused).
Shape word_shape(std::mt19937& rng, int format, int width, int height, bool whole_frame) {
  Shape s = random_shape(rng, format, width, height, whole_frame);
  for (int p = 0; p < 4; ++p) {
    s.src_extra[p] &= ~1;
    s.dst_extra[p] &= ~1;
  }
  return s;
}

void hold_most_words(TestFrame& f, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const int max = layout_of(f.get()->format).max_value();
  for (int p = 0; p < f.planes(); ++p)
    for (int y = 0; y < f.plane_rows(p); ++y)
      for (int i = 0; i + 1 < std::abs(f.linesize(p)); i += 2) {
        std::uint16_t w;
        std::memcpy(&w, f.row(p, y) + i, 2);
        if (rng() % 8 != 0) w = static_cast<std::uint16_t>(w & max);
        std::memcpy(f.row(p, y) + i, &w, 2);
      }
}

// Every fast level against kScalar in every layout of words, at the widths
// above with a random height and band, both rules: a fixed block (cycling)
// and a random one each. Light runs take a rotating share of the layouts.
TEST_P(Equivalence, WordLayoutsAgreeWithScalar) {
  std::mt19937 rng(seed(4));
  const std::vector<Block> fixed = blocks_of(row(), row().fixed);
  const std::vector<int> layouts = direct_word_layouts();
  std::size_t k = 0;
  for (CpuLevel level : available_cpu_levels()) {
    if (level == CpuLevel::kScalar) continue;
    for (bool whole_frame : {false, true}) {
      for (std::size_t f = 0; f < layouts.size(); ++f) {
        if (!runs_in_share(static_cast<int>(f), 4, GetParam())) continue;
        for (int width : kWordWidths) {
          const int height = std::uniform_int_distribution<int>(1, width > 1000 ? 4 : 9)(rng);
          for (const Block& block : {fixed[k++ % fixed.size()], random_block(row(), rng)}) {
            const Shape s = word_shape(rng, layouts[f], width, height, whole_frame);
            ASSERT_TRUE(agrees_with_scalar(effect(), level, s, block, static_cast<std::uint32_t>(rng()), false, true));
          }
        }
      }
    }
  }
}

// The row's own sizes and widths: where its fast paths change course, and the
// benchmark's frames; the sizes that are not a benchmark's in the layouts of
// words too. The fast levels only: kScalar against itself proves nothing new
// there.
TEST_P(Equivalence, SizesWhereTheFastPathsChangeCourse) {
  std::mt19937 rng(seed(2));
  int n = 0;
  for (CpuLevel level : available_cpu_levels()) {
    if (level == CpuLevel::kScalar) continue;
    int large = 0;
    for (const SizedCase& c : row().sizes) {
      const std::vector<Block> blocks = blocks_of(row(), c.blocks.empty() ? row().fixed : c.blocks);
      // Frames of a benchmark's size take minutes in instrumented runs: there
      // each runs in a rotating quarter of the layouts.
      const bool is_large = static_cast<long long>(c.width) * c.height > (1 << 16);
      const int turn = is_large ? large++ : 0;
      // Frames of words at the sizes that are not a benchmark's (light runs: a
      // rotating share of their layouts).
      std::vector<int> formats = layouts();
      const std::vector<int> words = direct_word_layouts();
      for (std::size_t w = 0; w < words.size() && !is_large; ++w)
        if (runs_in_share(static_cast<int>(w), 4, GetParam())) formats.push_back(words[w]);
      for (std::size_t f = 0; f < formats.size(); ++f) {
        const int format = formats[f];
        if (is_large && !runs_in_share(static_cast<int>(f), 4, turn)) continue;
        std::vector<Block> these = blocks;
        these.push_back(random_block(row(), rng));
        for (const Block& block : these) {
          Shape s = layout_of(format).deep() ? word_shape(rng, format, c.width, c.height, ++n % 2 == 0)
                                             : random_shape(rng, format, c.width, c.height, ++n % 2 == 0);
          if (c.whole_band) {
            s.first_row = 0;
            s.row_count = c.height;
          } else if (rng() % 2 == 0) {
            s.first_row = 1;
            s.row_count = c.height - 2;
          }
          EXPECT_TRUE(agrees_with_scalar(effect(), level, s, block, static_cast<std::uint32_t>(rng()), c.hard_edges,
                                         layout_of(format).deep()));
        }
      }
    }
    for (int width : row().extra_widths) {
      for (int format : layouts()) {
        for (const Block& block : {Block(effect(), row().fixed.at(0)), random_block(row(), rng)}) {
          const Shape s = random_shape(rng, format, width, 5, ++n % 2 == 0);
          EXPECT_TRUE(agrees_with_scalar(effect(), level, s, block, static_cast<std::uint32_t>(rng())));
        }
      }
    }
  }
}

// A source frame whose planes sit against inaccessible pages: every plane's
// first byte follows a PROT_NONE page and its last byte precedes another one,
// with line sizes exactly the picture bytes. A read outside the planes faults.
class FencedFrame {
 public:
  FencedFrame(int format, int width, int height, std::uint32_t seed) : shape_(format, width, height) {
    shape_.fill_random(seed);
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    frame_ = *shape_.get();
    for (int p = 0; p < shape_.planes(); ++p) {
      const std::size_t bytes = static_cast<std::size_t>(shape_.picture_bytes(p)) * shape_.plane_rows(p);
      const std::size_t pages = (bytes + page_ - 1) / page_;
      const std::size_t total = (pages + 2) * page_;
      void* map = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (map == MAP_FAILED) continue;
      auto* base = static_cast<std::uint8_t*>(map);
      mprotect(base, page_, PROT_NONE);
      mprotect(base + (pages + 1) * page_, page_, PROT_NONE);
      maps_[p] = {base, total};
      // First the plane ends at the last readable byte; start_fenced() then
      // moves it to begin at the first one.
      std::uint8_t* plane = base + (pages + 1) * page_ - bytes;
      for (int y = 0; y < shape_.plane_rows(p); ++y)
        std::memcpy(plane + static_cast<std::size_t>(y) * shape_.picture_bytes(p), shape_.row(p, y),
                    shape_.picture_bytes(p));
      frame_.data[p] = plane;
      frame_.linesize[p] = shape_.picture_bytes(p);
    }
  }
  ~FencedFrame() {
    for (auto& m : maps_)
      if (m.first != nullptr) munmap(m.first, m.second);
  }
  FencedFrame(const FencedFrame&) = delete;
  FencedFrame& operator=(const FencedFrame&) = delete;

  // The same planes moved to start right after the first fence.
  void start_fenced() {
    for (int p = 0; p < shape_.planes(); ++p) {
      if (maps_[p].first == nullptr) continue;
      const std::size_t bytes = static_cast<std::size_t>(shape_.picture_bytes(p)) * shape_.plane_rows(p);
      std::uint8_t* plane = maps_[p].first + page_;
      std::memmove(plane, frame_.data[p], bytes);
      frame_.data[p] = plane;
    }
  }

  const AVFrame* get() const { return &frame_; }

 private:
  TestFrame shape_;
  std::size_t page_ = 0;
  std::array<std::pair<std::uint8_t*, std::size_t>, 4> maps_{};
  AVFrame frame_{};
};

// Every level reads only inside the fenced source planes (a stray read
// faults) and agrees with kScalar over the whole frame, with either rule, in
// the layouts of bytes and of words (light runs: a rotating share of those).
TEST_P(Equivalence, ReadsStayInsideFencedPlanes) {
  const std::vector<Block> blocks = blocks_of(row(), row().fenced);
  std::vector<int> formats = layouts();
  const std::vector<int> words = direct_word_layouts();
  for (std::size_t f = 0; f < words.size(); ++f)
    if (runs_in_share(static_cast<int>(f), 4, GetParam())) formats.push_back(words[f]);
  for (CpuLevel level : available_cpu_levels()) {
    for (int format : formats) {
      for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 16, 17, 18, 19, 31, 33, 67, 259, 300}) {
        for (int height : {4, 5}) {
          for (const Block& block : blocks) {
            FencedFrame src(format, width, height, seed(3) + width);
            for (int pass = 0; pass < 2; ++pass) {
              if (pass == 1) src.start_fenced();
              const Shape s{format, width, height, {}, {}, false, false, 0, height, height == 5};
              TestFrame plain(format, width, height), fast(format, width, height);
              run(effect(), CpuLevel::kScalar, plain, src.get(), block, s, 5);
              run(effect(), level, fast, src.get(), block, s, 5);
              ASSERT_TRUE(frames_identical(plain, fast))
                  << effect().name << " " << cpu_level_name(level) << " fenced " << s.name()
                  << (pass ? " start" : " end") << ", " << block.describe(effect());
            }
          }
        }
      }
    }
  }
}

// The pass-through copy of words at every level gives the plain level's
// bytes, padding included, for every layout of words (held and hostile words,
// widths around the vector step, unequal and bottom-up line sizes, bands).
TEST(PassThroughWords, EveryLevelCopiesAsThePlainOne) {
  std::mt19937 rng(31);
  for (CpuLevel level : available_cpu_levels()) {
    for (int format : direct_word_layouts()) {
      for (int width : kWordWidths) {
        for (bool whole_frame : {false, true}) {
          const Shape s = word_shape(rng, format, width, std::uniform_int_distribution<int>(1, 7)(rng), whole_frame);
          TestFrame src(format, s.width, s.height, s.src_extra, s.src_bottom_up);
          src.fill_random(static_cast<std::uint32_t>(rng()));
          hold_most_words(src, static_cast<std::uint32_t>(rng()));
          TestFrame plain(format, s.width, s.height, s.dst_extra, s.dst_bottom_up);
          plain.fill_random(static_cast<std::uint32_t>(rng()));
          TestFrame fast = plain;
          pass_through_copy_at(CpuLevel::kScalar, plain.get(), src.get(), s.first_row, s.row_count, whole_frame);
          pass_through_copy_at(level, fast.get(), src.get(), s.first_row, s.row_count, whole_frame);
          ASSERT_TRUE(frames_identical(plain, fast)) << cpu_level_name(level) << " " << s.name();
        }
      }
    }
  }
}

std::string row_label(const ::testing::TestParamInfo<int>& info) {
  std::string name = rows()[info.param].effect->name;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, Equivalence, ::testing::Range(0, static_cast<int>(rows().size())), row_label);

// The table has one row per effect of the catalogue, each with a draw per field
// and fixed blocks for the effects with a block: an effect the table does not
// list gets a row derived from its fields.
TEST(EquivalenceTable, OneRowPerCatalogueEffect) {
  for (const EffectDescriptor* e : catalogue()) {
    const auto found = std::count_if(rows().begin(), rows().end(), [&](const EffectRow& r) { return r.effect == e; });
    EXPECT_EQ(found, 1) << e->name;
  }
  EXPECT_EQ(rows().size(), catalogue().size());
  for (const EffectRow& r : rows()) {
    EXPECT_EQ(static_cast<int>(r.draws.size()), r.effect->make_block ? r.effect->field_count : 0) << r.effect->name;
    EXPECT_EQ(r.fixed.empty(), r.effect->make_block == nullptr) << r.effect->name;
    for (const Fields& f : r.fixed) EXPECT_EQ(static_cast<int>(f.size()), r.effect->field_count) << r.effect->name;
  }
}

// "Sketch": the vector luma takes (v * w) >> 10 as the high half of
// (v << 6) * w in 16 bits; every entry of the three tables agrees.
TEST(SketchTables, VectorLumaFormulaMatchesEveryTableEntry) {
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(kLumaTables.red[v], ((v << 6) * 306) >> 16) << v;
    EXPECT_EQ(kLumaTables.green[v], ((v << 6) * 601) >> 16) << v;
    EXPECT_EQ(kLumaTables.blue[v], ((v << 6) * 117) >> 16) << v;
  }
}

// "Sketch": the blend table of every level holds the plain blend in every
// entry, for every fixed amount of its row (hostile ones included) and random ones.
TEST(SketchTables, BlendTableOfEveryLevelMatchesThePlainOne) {
  const auto sketch = std::find_if(rows().begin(), rows().end(), [](const EffectRow& r) {
    return r.effect == &kSketchEffect;
  });
  ASSERT_NE(sketch, rows().end());
  std::mt19937 rng(77);
  std::vector<double> amounts;
  for (const Fields& f : sketch->fixed) amounts.push_back(f[0]);
  for (int i = 0; i < 20; ++i) amounts.push_back(uniform(rng, -6.0, 7.0));
  std::vector<std::uint8_t> plain(kSketchBlendTableBytes), fast(kSketchBlendTableBytes);
  for (CpuLevel level : available_cpu_levels())
    for (double amount : amounts) {
      const double weight = 1.0 - amount;
      build_sketch_blend_table(CpuLevel::kScalar, weight, plain.data());
      fast.assign(fast.size(), 0xA5);
      build_sketch_blend_table(level, weight, fast.data());
      EXPECT_EQ(plain, fast) << cpu_level_name(level) << " amount " << amount;
    }
}

// "Sketch": an integer form found from the products alone gives every entry
// of the plain table, for weights with a 7-bit form, with only a 22-bit one,
// without one, near the products' integer steps, and hostile ones.
TEST(SketchTables, FormFromProductsGivesEveryTableEntry) {
  std::mt19937 rng(78);
  std::vector<double> weights = {0.5, 0.25, 0.875, 0.664, 0.7, 0.0, 1.0, 0.1, 1.0 / 3, 2.0 / 3, 0.9999999,
                                 1e-12, 1.0 - 1e-12, std::nextafter(1.0, 0.0), 5.0, -4.0, kNaN};
  for (int i = 0; i < 40; ++i) weights.push_back(uniform(rng, 0.0, 1.0));
  for (int i = 1; i < 128; i += 9) weights.push_back(i / 128.0);
  std::vector<std::uint8_t> table(kSketchBlendTableBytes);

  for (double weight : weights) {
    sketch::LinearBlend form;
    if (!sketch::find_linear_from_products(sketch::BlendProducts(weight), weight, form)) continue;
    if (form.shift == sketch::kShortShift) {
      EXPECT_TRUE(form.k >= 1 && form.k <= 127 && form.c >= 0 && form.c <= 127) << weight;
    }
    build_sketch_blend_table(CpuLevel::kScalar, weight, table.data());
    int wrong = 0;
    for (int m = 0; m < 256; ++m)
      for (int p = 0; p < 256; ++p) {
        const std::int64_t v = (static_cast<std::int64_t>(form.k) * p + static_cast<std::int64_t>(form.j) * m + form.c) >>
                               form.shift;
        wrong += v != table[m * 256 + p];
      }
    EXPECT_EQ(wrong, 0) << "weight " << weight << " k " << form.k << " shift " << form.shift;
  }
  // The benchmark's weight and the 7-bit ones among them have a form.
  for (double weight : {0.5, 0.25, 0.875}) {
    sketch::LinearBlend form;
    EXPECT_TRUE(sketch::find_linear_from_products(sketch::BlendProducts(weight), weight, form)) << weight;
    EXPECT_EQ(form.shift, sketch::kShortShift) << weight;
  }
}

// "Sketch": the word blend of every level against the plain one for every
// line value and sample at 10 bits (and random ones at 16), for weights of few
// binary places (the integer shift), others in 0..1 and hostile ones; 3- and
// 4-sample pixels, words above the depth among the samples.
template <class D>
void expect_word_blends_agree(std::mt19937& rng, bool every) {
  using S = typename D::Sample;
  const int values = D::kMax + 1;
  const int width = every ? values : 4099;
  const double weights[] = {0.5, 0.25, 1.0, 0.0, -0.0, 0x1p-14, 1.0 - 0x1p-14, 0x1p-20,
                            1.0 / 3, std::nextafter(1.0, 0.0), 5.0, -4.0, kInf, kNaN};
  std::vector<S> in(4 * static_cast<std::size_t>(width)), m(width), plain(in.size()), fast(in.size());
  for (CpuLevel level : available_cpu_levels()) {
    if (level == CpuLevel::kScalar) continue;
    const sketch::WordRowsOf<D> fast_rows = sketch::sketch_word_rows<D>(level);
    const sketch::WordRowsOf<D> plain_rows = sketch::sketch_word_rows<D>(CpuLevel::kScalar);
    for (int samples : {3, 4})
      for (std::size_t i = 0; i < std::size(weights); ++i) {
        // Light runs: a rotating share of the weights.
        if (!runs_in_share(static_cast<int>(i), 4, samples)) continue;
        const double weight = weights[i];
        for (int row = 0; row < (every ? values : 16); ++row) {
          for (int x = 0; x < width; ++x) {
            m[x] = static_cast<S>(every ? row : rng() % values);
            for (int k = 0; k < samples; ++k)
              in[samples * x + k] = static_cast<S>(every && k == 0 ? x : (rng() % 9 == 0 ? rng() : rng() % values));
          }
          std::fill(plain.begin(), plain.end(), S{0x5a5a});
          std::fill(fast.begin(), fast.end(), S{0x5a5a});
          plain_rows.blend[samples - 3](plain.data(), in.data(), m.data(), width, weight);
          fast_rows.blend[samples - 3](fast.data(), in.data(), m.data(), width, weight);
          ASSERT_EQ(plain, fast) << cpu_level_name(level) << " depth " << D::kBits << " samples " << samples
                                 << " weight " << weight << " row " << row;
        }
      }
  }
}

TEST(SketchWords, BlendOfEveryLevelMatchesThePlainOne) {
  std::mt19937 rng(80);
  expect_word_blends_agree<Words10>(rng, true);
  expect_word_blends_agree<Words12>(rng, false);
  expect_word_blends_agree<Words16>(rng, false);
}

}  // namespace
}  // namespace bandfx::test
