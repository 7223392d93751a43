// SPDX-License-Identifier: MIT
// "Vignette" on AVX2: four factors per vector of doubles, each the plain
// of_square's value (the same comparisons, root and ramp, with blends in place
// of its branches and the root skipped when every lane is settled without it),
// then trunc(f * v) and trunc(f * (c - 128) + 128) as the plain segments
// compute them (their shortcuts for f = 1 and f = 0 give the same bytes). Each
// segment finishes its last pixels with the plain one.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "effects/tone/vignette_rows.h"
#include "runtime/simd.h"

namespace bandfx::vignette {
namespace {

BANDFX_AVX2 inline __m256d factor4(__m256d s, const Ramp& r) {
  const __m256d one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
  const __m256d inside = _mm256_cmp_pd(s, _mm256_set1_pd(r.inside_sq), _CMP_LE_OQ);
  const __m256d beyond = _mm256_cmp_pd(s, _mm256_set1_pd(r.beyond_sq), _CMP_GE_OQ);
  __m256d f = zero;
  if (_mm256_movemask_pd(_mm256_or_pd(inside, beyond)) != 0xF) {
    const __m256d d = _mm256_sqrt_pd(s);
    const __m256d ramp =
        _mm256_sub_pd(one, _mm256_div_pd(_mm256_sub_pd(d, _mm256_set1_pd(r.inner)), _mm256_set1_pd(r.span)));
    f = _mm256_blendv_pd(one, ramp, _mm256_cmp_pd(ramp, one, _CMP_LE_OQ));
    f = _mm256_blendv_pd(zero, f, _mm256_cmp_pd(ramp, zero, _CMP_GE_OQ));
    f = _mm256_blendv_pd(f, zero, _mm256_cmp_pd(d, _mm256_set1_pd(r.outer), _CMP_GT_OQ));
    f = _mm256_blendv_pd(f, one, _mm256_cmp_pd(d, _mm256_set1_pd(r.inner), _CMP_LT_OQ));
  }
  f = _mm256_blendv_pd(f, zero, beyond);
  return _mm256_blendv_pd(f, one, inside);
}

// The factors of the four columns from xsq[0] at squared y yy (in every lane).
BANDFX_AVX2 inline __m256d factors4(const double* xsq, __m256d yy, const Ramp& r) {
  return factor4(_mm256_add_pd(_mm256_loadu_pd(xsq), yy), r);
}

// Words as the effects read them: held to the depth of D.
template <class D>
BANDFX_AVX2 inline __m128i held(__m128i words) {
  if constexpr (D::kBits < 16) return _mm_min_epu16(words, _mm_set1_epi16(static_cast<short>(D::kMax)));
  return words;
}

// Four samples of D as doubles.
template <class D>
BANDFX_AVX2 inline __m256d load4(const typename D::Sample* p) {
  if constexpr (D::kDeep) {
    return _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(held<D>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))));
  } else {
    std::int32_t word;
    std::memcpy(&word, p, sizeof word);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(word)));
  }
}

// Four results (in 0 .. the depth's largest value) stored as samples of D.
template <class D>
BANDFX_AVX2 inline void store4(typename D::Sample* p, __m128i ints) {
  const __m128i words = _mm_packus_epi32(ints, ints);
  if constexpr (D::kDeep) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), words);
  } else {
    const std::int32_t word = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(p, &word, sizeof word);
  }
}

// trunc(f * v) of four samples.
template <class D>
BANDFX_AVX2 inline __m128i scaled4(__m256d f, const typename D::Sample* src) {
  return _mm256_cvttpd_epi32(_mm256_mul_pd(f, load4<D>(src)));
}

// trunc(f * (c - mid) + mid) of four samples (mid-grey of D).
template <class D>
BANDFX_AVX2 inline __m128i pulled4(__m256d f, const typename D::Sample* src) {
  const __m256d centre = _mm256_set1_pd(D::value(128));
  return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(f, _mm256_sub_pd(load4<D>(src), centre)), centre));
}

// trunc(f * v) of the four bytes in the low dword of `bytes`.
BANDFX_AVX2 inline __m128i scaled_pixels(__m256d f, __m128i bytes) {
  return _mm256_cvttpd_epi32(_mm256_mul_pd(f, _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(bytes))));
}

