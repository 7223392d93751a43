// SPDX-License-Identifier: MIT
// "Emboss" on AVX2, two kinds of row.
//
// Any amount: four samples per vector of doubles, each product and each
// addition the one the plain path makes, in the same order (no fused
// multiply-add), then the same holds and truncation.
//
// Amounts with exact sums (s = m / 2^k, exact_amount): the plain result is a
// floor of an integer sum, which is computed 32 samples at a time in 16-bit
// lanes (emboss_exact_avx2.h).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "effects/tone/emboss_exact_avx2.h"
#include "effects/tone/emboss_rows.h"
#include "runtime/simd.h"

namespace bandfx::emboss {
namespace {

// ---- any amount: doubles ----

BANDFX_AVX2 inline __m256d samples4(const std::uint8_t* p) {
  std::int32_t word;
  std::memcpy(&word, p, sizeof word);
  return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(word)));
}

// The output rule of Out on four sums: clamp_trunc's holds, v > lo ? v : lo and
// v < hi ? v : hi (NaN lands on lo), as compares and blends so that no operand
// order is left to the compiler, then truncation. Tame packed and luma sums
// skip the holds, which change nothing for them.
template <class Out>
BANDFX_AVX2 inline __m128i finish4(__m256d v, const Out& finish) {
  bool tame = false;
  if constexpr (kChromaOut<Out>) {
    v = Out::kZero ? _mm256_mul_pd(v, _mm256_set1_pd(finish.infinity))
                   : _mm256_div_pd(v, _mm256_set1_pd(finish.divisor));
  } else {
    tame = finish.tame;
  }
  if constexpr (!std::is_same_v<Out, PackedOut>) v = _mm256_add_pd(v, _mm256_set1_pd(0.5));
  if (!tame) {
    const __m256d lo = _mm256_set1_pd(-1e9), hi = _mm256_set1_pd(1e9);
    v = _mm256_blendv_pd(lo, v, _mm256_cmp_pd(v, lo, _CMP_GT_OQ));
    v = _mm256_blendv_pd(hi, v, _mm256_cmp_pd(v, hi, _CMP_LT_OQ));
  }
  const __m128i i = _mm256_cvttpd_epi32(v);
  return _mm_min_epi32(_mm_max_epi32(i, _mm_set1_epi32(Out::kLo)), _mm_set1_epi32(Out::kHi));
}

// `count` bytes from p as doubles (exact), as samples4 gives them.
BANDFX_AVX2 inline void samples_to(double* out, const std::uint8_t* p, std::ptrdiff_t count) {
  std::ptrdiff_t k = 0;
  for (; k + 4 <= count; k += 4) _mm256_storeu_pd(out + k, samples4(p + k));
  for (; k < count; ++k) out[k] = static_cast<double>(p[k]);
}

BANDFX_AVX2 inline __m256d product4(const double* samples, double weight) {
  return _mm256_mul_pd(_mm256_loadu_pd(samples), _mm256_set1_pd(weight));
}

