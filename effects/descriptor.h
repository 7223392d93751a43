// SPDX-License-Identifier: MIT
// The effect descriptor: the one place an effect is defined. Each effect file
// ends with one constant descriptor (its catalogue name, negotiation rule,
// routine, block maker and user-facing fields); the catalogue in interface/ is a
// list of pointers to them, and every host, generated description and test
// reads them instead of repeating an effect's fields.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

#include "frame/pixel_format.h"
#include "runtime/cpu.h"

namespace bandfx {

// How filter_check_format answers an offered pixel-format code.
enum class Negotiation {
  kThreeFormats,  // BGRA, YUV420P or RGB24 as offered; anything else BGRA
  kTwoFormats,    // BGRA or YUV420P as offered; anything else (RGB24 too) BGRA
  kPlanarOnly,    // always YUV420P
};

// The format an effect with `rule` works in when the host offers `offered`.
int negotiate(Negotiation rule, int offered);

// One routine call: the rows it writes and how their edges are placed.
struct BandCall {
  AVFrame* dst = nullptr;
  const AVFrame* src = nullptr;
  const void* block = nullptr;
  int first_row = 0;  // rows first_row .. first_row + row_count - 1 are written
  int row_count = 0;
  // False: the band is its own frame as far as the rules go (running positions
  // start at first_row, the band's first row is its own row above, and so on):
  // what filter_video_frame does. True: the rows get exactly the bytes one call
  // over the whole frame gives them, whatever the split.
  bool whole_frame = false;
  CpuLevel level = CpuLevel::kScalar;
  // "Ground Glass" only: when set, the grain is a function of the seed and the
  // sample's position, the same for every split and thread; otherwise the
  // calling thread's generator draws it.
  bool seeded = false;
  std::uint64_t seed = 0;
};

// A call for rows first_row .. first_row + row_count - 1, on their own or as
// part of the whole frame.
inline BandCall band_call(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
                          bool whole_frame, CpuLevel level, bool seeded = false, std::uint64_t seed = 0) {
  BandCall call;
  call.dst = dst;
  call.src = src;
  call.block = block;
  call.first_row = first_row;
  call.row_count = row_count;
  call.whole_frame = whole_frame;
  call.level = level;
  call.seeded = seeded;
  call.seed = seed;
  return call;
}

inline BandCall whole_frame_call(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
                                 CpuLevel level, bool seeded, std::uint64_t seed) {
  return band_call(dst, src, block, first_row, row_count, true, level, seeded, seed);
}

using EffectRoutine = void (*)(const BandCall& call);

class SamplePlan;

// The layouts with shared planes a routine takes as sample views.
enum class SampleViews {
  kNone,
  kChromaPairs,  // NV12, NV21
  kPacked422,    // packed 4:2:2 (YUYV422, UYVY422)
  kAll,          // both
};

// Renders a whole-frame band (call.whole_frame is taken as set) as the routine
// does, and writes down in `plan` the place each written sample was copied
// from (effects/sample_plan.h).
using PlanRecorder = void (*)(const BandCall& call, SamplePlan& plan);

// Allocates a block for s = strength / 10000 with the library's heap and
// stores its size; null when the heap refuses (the size is stored all the same).
using BlockMaker = void* (*)(double s, int* size);

enum class FieldType { kInt32, kDouble };

enum class FieldUnit {
  kFraction,  // of the frame's width and height (0 left/top edge, 1 right/bottom)
  kDegrees,
  kPixels,
  kPercent,
  kPlain,     // a plain number
};

// A field value for which the routine gives the pass-through copy instead of
// the effect (comparisons are strict, so NaN holds none of them).
enum class FieldGuard {
  kNone,
  kBelowMinimum,   // below 0.00001
  kRadiusInFrame,  // 0 or less, or at least half the frame's width or height
};

// A block field a user may set. The range is what a user interface offers and
// all our hosts take for a field set on its own, other values refused (frei0r's
// map, for hosts that pass values outside 0..1, extrapolates it); the routine
// takes any value the type holds, and a strength past 0..10000 carries a field
// past its range.
struct EffectField {
  const char* name;         // the block field's name: center_x, angle, ...
  const char* explanation;  // one line, in the user's terms
  std::size_t offset;       // byte offset in the block
  FieldType type;
  FieldUnit unit;
  double min, max;          // the range to offer, in the field's unit
  bool follows_strength;    // the block maker derives it from the strength
  FieldGuard guard = FieldGuard::kNone;
};

// How an effect fills the chroma planes of a planar layout.
enum class ChromaRule {
  kOwnPlane,  // each chroma plane is processed by the effect's chroma rule at that plane's own size
  kFromLuma,  // each chroma sample takes the effect's result for the luma pixel at its top-left
  kNeutral,   // the chroma is set to 128 (grey)
};

// What kind of effect it is, for the hosts that list effects by kind.
enum class EffectKind {
  kNone,     // the pass-throughs: not offered by kind
  kDistort,  // moves samples: warps and scatters
  kBlur,     // averages samples along a path
  kStylize,  // changes the samples' values where they are
};

struct EffectDescriptor {
  const char* name = nullptr;     // catalogue name, matched byte for byte
  const char* summary = nullptr;  // one line: what the user sees
  EffectKind kind = EffectKind::kNone;
  // One line: what the strength sets, with s = strength / 10000 ("angle 360·s").
  const char* strength_text = nullptr;
  Negotiation negotiation = Negotiation::kThreeFormats;
  EffectRoutine routine = nullptr;
  BlockMaker make_block = nullptr;  // null: the effect has no block (the pass-throughs)
  int block_size = 0;               // 0 without a block
  const EffectField* fields = nullptr;
  int field_count = 0;
  // True when the routine handles BGR24 frames; every other routine leaves
  // them untouched.
  bool handles_bgr24 = false;
  // The chroma of planar layouts (the pass-throughs copy it, whatever this says).
  ChromaRule chroma = ChromaRule::kOwnPlane;
  // Set for the effects whose every output sample copies one input sample at
  // a place fixed by the frame's size and the block, where replaying the
  // plan pays for recording it: hosts that render many frames with one
  // setting record a plan once and replay it.
  PlanRecorder record_plan = nullptr;
  // True when the routine draws random grain: unseeded, every call gives
  // other bytes; hosts that render for editors seed it so renders repeat.
  bool draws_grain = false;
  // Which layouts whose components share planes (Layout::interleaved) the
  // routine reads and writes where their samples lie, through sample views;
  // the others go through their work layout.
  SampleViews sample_views = SampleViews::kNone;

  // Whether frames of `code` reach the routine as they are, not converted to
  // their work layout and back: the same bytes either way.
  bool renders_in_place(int code) const {
    const Layout& l = layout_of(code);
    return l.direct() || (sample_views == SampleViews::kAll && l.interleaved()) ||
           (sample_views == SampleViews::kChromaPairs && l.chroma_in_pairs()) ||
           (sample_views == SampleViews::kPacked422 && l.interleaved() && !l.chroma_in_pairs());
  }

  // The effect passes frames through unchanged: it has no block, and its
  // routine without a block gives the pass-through copy.
  bool passes_through() const { return make_block == nullptr; }
};

// The most fields and the largest block any descriptor has: room enough for a
// host that keeps a block or its fields by value.
inline constexpr int kMaxFieldCount = 4;
inline constexpr int kMaxBlockSize = 32;

// The name a unit is shown with ("degrees", "pixels", ...).
const char* field_unit_name(FieldUnit unit);

// The value of `field` in `block` as a double.
double read_field(const EffectField& field, const void* block);

// Stores `value` into `field` of `block`; an int32 field takes the value
// truncated toward zero and held to the int32 range (NaN becomes 0).
void write_field(const EffectField& field, void* block, double value);

}  // namespace bandfx
