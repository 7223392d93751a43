// SPDX-License-Identifier: MIT
// "Swirl": its block, its routine and its descriptor.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include "effects/descriptor.h"
#include "runtime/cpu.h"

namespace bandfx {

struct SwirlBlock {  // 32 bytes
  double center_x;   // 0.5
  double center_y;   // 0.5
  double radius;     // 1.0
  double angle;      // s * 360
};
static_assert(sizeof(SwirlBlock) == 32);

void swirl_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
              bool whole_frame);

// The routine recording a sample plan as it renders a whole-frame band.
void record_swirl(const BandCall& call, SamplePlan& plan);

inline constexpr char kSwirlName[] = "Swirl";
extern const EffectDescriptor kSwirlEffect;

}  // namespace bandfx
