// SPDX-License-Identifier: MIT
// The whole-frame band entry over the static core, for our own hosts (not
// exported from libbandfx.so): rows first_row .. first_row + row_count - 1 get
// exactly the bytes one filter_video_frame call over the whole frame gives
// them, so bands of any split, run on any threads in any order, put together
// the whole-frame picture byte for byte. In planar frames a band writes the
// chroma rows of its even rows: one starting on an odd row leaves the chroma
// row it shares to the band above, so no two bands write the same byte.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

#include "effects/descriptor.h"
#include "runtime/cpu.h"

namespace bandfx {

struct RenderOptions {
  CpuLevel level = detected_cpu_level();
  // "Ground Glass": a seed makes the grain repeatable on any split.
  bool seeded = false;
  std::uint64_t seed = 0;
};

// Runs `effect` over the band as part of the whole frame, in the library's own
// floating-point state (the caller's is restored before returning).
void render_band(const EffectDescriptor& effect, AVFrame* dst, const AVFrame* src, const void* block,
                 int first_row, int row_count, const RenderOptions& options = {});

// render_band for an effect with a plan recorder (EffectDescriptor::record_plan),
// writing down in `plan` where each sample of the band came from; other
// effects render as render_band does and record nothing.
void record_band(const EffectDescriptor& effect, AVFrame* dst, const AVFrame* src, const void* block,
                 int first_row, int row_count, const RenderOptions& options, SamplePlan& plan);

}  // namespace bandfx
