// SPDX-License-Identifier: MIT
// "Emboss": its routine and its descriptor; its block is the amount block.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include "effects/descriptor.h"
#include "effects/tone/amount_block.h"
#include "runtime/cpu.h"

namespace bandfx {

void emboss_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
               bool whole_frame);

inline constexpr char kEmbossName[] = "Emboss";
extern const EffectDescriptor kEmbossEffect;

}  // namespace bandfx
