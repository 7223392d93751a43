// SPDX-License-Identifier: MIT
// What every effect routine shares. A routine takes (destination, source,
// block, first_row, row_count), keeps the routine contract and returns nothing:
//   1. a null destination or source writes nothing;
//   2. a null block gives the pass-through copy of the band;
//   3. the effect's own guards give the pass-through copy as well;
//   4. the source format picks the path; an unhandled one writes nothing;
//   5. only the destination's band (and its chroma band) is written.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>

extern "C" {
#include <libavutil/frame.h>
}

#include "effects/descriptor.h"
#include "frame/pass_through.h"
#include "frame/pixel_format.h"
#include "runtime/cpu.h"

namespace bandfx {

// A routine at a chosen CPU level: the descriptors' routines call these with
// the call's level; the equivalence tests call them with every level the
// machine has and compare the bytes with CpuLevel::kScalar, the plain path.
// With whole_frame the band's rows get the bytes one call over the whole frame
// gives them (running positions continued from row 0, the last-row rule only
// at the frame's last row, chroma from the frame's even rows: FrameCall::rule),
// so bands of any split put that frame together; without, the band's own
// rules, as filter_video_frame applies them.
using LevelRoutine = void (*)(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row,
                              int row_count, bool whole_frame);

// The descriptor routine of an effect with a level routine.
template <LevelRoutine At>
void band_routine(const BandCall& call) {
  At(call.level, call.dst, call.src, call.block, call.first_row, call.row_count, call.whole_frame);
}

// Rules 1 and 2 of the contract: a null frame writes nothing, a null block
// gets the pass-through copy of the band written (its chroma rows placed as
// whole_frame places them). True only when the routine is to go on and read
// its block.
inline bool admit_or_pass_through(AVFrame* dst, const AVFrame* src, const void* block, int first_row,
                                  int row_count, bool whole_frame = false) {
  if (dst == nullptr || src == nullptr) return false;
  if (block == nullptr) {
    pass_through_copy(dst, src, first_row, row_count, whole_frame);
    return false;
  }
  return true;
}

// The family as the routines see a format: the formats the pass-through copy
// handles, so that every guard can fall back to it. BGR24 is therefore left
// untouched, except by a routine whose descriptor says handles_bgr24.
constexpr Family handled_family(int code) { return copy_family(code); }

// A block maker's tail: allocates the block with the library's heap, stores
// its size, copies the values in; null when the heap refuses.
template <class Block>
void* emit_block(const Block& values, int* size) {
  *size = static_cast<int>(sizeof(Block));
  void* block = std::malloc(sizeof(Block));
  if (block != nullptr) std::memcpy(block, &values, sizeof(Block));
  return block;
}

}  // namespace bandfx

// The field entry of a block member; a guard (FieldGuard) may follow the text.
#define BANDFX_FIELD(Block, member, type, unit, min, max, follows, text, ...)                               \
  EffectField {                                                                                               \
    #member, text, offsetof(Block, member), FieldType::type, FieldUnit::unit, min, max, follows __VA_OPT__(, ) \
        __VA_ARGS__                                                                                           \
  }

// The two centre fields, for the effects whose block begins with them.
#define BANDFX_CENTER_FIELDS(Block, what)                                                                      \
  BANDFX_FIELD(Block, center_x, kDouble, kFraction, 0.0, 1.0, false,                                          \
               "Horizontal centre of the " what " as a fraction of the frame width (0 left edge, 1 right "    \
               "edge)"),                                                                                      \
      BANDFX_FIELD(Block, center_y, kDouble, kFraction, 0.0, 1.0, false,                                      \
                   "Vertical centre of the " what " as a fraction of the frame height (0 top, 1 bottom)")
