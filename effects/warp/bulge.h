// SPDX-License-Identifier: MIT
// "Bulge": its routine and its descriptor; its block is the radial block.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include "effects/descriptor.h"
#include "effects/warp/radial_block.h"
#include "runtime/cpu.h"

namespace bandfx {

void bulge_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
              bool whole_frame);

inline constexpr char kBulgeName[] = "Bulge";
extern const EffectDescriptor kBulgeEffect;

}  // namespace bandfx
