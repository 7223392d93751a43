// SPDX-License-Identifier: MIT
// "Emboss" over words on AVX2, two kinds of row.
//
// Any amount: four samples a step, each sum the plain one (every word held to
// the depth, converted, multiplied by its weight and added in the plain
// order, unfused), then held and truncated as the output rules do (NaN to the
// low side).
//
// Exact amounts (exact_amount): the integer formula of emboss_exact_avx2.h on
// sixteen words a step, in 16-bit lanes where |m| 4 max + 2^k fits in 15 bits
// (10-bit words up to |m| = 8, 12-bit ones up to 2; not 16-bit words), in
// 32-bit lanes otherwise.
//
// The edge columns, the last samples of a row, narrow rows and a zero chroma
// divisor are left to the plain code.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "effects/tone/emboss_exact_avx2.h"
#include "effects/tone/emboss_rows.h"
#include "frame/sample_depth_avx2.h"
#include "runtime/simd.h"

namespace bandfx::emboss {
namespace {

// Four words from p held to the depth, as doubles.
template <class D>
BANDFX_AVX2 inline __m256d words4(const typename D::Sample* p) {
  const __m128i w = held_words<D>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  return _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(w));
}

// The weighted sums of samples j .. j + 3, neighbours B samples away.
template <class D, std::ptrdiff_t B>
BANDFX_AVX2 inline __m256d sums4(const typename D::Sample* a, const typename D::Sample* c,
                                 const typename D::Sample* b, std::ptrdiff_t j, const Weights& w) {
  __m256d sum = _mm256_mul_pd(words4<D>(a + j - B), _mm256_set1_pd(w.above_left));
  sum = _mm256_add_pd(sum, _mm256_mul_pd(words4<D>(a + j), _mm256_set1_pd(w.above)));
  sum = _mm256_add_pd(sum, _mm256_mul_pd(words4<D>(c + j - B), _mm256_set1_pd(w.left)));
  sum = _mm256_add_pd(sum, _mm256_mul_pd(words4<D>(c + j), _mm256_set1_pd(w.centre)));
  sum = _mm256_add_pd(sum, _mm256_mul_pd(words4<D>(c + j + B), _mm256_set1_pd(w.right)));
  sum = _mm256_add_pd(sum, _mm256_mul_pd(words4<D>(b + j), _mm256_set1_pd(w.below)));
  return _mm256_add_pd(sum, _mm256_mul_pd(words4<D>(b + j + B), _mm256_set1_pd(w.below_right)));
}

// clamp_trunc<Lo, Hi> of four values: into +-1e9 (NaN to -1e9), truncated,
// held to Lo .. Hi.
template <int Lo, int Hi>
BANDFX_AVX2 inline __m128i clamp_trunc4(__m256d v) {
  v = _mm256_max_pd(v, _mm256_set1_pd(-1e9));  // the second operand for NaN
  v = _mm256_min_pd(v, _mm256_set1_pd(1e9));
  const __m128i i = _mm_max_epi32(_mm256_cvttpd_epi32(v), _mm_set1_epi32(Lo));
  return _mm_min_epi32(i, _mm_set1_epi32(Hi));
}

// The output rule of Out on four sums.
template <class D, class Out>
BANDFX_AVX2 inline __m128i finish4(__m256d v, const RowKernel& k) {
  if constexpr (std::is_same_v<Out, PackedOutOf<D>>) {
    return clamp_trunc4<Out::kLo, Out::kHi>(v);
  } else if constexpr (std::is_same_v<Out, LumaOutOf<D>>) {
    return clamp_trunc4<Out::kLo, Out::kHi>(_mm256_add_pd(v, _mm256_set1_pd(0.5)));
  } else {
    static_assert(!Out::kZero);
    const __m256d q = _mm256_div_pd(v, _mm256_set1_pd(k.divisor));
    return clamp_trunc4<Out::kLo, Out::kHi>(_mm256_add_pd(q, _mm256_set1_pd(0.5)));
  }
}

template <class D>
BANDFX_AVX2 inline void store4(typename D::Sample* p, __m128i ints) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi32(ints, ints));
}

// Rows of B-sample pixels whose first F samples are filtered: 4-sample pixels
// one a step (sample 3 as read), the others four samples a step, the
// interior's last samples and the edges as the plain row does them.
template <class D, std::ptrdiff_t B, std::ptrdiff_t F, class Out>
BANDFX_AVX2 void word_row_avx2(typename D::Sample* out, const typename D::Sample* a, const typename D::Sample* c,
                               const typename D::Sample* b, int width, const RowKernel& k, const WordTaps<D>& taps) {
  const Out finish(k);
  const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(width - 1) * B;
  std::ptrdiff_t j = B;
  if constexpr (B == 4) {
    for (; j < end; j += 4) {
      const __m128i r = finish4<D, Out>(sums4<D, B>(a, c, b, j, taps.w), k);
      // Lane 3: the centre pixel's sample 3 held to the depth.
      __m128i kept3 = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + j)));
      if constexpr (D::kBits < 16) kept3 = _mm_min_epi32(kept3, _mm_set1_epi32(D::kMax));
      store4<D>(out + j, _mm_blend_epi32(r, kept3, 0x8));
    }
    finish_row<B, F, true>(out, a, c, b, width, taps, finish);
  } else {
    for (; j + 4 <= end; j += 4) store4<D>(out + j, finish4<D, Out>(sums4<D, B>(a, c, b, j, taps.w), k));
    for (; j < end; ++j) out[j] = finish(weighted_sum(a, c, b, j, j - B, j + B, taps));
    finish_row<B, F>(out, a, c, b, width, taps, finish);
  }
}