// U and V of chroma columns k .. k + 3 pulled by four factors.
template <class D>
BANDFX_AVX2 inline void pulled_chroma4(__m256d f, const ChromaRowOf<typename D::Sample>& c, int k) {
  store4<D>(c.dst_u + k, pulled4<D>(f, c.src_u + k));
  store4<D>(c.dst_v + k, pulled4<D>(f, c.src_v + k));
}

// Bytes 0-2 of four pixels from their 16 bytes regrouped by position (byte j
// of pixel p at 4j + p), each lane scaled by its pixel's factor, back in pixel
// order; the remaining bytes of the result are zero.
BANDFX_AVX2 inline __m128i scaled_pixels4(__m256d f, __m128i grouped, __m128i by_pixel) {
  const __m128i s0 = _mm256_cvttpd_epi32(_mm256_mul_pd(f, _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(grouped))));
  const __m128i s1 =
      _mm256_cvttpd_epi32(_mm256_mul_pd(f, _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(grouped, 4)))));
  const __m128i s2 =
      _mm256_cvttpd_epi32(_mm256_mul_pd(f, _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(grouped, 8)))));
  const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(s0, s1), _mm_packus_epi32(s2, s2));
  return _mm_shuffle_epi8(bytes, by_pixel);
}

// Four pixels at a time through 16-byte loads and stores: 4-byte pixels keep
// byte 3 from the source; 3-byte ones (12 bytes) only while two more pixels
// follow in the segment, the four bytes after them stored as they were read
// and rewritten by the next step.
template <int kBytes>
BANDFX_AVX2 void packed_segment_avx2(std::uint8_t* dst, const std::uint8_t* src, const double* xsq, int n,
                                     double yy, const Ramp& ramp) {
  const __m256d y2 = _mm256_set1_pd(yy);
  const __m128i by_byte = kBytes == 4 ? _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15)
                                      : _mm_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, 12, 13, 14, 15);
  const __m128i by_pixel = kBytes == 4 ? _mm_setr_epi8(0, 4, 8, -1, 1, 5, 9, -1, 2, 6, 10, -1, 3, 7, 11, -1)
                                       : _mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
  const __m128i kept = kBytes == 4 ? _mm_set1_epi32(static_cast<int>(0xFF000000u)) : _mm_setr_epi32(0, 0, 0, -1);
  constexpr int kAhead = kBytes == 4 ? 4 : 6;
  int i = 0;
  for (; i + kAhead <= n; i += 4) {
    const __m256d f = factors4(xsq + i, y2, ramp);
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * kBytes));
    const __m128i out = scaled_pixels4(f, _mm_shuffle_epi8(in, by_byte), by_pixel);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * kBytes), _mm_or_si128(out, _mm_and_si128(in, kept)));
  }
  if constexpr (kBytes == 4)
    packed4_segment(dst + i * 4, src + i * 4, xsq + i, n - i, yy, ramp);
  else
    packed3_segment(dst + i * 3, src + i * 3, xsq + i, n - i, yy, ramp);
}

// The plain segments of D, for the last pixels.
template <class D>
inline RowsOf<typename D::Sample> plain_of() {
  if constexpr (D::kDeep) {
    return plain_rows<D>();
  } else {
    return {packed3_segment,     packed4_segment,         luma_segment,
            luma_chroma_segment, luma_full_chroma_segment, packed_422_segment};
  }
}

template <class D, class W = typename D::Sample>
BANDFX_AVX2 void luma_segment_avx2(W* dst, const W* src, const double* xsq, int n, double yy, const Ramp& ramp) {
  const __m256d y2 = _mm256_set1_pd(yy);
  int i = 0;
  for (; i + 4 <= n; i += 4)
    store4<D>(dst + i, scaled4<D>(factors4(xsq + i, y2, ramp), src + i));
  plain_of<D>().luma(dst + i, src + i, xsq + i, n - i, yy, ramp);
}

// Eight luma columns (from an even one) and their four chroma columns at a time.
template <class D, class W = typename D::Sample>
BANDFX_AVX2 void luma_chroma_segment_avx2(W* dst, const W* src, const ChromaRowOf<W>& c, const double* xsq, int n,
                                          double yy, const Ramp& ramp) {
  const __m256d y2 = _mm256_set1_pd(yy);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256d low = factors4(xsq + i, y2, ramp);
    const __m256d high = factors4(xsq + i + 4, y2, ramp);
    store4<D>(dst + i, scaled4<D>(low, src + i));
    store4<D>(dst + i + 4, scaled4<D>(high, src + i + 4));
    // The factors of columns i, i + 2, i + 4, i + 6.
    const __m256d even = _mm256_permute4x64_pd(_mm256_unpacklo_pd(low, high), 0xD8);
    pulled_chroma4<D>(even, c, i / 2);
  }
  plain_of<D>().luma_chroma(dst + i, src + i, c.from(i / 2), xsq + i, n - i, yy, ramp);
}

