// SPDX-License-Identifier: MIT
// The block "Emboss" and "Sketch" share: one amount.
#pragma once

namespace bandfx {

struct AmountBlock {  // 8 bytes
  double amount;      // s
};
static_assert(sizeof(AmountBlock) == 8);

}  // namespace bandfx