// Bytes [begin, end) of a row (end - begin >= 16), all with both neighbours
// inside the row, in chunks of up to 256 whose three source rows are first
// converted to doubles once (each byte is read by up to three taps of a row);
// then sixteen at a time as four interleaved sums (each sum is a chain of
// dependent additions; interleaving keeps the units busy). The last sixteen of
// a chunk, and a last chunk shorter than sixteen, are moved back.
template <std::ptrdiff_t B, class Out>
BANDFX_AVX2 void interior_doubles(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c,
                                  const std::uint8_t* b, std::ptrdiff_t begin, std::ptrdiff_t end, const Weights& w,
                                  const Out& finish) {
  constexpr std::ptrdiff_t kChunk = 256;
  // Entry B + j holds byte i0 + j of the row, for j in -B .. n + B - 1.
  double da[kChunk + 2 * B], dc[kChunk + 2 * B], db[kChunk + 2 * B];
  for (std::ptrdiff_t i0 = begin; i0 < end; i0 += kChunk) {
    const std::ptrdiff_t i1 = i0 + kChunk < end ? i0 + kChunk : end;
    if (i1 - i0 < 16) i0 = i1 - 16;
    const std::ptrdiff_t n = i1 - i0;
    samples_to(da, a + i0 - B, n + 2 * B);
    samples_to(dc, c + i0 - B, n + 2 * B);
    samples_to(db, b + i0 - B, n + 2 * B);
    for (std::ptrdiff_t j = 0;; j += 16) {
      if (j + 16 > n) j = n - 16;
      const double* pa = da + B + j;
      const double* pc = dc + B + j;
      const double* pb = db + B + j;
      __m256d sum[4];
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) sum[k] = product4(pa + 4 * k - B, w.above_left);
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) sum[k] = _mm256_add_pd(sum[k], product4(pa + 4 * k, w.above));
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) sum[k] = _mm256_add_pd(sum[k], product4(pc + 4 * k - B, w.left));
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) sum[k] = _mm256_add_pd(sum[k], product4(pc + 4 * k, w.centre));
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) sum[k] = _mm256_add_pd(sum[k], product4(pc + 4 * k + B, w.right));
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) sum[k] = _mm256_add_pd(sum[k], product4(pb + 4 * k, w.below));
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) sum[k] = _mm256_add_pd(sum[k], product4(pb + 4 * k + B, w.below_right));
      const __m128i low = _mm_packus_epi32(finish4(sum[0], finish), finish4(sum[1], finish));
      const __m128i high = _mm_packus_epi32(finish4(sum[2], finish), finish4(sum[3], finish));
      __m128i bytes = _mm_packus_epi16(low, high);
      if constexpr (B == 4)
        bytes = _mm_blendv_epi8(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i0 + j)),
                                _mm_set1_epi32(static_cast<int>(0xFF000000u)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i0 + j), bytes);
      if (j + 16 >= n) break;
    }
  }
}

// 4-byte pixels keep the source's byte 3 in the interior.
template <std::ptrdiff_t B, std::ptrdiff_t F, class Out, KernelRow kPlain>
BANDFX_AVX2 void doubles_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b,
                             int width, const RowKernel& k) {
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(width - 1) * B;
  if (last - B < 16) return kPlain(out, a, c, b, width, k);
  const Out finish(k);
  interior_doubles<B>(out, a, c, b, B, last, k.weights, finish);
  finish_row<B, F, true>(out, a, c, b, width, k.taps, finish);
}

// ---- exact amounts: 16-bit integers ----

BANDFX_AVX2 inline __m256i load32(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Bytes [begin, end) (end - begin >= 32), 32 at a time, the last 32 moved
// back, in 16-bit lanes. 4-byte pixels keep the source's byte 3.
template <std::ptrdiff_t B, bool kChroma>
BANDFX_AVX2 void interior_exact(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c,
                                const std::uint8_t* b, std::ptrdiff_t begin, std::ptrdiff_t end, int multiplier,
                                const ExactRule& rule) {
  const ExactLanes<Lanes16> k(multiplier, rule);
  const __m256i byte3 = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  for (std::ptrdiff_t i = begin;; i += 32) {
    if (i + 32 > end) i = end - 32;
    const __m256i al = load32(a + i - B), ab = load32(a + i), l = load32(c + i - B), ce = load32(c + i);
    const __m256i r = load32(c + i + B), bl = load32(b + i), br = load32(b + i + B);
    __m256i bytes = exact_sums_widened<Lanes16, kChroma>(al, ab, l, ce, r, bl, br, k);
    if constexpr (B == 4) bytes = _mm256_blendv_epi8(bytes, ce, byte3);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
    if (i + 32 >= end) break;
  }
}

template <std::ptrdiff_t B, std::ptrdiff_t F, class Out, KernelRow kPlain>
BANDFX_AVX2 void exact_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b,
                           int width, const RowKernel& k) {
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(width - 1) * B;
  if (last - B < 32) return kPlain(out, a, c, b, width, k);
  constexpr bool kChroma = kChromaOut<Out>;
  const int shift = kChroma ? k.shift + 1 : k.shift;
  const int offset = std::is_same_v<Out, PackedOut> ? 0 : 1 << (shift - 1);
  interior_exact<B, kChroma>(out, a, c, b, B, last, k.multiplier, ExactRule{Out::kLo, Out::kHi, offset, shift});
  finish_row<B, F, true>(out, a, c, b, width, k.taps, Out(k));
}