// trunc(f * v) of four words (as 32-bit integers).
BANDFX_AVX2 inline __m128i scaled_words4(__m256d f, __m128i words) {
  return _mm256_cvttpd_epi32(_mm256_mul_pd(f, _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(words))));
}

// Pixels of four words, four at a time: their 32 bytes regrouped by sample
// (sample j of pixel p at word 4j + p), samples 0-2 scaled by the pixels'
// factors, sample 3 as read, back in pixel order.
template <class D, class W = typename D::Sample>
BANDFX_AVX2 void packed4_words_avx2(W* dst, const W* src, const double* xsq, int n, double yy, const Ramp& ramp) {
  const __m256d y2 = _mm256_set1_pd(yy);
  // In each 128-bit half, words of its two pixels by sample; then the halves' dwords interleaved.
  const __m256i pair_by_sample = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9,
                                                  2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  const __m256i by_sample = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i by_pair = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const __m256i pair_by_pixel = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5,
                                                 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d f = factors4(xsq + i, y2, ramp);
    __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
    if constexpr (D::kBits < 16) in = _mm256_min_epu16(in, _mm256_set1_epi16(static_cast<short>(D::kMax)));
    const __m256i grouped = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(in, pair_by_sample), by_sample);
    const __m128i rg = _mm256_castsi256_si128(grouped);
    const __m128i ba = _mm256_extracti128_si256(grouped, 1);
    const __m128i r = scaled_words4(f, rg), g = scaled_words4(f, _mm_srli_si128(rg, 8));
    const __m128i b = scaled_words4(f, ba), a = _mm_cvtepu16_epi32(_mm_srli_si128(ba, 8));
    const __m256i out = _mm256_set_m128i(_mm_packus_epi32(b, a), _mm_packus_epi32(r, g));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i),
                        _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(out, by_pair), pair_by_pixel));
  }
  plain_of<D>().packed4(dst + 4 * i, src + 4 * i, xsq + i, n - i, yy, ramp);
}

// Eight samples of one plane from p as two vectors of four doubles.
struct Samples8 {
  __m256d low, high;
};
template <class D>
BANDFX_AVX2 inline Samples8 load8(const typename D::Sample* p) {
  if constexpr (D::kDeep) {
    const __m128i v = held<D>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return {_mm256_cvtepi32_pd(_mm_cvtepu16_epi32(v)), _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(_mm_srli_si128(v, 8)))};
  } else {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return {_mm256_cvtepi32_pd(_mm_cvtepu8_epi32(v)), _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(v, 4)))};
  }
}

template <class D>
BANDFX_AVX2 inline void store8(typename D::Sample* p, __m128i low, __m128i high) {
  const __m128i words = _mm_packus_epi32(low, high);
  if constexpr (D::kDeep) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), words);
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(words, words));
  }
}

// trunc(f * (c - mid) + mid) of eight samples of one chroma plane.
template <class D>
BANDFX_AVX2 inline void pull8(typename D::Sample* dst, const typename D::Sample* src, __m256d low, __m256d high) {
  const __m256d centre = _mm256_set1_pd(D::value(128));
  const Samples8 c = load8<D>(src);
  store8<D>(dst, _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(low, _mm256_sub_pd(c.low, centre)), centre)),
            _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(high, _mm256_sub_pd(c.high, centre)), centre)));
}

