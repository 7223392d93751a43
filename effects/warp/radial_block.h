// SPDX-License-Identifier: MIT
// The block "Pinch" and "Bulge" share.
#pragma once

#include <cstddef>

#include "effects/descriptor.h"

namespace bandfx {

struct RadialBlock {  // 32 bytes
  double center_x;    // 0.5
  double center_y;    // 0.5
  double radius;      // 1.0 for "Pinch", 0.25 for "Bulge"
  double amount;      // s
};
static_assert(sizeof(RadialBlock) == 32);

}  // namespace bandfx
