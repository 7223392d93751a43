// SPDX-License-Identifier: MIT
// "Motion Blur": its block, its routine and its descriptor.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include "effects/descriptor.h"
#include "runtime/cpu.h"

namespace bandfx {

struct MotionBlurBlock {  // 16 bytes
  double amount;          // s * 4
  double angle;           // 0
};
static_assert(sizeof(MotionBlurBlock) == 16);

void motion_blur_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
                    bool whole_frame);

inline constexpr char kMotionBlurName[] = "Motion Blur";
extern const EffectDescriptor kMotionBlurEffect;

}  // namespace bandfx
