// SPDX-License-Identifier: MIT
// The floating-point state every call runs in: round-to-nearest, no
// flush-to-zero and no denormals-are-zero, every exception masked (x86-64:
// MXCSR and the x87 control word; aarch64: FPCR). Hosts change these for their
// own speed; the results are defined under this state, so each call sets it
// and gives the caller's back when it returns.
#pragma once

#include <cstdint>

namespace bandfx {

class LibraryFpState {
 public:
  LibraryFpState();
  ~LibraryFpState();
  LibraryFpState(const LibraryFpState&) = delete;
  LibraryFpState& operator=(const LibraryFpState&) = delete;

 private:
  std::uint64_t saved_ = 0;  // the caller's control register (rounding mode elsewhere)
#if defined(__x86_64__)
  std::uint16_t saved_x87_ = 0;
  bool changed_x87_ = false;
#else
  bool changed_ = false;
#endif
};

}  // namespace bandfx
