// SPDX-License-Identifier: MIT
// Instrumented builds (AddressSanitizer, ThreadSanitizer) and runs under an
// emulator (the arm64 stage sets BANDFX_TEST_LIGHT) are ten to a hundred times
// slower than a plain build. There the largest sweeps run a rotating share of
// their cases, so that every case still runs somewhere but the stage stays
// within its time; the plain build runs them all.
#pragma once

#include <cstdlib>
#include <cstring>

namespace bandfx::test {

inline bool light_run() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  static const bool light = [] {
    const char* v = std::getenv("BANDFX_TEST_LIGHT");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
  }();
  return light;
#endif
}

// Whether case `index` of a rotating share of one in `share` runs now: every
// case in a plain run, one in `share` (offset by `turn`) in a light run.
inline bool runs_in_share(int index, int share, int turn = 0) {
  return !light_run() || share <= 1 || (index + turn) % share == 0;
}

}  // namespace bandfx::test
