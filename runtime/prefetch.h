// SPDX-License-Identifier: MIT
// Asking for memory ahead of its reads: a hint that reads nothing, for rows a
// routine reaches in an order the processor's prefetchers do not follow.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bandfx {

// The cache lines of n bytes at p.
inline void prefetch_bytes(const std::uint8_t* p, std::ptrdiff_t n) {
  for (std::ptrdiff_t i = 0; i < n; i += 64) __builtin_prefetch(p + i);
}

}  // namespace bandfx
