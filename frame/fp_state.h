// The floating-point state every call runs in: round-to-nearest, no
// flush-to-zero and no denormals-are-zero. Hosts change these for their own
// speed; the results are defined under the default state, so each call sets it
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
  std::uint64_t saved_ = 0;  // the caller's control word, when it was changed
  std::uint16_t saved_x87_ = 0;
  bool changed_ = false;
  bool changed_x87_ = false;
};

}  // namespace bandfx
