// SPDX-License-Identifier: MIT
// "Pinch"'s mapping, shared by its plain file and its AVX2 file.
#pragma once

#include "effects/warp/warp_routine.h"

namespace bandfx::warp {

struct PinchMapping : Geometry {
  double amount;

  Point operator()(double dx, double dy, double r) const {
    const double p = 0.5 - r;
    const double k = (p + p) * amount + 1.0;
    return {k * dx + center_x, k * dy + center_y};
  }
};

// Overrides the paths with the AVX2 sampler (pinch_avx2.cpp, x86-64 only).
void pinch_init_avx2(WarpPaths<PinchMapping>& paths);

}  // namespace bandfx::warp
