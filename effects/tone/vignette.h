// SPDX-License-Identifier: MIT
// "Vignette": its block, its routine and its descriptor, and the squared
// distances whose factor is settled without a square root.
//
// sqrt is correctly rounded and therefore monotone, so comparing d = sqrt(s)
// with a radius r is a comparison of s with a bound. Each bound is safe on its
// own: a wrong guess only costs a square root, never a byte.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include "effects/descriptor.h"
#include "runtime/cpu.h"

namespace bandfx {

struct VignetteBlock {  // 32 bytes
  double center_x;      // 0.5
  double center_y;      // 0.5
  double inner_radius;  // 0.8 - s * 0.8
  double outer_radius;  // 2.0 - s * 2.0
};
static_assert(sizeof(VignetteBlock) == 32);

void vignette_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
                 bool whole_frame);

inline constexpr char kVignetteName[] = "Vignette";
extern const EffectDescriptor kVignetteEffect;

// A squared distance a with sqrt(a) < r, as large as found: every s <= a has
// d < r. -inf when r is NaN or not above 0.
double square_inside(double r);

// A squared distance b with sqrt(b) > r, as small as found: every s >= b has
// d > r. NaN (nothing compares) when r is NaN or +inf; 0 when r < 0.
double square_beyond(double r);

}  // namespace bandfx