// Eight columns and their own eight chroma columns at a time: one factor per
// pixel, applied to its Y, U and V.
template <class D, class W = typename D::Sample>
BANDFX_AVX2 void luma_full_chroma_segment_avx2(W* dst, const W* src, const ChromaRowOf<W>& c, const double* xsq,
                                               int n, double yy, const Ramp& ramp) {
  const __m256d y2 = _mm256_set1_pd(yy);
  const ChromaRowOf<W> row = c;  // in locals, as the plain segment holds it
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256d low = factors4(xsq + i, y2, ramp), high = factors4(xsq + i + 4, y2, ramp);
    const Samples8 y = load8<D>(src + i);
    store8<D>(dst + i, _mm256_cvttpd_epi32(_mm256_mul_pd(low, y.low)),
              _mm256_cvttpd_epi32(_mm256_mul_pd(high, y.high)));
    pull8<D>(row.dst_u + i, row.src_u + i, low, high);
    pull8<D>(row.dst_v + i, row.src_v + i, low, high);
  }
  plain_of<D>().luma_full_chroma(dst + i, src + i, row.from(i), xsq + i, n - i, yy, ramp);
}

// Eight pixels (four pairs, 16 bytes) of a packed 4:2:2 row at a time: the
// bytes grouped as Y0..Y7, U0..U3, V0..V3, scaled and pulled as
// luma_chroma_segment_avx2 does its planes, and put back in place.
BANDFX_AVX2 void packed_422_segment_avx2(std::uint8_t* dst, const std::uint8_t* src, const double* xsq, int n,
                                         double yy, const Ramp& ramp, PackedPlacing at) {
  const __m256d y2 = _mm256_set1_pd(yy);
  alignas(16) std::int8_t grouped[16], placed[16];
  for (int k = 0; k < 4; ++k) {
    grouped[2 * k] = static_cast<std::int8_t>(4 * k + at.luma);
    grouped[2 * k + 1] = static_cast<std::int8_t>(4 * k + at.luma + 2);
    grouped[8 + k] = static_cast<std::int8_t>(4 * k + at.u);
    grouped[12 + k] = static_cast<std::int8_t>(4 * k + at.v);
  }
  for (int j = 0; j < 16; ++j) placed[grouped[j]] = static_cast<std::int8_t>(j);
  const __m128i by_sample = _mm_load_si128(reinterpret_cast<const __m128i*>(grouped));
  const __m128i by_pair = _mm_load_si128(reinterpret_cast<const __m128i*>(placed));
  const __m256d centre = _mm256_set1_pd(128.0);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256d low = factors4(xsq + i, y2, ramp);
    const __m256d high = factors4(xsq + i + 4, y2, ramp);
    const __m128i in = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i)), by_sample);
    const __m128i y0 = scaled_pixels(low, in), y1 = scaled_pixels(high, _mm_srli_si128(in, 4));
    // The factors of columns i, i + 2, i + 4, i + 6.
    const __m256d even = _mm256_permute4x64_pd(_mm256_unpacklo_pd(low, high), 0xD8);
    const __m256d u = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(in, 8)));
    const __m256d v = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(in, 12)));
    const __m128i pu = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(even, _mm256_sub_pd(u, centre)), centre));
    const __m128i pv = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(even, _mm256_sub_pd(v, centre)), centre));
    const __m128i out = _mm_packus_epi16(_mm_packus_epi32(y0, y1), _mm_packus_epi32(pu, pv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm_shuffle_epi8(out, by_pair));
  }
  packed_422_segment(dst + 2 * i, src + 2 * i, xsq + i, n - i, yy, ramp, at);
}

}  // namespace

void vignette_init_avx2(VignetteRows& rows) {
  rows.packed3 = packed_segment_avx2<3>;
  rows.packed4 = packed_segment_avx2<4>;
  rows.luma = luma_segment_avx2<Bytes8>;
  rows.luma_chroma = luma_chroma_segment_avx2<Bytes8>;
  rows.luma_full_chroma = luma_full_chroma_segment_avx2<Bytes8>;
  rows.packed_422 = packed_422_segment_avx2;
}

// Words: the same planar segments, and pixels of four words (three-word
// pixels keep the plain segment).
template <class D>
void vignette_words_init_avx2(RowsOf<typename D::Sample>& rows) {
  rows.packed4 = packed4_words_avx2<D>;
  rows.luma = luma_segment_avx2<D>;
  rows.luma_chroma = luma_chroma_segment_avx2<D>;
  rows.luma_full_chroma = luma_full_chroma_segment_avx2<D>;
}

template void vignette_words_init_avx2<Words10>(RowsOf<std::uint16_t>&);
template void vignette_words_init_avx2<Words12>(RowsOf<std::uint16_t>&);
template void vignette_words_init_avx2<Words16>(RowsOf<std::uint16_t>&);

}  // namespace bandfx::vignette