// Packed 4:2:2, exact amounts: each 16-bit lane one pixel pair, its luma
// in the low byte (kHigh: the high one) and its chroma in the other. Luma
// neighbours are the next pairs, 2 bytes away; chroma neighbours, of the same
// component, 4 bytes away. Pairs 2 .. covered_end - 1 (every sample with
// both neighbours in the row), 16 at a time, the last 16 moved back.
template <bool kHigh>
BANDFX_AVX2 void packed_422_vectors(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c,
                                    const std::uint8_t* b, int covered_end, int multiplier, const ExactRule& luma,
                                    const ExactRule& chroma) {
  const __m256i low_byte = _mm256_set1_epi16(0x00FF);
  const ExactLanes<Lanes16> luma_k(multiplier, luma), chroma_k(multiplier, chroma);
  const auto y_of = [&](const std::uint8_t* p) BANDFX_AVX2 {
    const __m256i v = load32(p);
    return kHigh ? _mm256_srli_epi16(v, 8) : _mm256_and_si256(v, low_byte);
  };
  const auto c_of = [&](const std::uint8_t* p) BANDFX_AVX2 {
    const __m256i v = load32(p);
    return kHigh ? _mm256_and_si256(v, low_byte) : _mm256_srli_epi16(v, 8);
  };
  for (int x = 2;; x += 16) {
    if (x + 16 > covered_end) x = covered_end - 16;
    const std::ptrdiff_t i = 2 * static_cast<std::ptrdiff_t>(x);
    const __m256i y = exact_sums<Lanes16, false>(y_of(a + i - 2), y_of(a + i), y_of(c + i - 2), y_of(c + i),
                                                 y_of(c + i + 2), y_of(b + i), y_of(b + i + 2), luma_k);
    const __m256i u = exact_sums<Lanes16, true>(c_of(a + i - 4), c_of(a + i), c_of(c + i - 4), c_of(c + i),
                                                c_of(c + i + 4), c_of(b + i), c_of(b + i + 4), chroma_k);
    const __m256i pairs = kHigh ? _mm256_or_si256(_mm256_slli_epi16(y, 8), u) : _mm256_or_si256(y, _mm256_slli_epi16(u, 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), pairs);
    if (x + 16 >= covered_end) break;
  }
}

BANDFX_AVX2 void packed_422_exact_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c,
                                      const std::uint8_t* b, int width, int chroma_width, int luma_byte,
                                      const RowKernel& luma, const RowKernel& chroma) {
  // Pairs from 2 on whose chroma samples have a right neighbour and whose
  // luma samples are not the last: up to 2 * chroma_width - 2.
  const int covered_end = 2 * chroma_width - 2;
  int end = 2;
  if (covered_end - 2 >= 16) {
    const ExactRule luma_rule{LumaOut::kLo, LumaOut::kHi, 1 << (luma.shift - 1), luma.shift};
    const ExactRule chroma_rule{ChromaOut<false>::kLo, ChromaOut<false>::kHi, 1 << chroma.shift, chroma.shift + 1};
    if (luma_byte == 0)
      packed_422_vectors<false>(out, a, c, b, covered_end, luma.multiplier, luma_rule, chroma_rule);
    else
      packed_422_vectors<true>(out, a, c, b, covered_end, luma.multiplier, luma_rule, chroma_rule);
    end = covered_end;
  }
  packed_422_rest(out, a, c, b, width, chroma_width, luma_byte, luma, chroma, end);
}

}  // namespace

void emboss_init_avx2(EmbossRows& rows) {
  rows.packed_422_exact = packed_422_exact_row;
  rows.chroma_pairs = doubles_row<2, 2, ChromaOut<false>, chroma_pairs_row>;
  rows.chroma_pairs_by_zero = doubles_row<2, 2, ChromaOut<true>, chroma_pairs_by_zero_row>;
  rows.chroma_pairs_exact = exact_row<2, 2, ChromaOut<false>, chroma_pairs_row>;
  rows.packed3 = doubles_row<3, 3, PackedOut, packed3_row>;
  rows.packed4 = doubles_row<4, 3, PackedOut, packed4_row>;
  rows.luma = doubles_row<1, 1, LumaOut, luma_row>;
  rows.chroma = doubles_row<1, 1, ChromaOut<false>, chroma_row>;
  rows.chroma_by_zero = doubles_row<1, 1, ChromaOut<true>, chroma_by_zero_row>;
  rows.packed3_exact = exact_row<3, 3, PackedOut, packed3_row>;
  rows.packed4_exact = exact_row<4, 3, PackedOut, packed4_row>;
  rows.luma_exact = exact_row<1, 1, LumaOut, luma_row>;
  rows.chroma_exact = exact_row<1, 1, ChromaOut<false>, chroma_row>;
}

}  // namespace bandfx::emboss