// ---- exact amounts: integers ----

template <class D>
BANDFX_AVX2 inline __m256i load16(const typename D::Sample* p) {
  return held_words<D>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// Words [begin, end) (end - begin >= 16), sixteen at a time, the last sixteen
// moved back; kWide: in 32-bit lanes, widened within each 128-bit half so
// that the final pack puts them back in order. 4-word pixels keep the
// centre's word 3 (held).
template <class D, std::ptrdiff_t B, bool kChroma, bool kWide>
BANDFX_AVX2 void interior_exact(typename D::Sample* out, const typename D::Sample* a, const typename D::Sample* c,
                                const typename D::Sample* b, std::ptrdiff_t begin, std::ptrdiff_t end,
                                int multiplier, const ExactRule& rule) {
  using L = std::conditional_t<kWide, Lanes32, Lanes16>;
  const ExactLanes<L> k(multiplier, rule);
  for (std::ptrdiff_t i = begin;; i += 16) {
    if (i + 16 > end) i = end - 16;
    const __m256i al = load16<D>(a + i - B), ab = load16<D>(a + i), l = load16<D>(c + i - B);
    const __m256i ce = load16<D>(c + i), r = load16<D>(c + i + B), bl = load16<D>(b + i), br = load16<D>(b + i + B);
    __m256i words;
    if constexpr (kWide)
      words = exact_sums_widened<L, kChroma>(al, ab, l, ce, r, bl, br, k);
    else
      words = exact_sums<L, kChroma>(al, ab, l, ce, r, bl, br, k);
    if constexpr (B == 4) words = _mm256_blend_epi16(words, ce, 0x88);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), words);
    if (i + 16 >= end) break;
  }
}

template <class D, std::ptrdiff_t B, std::ptrdiff_t F, class Out>
BANDFX_AVX2 void exact_word_row(typename D::Sample* out, const typename D::Sample* a, const typename D::Sample* c,
                                const typename D::Sample* b, int width, const RowKernel& k, const WordTaps<D>& taps) {
  const Out finish(k);
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(width - 1) * B;
  if (last - B < 16) {
    interior<B, F>(out, a, c, b, B, last, taps, finish);
    return finish_row<B, F>(out, a, c, b, width, taps, finish);
  }
  constexpr bool kChroma = !std::is_same_v<Out, PackedOutOf<D>> && !std::is_same_v<Out, LumaOutOf<D>>;
  const int shift = kChroma ? k.shift + 1 : k.shift;
  const int offset = std::is_same_v<Out, PackedOutOf<D>> ? 0 : 1 << (shift - 1);
  const ExactRule rule{Out::kLo, Out::kHi, offset, shift};
  // m D + R within 16 signed bits (|D| <= 4 max, R <= 2^k), and the centre
  // plus the shifted sum (|q| <= 2^14) too: words up to 14 bits.
  if (D::kMax < (1 << 14) && std::abs(k.multiplier) * 4LL * D::kMax + (1LL << k.shift) <= 32767)
    interior_exact<D, B, kChroma, false>(out, a, c, b, B, last, k.multiplier, rule);
  else
    interior_exact<D, B, kChroma, true>(out, a, c, b, B, last, k.multiplier, rule);
  finish_row<B, F, true>(out, a, c, b, width, taps, finish);
}

}  // namespace

template <class D>
void emboss_words_init_avx2(WordRowsOf<D>& rows) {
  rows.packed3 = word_row_avx2<D, 3, 3, PackedOutOf<D>>;
  rows.packed4 = word_row_avx2<D, 4, 3, PackedOutOf<D>>;
  rows.luma = word_row_avx2<D, 1, 1, LumaOutOf<D>>;
  rows.chroma = word_row_avx2<D, 1, 1, ChromaOutOf<D, false>>;
  rows.packed3_exact = exact_word_row<D, 3, 3, PackedOutOf<D>>;
  rows.packed4_exact = exact_word_row<D, 4, 3, PackedOutOf<D>>;
  rows.luma_exact = exact_word_row<D, 1, 1, LumaOutOf<D>>;
  rows.chroma_exact = exact_word_row<D, 1, 1, ChromaOutOf<D, false>>;
}

template void emboss_words_init_avx2<Words10>(WordRowsOf<Words10>&);
template void emboss_words_init_avx2<Words12>(WordRowsOf<Words12>&);
template void emboss_words_init_avx2<Words16>(WordRowsOf<Words16>&);

}  // namespace bandfx::emboss
