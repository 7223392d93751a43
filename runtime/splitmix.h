// SPDX-License-Identifier: MIT
// splitmix64's output step (Steele, Lea and Flood): a bijection on 64 bits
// after which inputs that differ in one bit differ in about half the bits, so
// neighbouring counters and seeds start unrelated sequences.
#pragma once

#include <cstdint>

namespace bandfx {

constexpr std::uint64_t splitmix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

}  // namespace bandfx
