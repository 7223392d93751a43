// SPDX-License-Identifier: MIT
// "Pinch": its routine and its descriptor; its block is the radial block.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include "effects/descriptor.h"
#include "effects/warp/radial_block.h"
#include "runtime/cpu.h"

namespace bandfx {

void pinch_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
              bool whole_frame);

// The routine recording a sample plan as it renders a whole-frame band.
void record_pinch(const BandCall& call, SamplePlan& plan);

inline constexpr char kPinchName[] = "Pinch";
extern const EffectDescriptor kPinchEffect;

}  // namespace bandfx
