// SPDX-License-Identifier: MIT
// "Zoom Blur": its block, its routine and its descriptor.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include "effects/descriptor.h"
#include "runtime/cpu.h"

namespace bandfx {

struct ZoomBlurBlock {  // 24 bytes
  double center_x;      // 0.5
  double center_y;      // 0.5
  double amount;        // s * 4
};
static_assert(sizeof(ZoomBlurBlock) == 24);

void zoom_blur_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
                  bool whole_frame);

inline constexpr char kZoomBlurName[] = "Zoom Blur";
extern const EffectDescriptor kZoomBlurEffect;

}  // namespace bandfx
