// The effect routines. Each takes (destination, source, block, first_row,
// row_count), keeps the routine contract and returns nothing:
//   1. a null destination or source writes nothing;
//   2. a null block gives the pass-through copy of the band;
//   3. the effect's own guards give the pass-through copy as well;
//   4. the source format picks the path; an unhandled one writes nothing;
//   5. only the destination's band (and its chroma band) is written.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include "frame/cpu.h"
#include "frame/pass_through.h"

namespace bandfx {

using EffectRoutine = void (*)(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);

void ground_glass(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);
void swirl(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);
void vignette(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);
void emboss(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);
void sketch(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);
void pinch(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);
void bulge(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);
void zoom_blur(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);
void motion_blur(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);

// The routines with fast paths at a chosen CPU level: the exported routines
// call these with detected_cpu_level(); the equivalence tests call them with
// every level the machine has and compare the bytes with CpuLevel::kScalar,
// the plain reference path.
void swirl_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);
void pinch_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);
void bulge_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);
void vignette_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);
void emboss_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);
void sketch_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);
void zoom_blur_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);
void motion_blur_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row,
                    int row_count);

// Rules 1 and 2 of the contract, shared by every routine: a null frame writes
// nothing, a null block gives the pass-through copy of the band. True when the
// routine goes on to read its block.
inline bool contract_admits(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count) {
  if (dst == nullptr || src == nullptr) return false;
  if (block == nullptr) {
    pass_through_copy(dst, src, first_row, row_count);
    return false;
  }
  return true;
}

// Negotiation for "Sketch" calls this before answering. The luma tables that
// packed "Sketch" frames read are constant data, so there is nothing left to
// fill; it stays as the one place a table build would go. Safe on any thread.
void build_sketch_luma_tables();

}  // namespace bandfx
