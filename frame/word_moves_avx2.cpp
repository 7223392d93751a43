// SPDX-License-Identifier: MIT
// The held word copy sixteen words at a time; the last 0..15 by the plain loop.
#include <immintrin.h>

#include "frame/word_moves.h"
#include "runtime/simd.h"

namespace bandfx {

namespace {

BANDFX_AVX2 void held_copy_avx2(std::uint8_t* out, const std::uint8_t* in, long long n, std::uint16_t max) {
  const __m256i top = _mm256_set1_epi16(static_cast<short>(max));
  long long i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), _mm256_min_epu16(v, top));
  }
  held_copy_plain(out + 2 * i, in + 2 * i, n - i, max);
}

}  // namespace

void word_moves_init_avx2(WordMoves& moves) { moves.held_copy = held_copy_avx2; }

}  // namespace bandfx
