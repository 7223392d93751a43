// SPDX-License-Identifier: MIT
// "Emboss" sums for exact amounts (s = m / 2^k, exact_amount in emboss.cpp)
// as integers: with D = right + below + 2 below-right - 2 above-left - above
// - left (chroma: every weight 1), out = centre + ((m D + R) >> K) held to
// the rule's range, R and K the rounding offset and divisor of the rule.
// Shared by the byte rows (emboss_avx2.cpp) and the word rows
// (emboss_words_avx2.cpp). For the `_avx2.cpp` files only.
#pragma once

#include <immintrin.h>

#include "runtime/simd.h"

namespace bandfx::emboss {

// The rule of an exact row: clamp range, rounding offset R and shift K.
struct ExactRule {
  int lo, hi, offset, shift;
};

// Lanes of 16 bits (from bytes) and of 32 bits (from words): the operations
// of the sum, and the widening of the narrower samples within each 128-bit
// half, which the final pack undoes.
struct Lanes16 {
  BANDFX_AVX2 static __m256i set1(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
  BANDFX_AVX2 static __m256i add(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
  BANDFX_AVX2 static __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }
  BANDFX_AVX2 static __m256i mul(__m256i a, __m256i b) { return _mm256_mullo_epi16(a, b); }
  BANDFX_AVX2 static __m256i sra(__m256i a, __m128i n) { return _mm256_sra_epi16(a, n); }
  BANDFX_AVX2 static __m256i max(__m256i a, __m256i b) { return _mm256_max_epi16(a, b); }
  BANDFX_AVX2 static __m256i min(__m256i a, __m256i b) { return _mm256_min_epi16(a, b); }
  BANDFX_AVX2 static __m256i low(__m256i v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
  BANDFX_AVX2 static __m256i high(__m256i v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
  BANDFX_AVX2 static __m256i pack(__m256i a, __m256i b) { return _mm256_packus_epi16(a, b); }
};
struct Lanes32 {
  BANDFX_AVX2 static __m256i set1(int v) { return _mm256_set1_epi32(v); }
  BANDFX_AVX2 static __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
  BANDFX_AVX2 static __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
  BANDFX_AVX2 static __m256i mul(__m256i a, __m256i b) { return _mm256_mullo_epi32(a, b); }
  BANDFX_AVX2 static __m256i sra(__m256i a, __m128i n) { return _mm256_sra_epi32(a, n); }
  BANDFX_AVX2 static __m256i max(__m256i a, __m256i b) { return _mm256_max_epi32(a, b); }
  BANDFX_AVX2 static __m256i min(__m256i a, __m256i b) { return _mm256_min_epi32(a, b); }
  BANDFX_AVX2 static __m256i low(__m256i v) { return _mm256_unpacklo_epi16(v, _mm256_setzero_si256()); }
  BANDFX_AVX2 static __m256i high(__m256i v) { return _mm256_unpackhi_epi16(v, _mm256_setzero_si256()); }
  BANDFX_AVX2 static __m256i pack(__m256i a, __m256i b) { return _mm256_packus_epi32(a, b); }
};

// The constants of a rule in lanes L.
template <class L>
struct ExactLanes {
  __m256i m, offset, lo, hi;
  __m128i shift;
  BANDFX_AVX2 ExactLanes(int multiplier, const ExactRule& rule)
      : m(L::set1(multiplier)),
        offset(L::set1(rule.offset)),
        lo(L::set1(rule.lo)),
        hi(L::set1(rule.hi)),
        shift(_mm_cvtsi32_si128(rule.shift)) {}
};

// The sums in lanes L: m D + R must lie within the lanes' signed range (the
// additions before it may wrap), and so must the centre plus the shifted sum.
template <class L, bool kChroma>
BANDFX_AVX2 inline __m256i exact_sums(__m256i al, __m256i ab, __m256i l, __m256i c, __m256i r, __m256i bl,
                                      __m256i br, const ExactLanes<L>& k) {
  __m256i pos = L::add(L::add(r, bl), br);
  __m256i neg = L::add(L::add(al, ab), l);
  if constexpr (!kChroma) {
    pos = L::add(pos, br);
    neg = L::add(neg, al);
  }
  const __m256i q = L::sra(L::add(L::mul(L::sub(pos, neg), k.m), k.offset), k.shift);
  return L::min(L::max(L::add(c, q), k.lo), k.hi);
}

// The same from samples half as wide, widened into lanes L and packed back.
template <class L, bool kChroma>
BANDFX_AVX2 inline __m256i exact_sums_widened(__m256i al, __m256i ab, __m256i l, __m256i c, __m256i r, __m256i bl,
                                              __m256i br, const ExactLanes<L>& k) {
  const __m256i low = exact_sums<L, kChroma>(L::low(al), L::low(ab), L::low(l), L::low(c), L::low(r), L::low(bl),
                                             L::low(br), k);
  const __m256i high = exact_sums<L, kChroma>(L::high(al), L::high(ab), L::high(l), L::high(c), L::high(r),
                                              L::high(bl), L::high(br), k);
  return L::pack(low, high);
}

}  // namespace bandfx::emboss
