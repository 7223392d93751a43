// The effect routines. Each takes (destination, source, block, first_row,
// row_count), keeps the routine contract and returns nothing:
//   1. a null destination or source writes nothing;
//   2. a null block gives the pass-through copy of the band;
//   3. the effect's own guards give the pass-through copy as well;
//   4. the source format picks the path; an unhandled one writes nothing;
//   5. only the destination's band (and its chroma band) is written.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

#include "frame/cpu.h"
#include "frame/pass_through.h"

namespace bandfx {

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
// the plain reference path. With whole_frame the band's rows get the bytes one
// call over the whole frame gives them (running positions continued from row
// 0, the last-row rule only at the frame's last row, chroma from the frame's
// even rows: FrameCall::rule), so bands of any split put that frame together;
// without, the band's own rules, as filter_video_frame applies them.
void swirl_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
              bool whole_frame = false);
void pinch_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
              bool whole_frame = false);
void bulge_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
              bool whole_frame = false);
void vignette_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
                 bool whole_frame = false);
void emboss_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
               bool whole_frame = false);
void sketch_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
               bool whole_frame = false);
void zoom_blur_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row,
                  int row_count, bool whole_frame = false);
void motion_blur_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row,
                    int row_count, bool whole_frame = false);

// Where "Ground Glass" takes its draws from.
struct GrainSource {
  // Set: every row's draws come from a generator started from (seed, plane,
  // row), so the grain is a function of the seed and the sample's position,
  // the same bytes on any split and thread. Unset: the calling thread's
  // generator, or a test's sequence (draws.h), as filter_video_frame draws.
  bool seeded = false;
  std::uint64_t seed = 0;
};

// "Ground Glass" with its draws from `grain`, the band placed as the other
// routines' whole_frame places it.
void ground_glass_at(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
                     bool whole_frame = false, GrainSource grain = {});

// Rules 1 and 2 of the contract, shared by every routine: a null frame writes
// nothing, a null block gives the pass-through copy of the band. True when the
// routine goes on to read its block.
inline bool contract_admits(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
                            bool whole_frame = false) {
  if (dst == nullptr || src == nullptr) return false;
  if (block == nullptr) {
    pass_through_copy(dst, src, first_row, row_count, whole_frame);
    return false;
  }
  return true;
}

// Negotiation for "Sketch" calls this before answering. The luma tables that
// packed "Sketch" frames read are constant data, so there is nothing left to
// fill; it stays as the one place a table build would go. Safe on any thread.
void build_sketch_luma_tables();

}  // namespace bandfx
