// SPDX-License-Identifier: MIT
// Words of depth D held to the depth in AVX2 registers, as D::read holds
// them one at a time. For the `_avx2.cpp` files only.
#pragma once

#include <immintrin.h>

#include "frame/sample_depth.h"
#include "runtime/simd.h"

namespace bandfx {

// Eight words (or the four of a 64-bit load) held to the depth of D.
template <class D>
BANDFX_AVX2 inline __m128i held_words(__m128i w) {
  if constexpr (D::kBits < 16) return _mm_min_epu16(w, _mm_set1_epi16(static_cast<short>(D::kMax)));
  return w;
}

// Sixteen words held to the depth of D.
template <class D>
BANDFX_AVX2 inline __m256i held_words(__m256i w) {
  if constexpr (D::kBits < 16) return _mm256_min_epu16(w, _mm256_set1_epi16(static_cast<short>(D::kMax)));
  return w;
}

}  // namespace bandfx
