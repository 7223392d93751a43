// SPDX-License-Identifier: MIT
// Double-to-byte conversion of the tone effects: truncation toward zero, held
// to a range, defined for every double.
#pragma once

namespace bandfx {

// trunc(v) held to Lo..Hi. With integer bounds this equals truncating v after
// holding it to Lo..Hi (the rule the effects state), and trunc(v + 0.5) held to
// Lo..Hi equals rounding v after holding it. v is first brought into int range,
// NaN to the low side, so no conversion is ever undefined; ordinary values
// never come near those bounds, so the branches are predictable and the final
// clamp works on integers without branches.
template <int Lo, int Hi>
inline int clamp_trunc(double v) {
  v = v > -1e9 ? v : -1e9;
  v = v < 1e9 ? v : 1e9;
  int i = static_cast<int>(v);
  i = i < Lo ? Lo : i;
  return i > Hi ? Hi : i;
}

}  // namespace bandfx
