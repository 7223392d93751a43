// SPDX-License-Identifier: MIT
// "Bulge"'s mapping, shared by its plain file and its AVX2 file.
#pragma once

#include "effects/warp/warp_routine.h"

namespace bandfx::warp {

struct BulgeMapping : Geometry {
  double amount;
  static constexpr bool kPacked422InPlace = true;

  Point operator()(double dx, double dy, double r) const {
    double t = (radius - r) / radius;
    t = t * amount;
    const double m = 1.0 - t;
    const double f = m * m;
    return {f * dx + center_x, f * dy + center_y};
  }
};

// Overrides the paths with the AVX2 sampler (bulge_avx2.cpp, x86-64 only).
void bulge_init_avx2(WarpPaths<BulgeMapping>& paths);

}  // namespace bandfx::warp
