// SPDX-License-Identifier: MIT
// "Swirl"'s mapping, shared by its plain file and its AVX2 file.
#pragma once

#include <cmath>

#include "effects/warp/warp_routine.h"

namespace bandfx::warp {

struct SwirlMapping : Geometry {
  double g;  // angle / 360, once per call

  Point operator()(double dx, double dy, double r) const {
    double t = (radius - r) / radius;
    t = t * t;
    const double theta = (t * g) * 8.0;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    return {(c * dx + s * dy) + center_x, (c * dy - s * dx) + center_y};
  }
};

// Overrides the paths with the AVX2 sampler (swirl_avx2.cpp, x86-64 only).
void swirl_init_avx2(WarpPaths<SwirlMapping>& paths);

}  // namespace bandfx::warp
