// "Sketch" on AVX2: the same integers as the plain stages, more at a time.
#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "effects/tone/sketch_rows.h"
#include "frame/simd.h"

namespace bandfx::sketch {
namespace {

BANDFX_AVX2 inline __m256i widen16(const std::uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Sixteen samples at a time in 16-bit lanes, where the line value (6 * 255 +
// 2000 at most, -4 * 255 - 2000 at least) fits. Columns 0 and W - 1 and rows
// narrower than a vector's interior stay on the plain row.
BANDFX_AVX2 void line_row_avx2(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c,
                               const std::uint8_t* b, int width, int offset, int lo, int hi) {
  const int last = width - 1;
  if (last - 1 < 16) return line_row(out, a, c, b, width, offset, lo, hi);
  auto held = [lo, hi](int v) { return static_cast<std::uint8_t>(v < lo ? lo : (v > hi ? hi : v)); };
  out[0] = held(line_value(a, c, b, 0, 0, 1, offset));
  const __m256i off = _mm256_set1_epi16(static_cast<short>(offset));
  const __m256i low = _mm256_set1_epi16(static_cast<short>(lo)), high = _mm256_set1_epi16(static_cast<short>(hi));
  // Columns 1 .. last - 1, the last sixteen moved back to end at last - 1.
  for (int x = 1;; x += 16) {
    if (x + 16 > last) x = last - 16;
    __m256i v = _mm256_mullo_epi16(widen16(c + x), _mm256_set1_epi16(6));
    v = _mm256_sub_epi16(v, widen16(a + x - 1));
    v = _mm256_sub_epi16(v, widen16(a + x + 1));
    v = _mm256_sub_epi16(v, widen16(b + x - 1));
    v = _mm256_sub_epi16(v, widen16(b + x + 1));
    v = _mm256_min_epi16(_mm256_max_epi16(_mm256_add_epi16(v, off), low), high);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(bytes));
    if (x + 16 >= last) break;
  }
  out[last] = held(line_value(a, c, b, last, last - 1, last, offset));
}

// The luma of eight pixels held in 32-bit lanes: (v * w) >> 10 for each weight
// of the tables, as the high half of (v << 6) * w in 16 bits ((v << 6) * w >> 16
// is the same floor; the equivalence tests check every entry against it). The
// upper 16 bits of each lane are zero, so their products are too.
template <int kRed, int kBlue>
BANDFX_AVX2 inline void luma8(std::uint8_t* out, __m256i px) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i red = _mm256_and_si256(_mm256_srli_epi32(px, 8 * kRed), byte);
  const __m256i green = _mm256_and_si256(_mm256_srli_epi32(px, 8), byte);
  const __m256i blue = _mm256_and_si256(_mm256_srli_epi32(px, 8 * kBlue), byte);
  __m256i luma = _mm256_mulhi_epu16(_mm256_slli_epi32(red, 6), _mm256_set1_epi32(306));
  luma = _mm256_add_epi32(luma, _mm256_mulhi_epu16(_mm256_slli_epi32(green, 6), _mm256_set1_epi32(601)));
  luma = _mm256_add_epi32(luma, _mm256_mulhi_epu16(_mm256_slli_epi32(blue, 6), _mm256_set1_epi32(117)));
  const __m256i words = _mm256_packus_epi32(luma, luma);
  const __m256i bytes =
      _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
}

template <Order kOrder>
BANDFX_AVX2 void luma_row_avx2(std::uint8_t* out, const std::uint8_t* src, int width) {
  constexpr bool kThree = kOrder == Order::kRgb3 || kOrder == Order::kBgr3;
  constexpr bool kBlueFirst = kOrder == Order::kBgr3 || kOrder == Order::kBgr4;
  constexpr int kRed = kBlueFirst ? 2 : 0, kBlue = kBlueFirst ? 0 : 2;
  int x = 0;
  if constexpr (kThree) {
    // Eight 3-byte pixels spread to 32-bit lanes from two 16-byte loads (the
    // second reads 4 bytes past them, so two more pixels must follow).
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4,
                                            5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    for (; x + 10 <= width; x += 8) {
      const std::uint8_t* p = src + x * 3;
      const __m256i both =
          _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)));
      luma8<kRed, kBlue>(out + x, _mm256_shuffle_epi8(both, spread));
    }
    luma_row<kOrder>(out + x, src + x * 3, width - x);
  } else {
    for (; x + 8 <= width; x += 8)
      luma8<kRed, kBlue>(out + x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x * 4)));
    luma_row<kOrder>(out + x, src + x * 4, width - x);
  }
}

// ---- the blend table and its integer form ----

// clamp_trunc's first holds, lane by lane: v > lo ? v : lo, then v < hi ? v : hi
// (NaN lands on lo), as compares and blends so no operand order is left to
// the compiler.
BANDFX_AVX2 inline __m256d hold(__m256d v, __m256d lo, __m256d hi) {
  v = _mm256_blendv_pd(lo, v, _mm256_cmp_pd(v, lo, _CMP_GT_OQ));
  return _mm256_blendv_pd(hi, v, _mm256_cmp_pd(v, hi, _CMP_LT_OQ));
}

// Four entries of one m: m + l * (p - m), held, truncated, held to 0..255 (the
// packs alone would saturate large values through signed 16 bits).
BANDFX_AVX2 inline __m128i blend_four(__m128i m4, __m256d md, __m128i p4, __m256d w) {
  const __m256d v = _mm256_add_pd(md, _mm256_mul_pd(w, _mm256_cvtepi32_pd(_mm_sub_epi32(p4, m4))));
  const __m128i i = _mm256_cvttpd_epi32(hold(v, _mm256_set1_pd(-1e9), _mm256_set1_pd(1e9)));
  return _mm_min_epi32(_mm_max_epi32(i, _mm_setzero_si128()), _mm_set1_epi32(255));
}

BANDFX_AVX2 void build_table_avx2(std::uint8_t* table, double weight) {
  const __m256d w = _mm256_set1_pd(weight);
  for (int m = 0; m < 256; ++m) {
    const __m128i m4 = _mm_set1_epi32(m);
    const __m256d md = _mm256_set1_pd(static_cast<double>(m));
    for (int p = 0; p < 256; p += 16) {
      const __m128i p4 = _mm_add_epi32(_mm_set1_epi32(p), _mm_setr_epi32(0, 1, 2, 3));
      const __m128i i0 = blend_four(m4, md, p4, w);
      const __m128i i1 = blend_four(m4, md, _mm_add_epi32(p4, _mm_set1_epi32(4)), w);
      const __m128i i2 = blend_four(m4, md, _mm_add_epi32(p4, _mm_set1_epi32(8)), w);
      const __m128i i3 = blend_four(m4, md, _mm_add_epi32(p4, _mm_set1_epi32(12)), w);
      const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(i0, i1), _mm_packus_epi32(i2, i3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(table + m * 256 + p), bytes);
    }
  }
}

// The offsets c for which slope k gives every entry of `table`: false when
// they do not meet, else c set to the middle of them.
BANDFX_AVX2 bool linear_offset(int k, const std::uint8_t* table, int& c) {
  const __m256i kk = _mm256_set1_epi32(k);
  const __m256i step = _mm256_set1_epi32(8);
  const __m256i top = _mm256_set1_epi32((1 << kLinearShift) - 1);
  __m256i lo = _mm256_set1_epi32(INT32_MIN), hi = _mm256_set1_epi32(INT32_MAX);
  const int j = (1 << kLinearShift) - k;
  for (int m = 0; m < 256; ++m) {
    const __m256i jm = _mm256_set1_epi32(j * m);
    __m256i p8 = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int p = 0; p < 256; p += 8, p8 = _mm256_add_epi32(p8, step)) {
      const __m256i t =
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + m * 256 + p)));
      // t * 2^22 - (K * p + J * m): the least c; that plus 2^22 - 1: the most.
      const __m256i least =
          _mm256_sub_epi32(_mm256_slli_epi32(t, kLinearShift), _mm256_add_epi32(_mm256_mullo_epi32(p8, kk), jm));
      lo = _mm256_max_epi32(lo, least);
      hi = _mm256_min_epi32(hi, _mm256_add_epi32(least, top));
    }
  }
  alignas(32) std::int32_t los[8], his[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(los), lo);
  _mm256_store_si256(reinterpret_cast<__m256i*>(his), hi);
  const std::int64_t low = *std::max_element(los, los + 8), high = *std::min_element(his, his + 8);
  if (low > high) return false;
  c = static_cast<int>(low + (high - low) / 2);
  return true;
}

BANDFX_AVX2 bool find_linear_avx2(double weight, const std::uint8_t* table, LinearBlend& form) {
  if (!(weight >= 0.0 && weight <= 1.0)) return false;
  constexpr int one = 1 << kLinearShift;
  const int below = static_cast<int>(weight * one);
  // K = 2^22 (weight 1) is left to its neighbour below, so that K >> 7 fits in 16 bits.
  for (int k : {below, below + 1, below - 1, below + 2}) {
    if (k < 0 || k >= one) continue;
    int c = 0;
    if (linear_offset(k, table, c)) {
      form = {k, one - k, c};
      return true;
    }
  }
  return false;
}

// Sixteen bytes p with their line values m by the integer form, as
// m + ((K * (p - m) + c) >> 22) (K p + J m = K (p - m) + 2^22 m). K * d comes
// from one multiply-add of 16-bit pairs (d * 2^7, d) with (K >> 7, K & 127):
// d * 2^7 fits in 16 bits, and K < 2^22 (find_linear_avx2) in two halves.
BANDFX_AVX2 inline __m128i linear16(__m128i p, __m128i m, __m256i halves, __m256i c) {
  const __m256i m16 = _mm256_cvtepu8_epi16(m);
  const __m256i d = _mm256_sub_epi16(_mm256_cvtepu8_epi16(p), m16);
  const __m256i d7 = _mm256_slli_epi16(d, 7);
  const __m256i low = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(d7, d), halves), c),
                                        kLinearShift);
  const __m256i high = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(d7, d), halves), c), kLinearShift);
  const __m256i v = _mm256_add_epi16(_mm256_packs_epi32(low, high), m16);
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08));
}

// 3-byte pixels, sixteen (48 bytes) at a time: each pixel's line value spread
// over its three bytes, every byte blended alike.
BANDFX_AVX2 void linear3_row(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* m, int width,
                             const Blend& blend) {
  const int k = blend.form.k;
  const __m256i halves = _mm256_set1_epi32(static_cast<int>((static_cast<unsigned>(k & 127) << 16) | (k >> 7)));
  const __m256i c = _mm256_set1_epi32(blend.form.c);
  const __m128i spread[3] = {_mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5),
                             _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10),
                             _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15)};
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i m16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
#pragma GCC unroll 3
    for (int q = 0; q < 3; ++q) {
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * 3 + 16 * q;
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), linear16(p, _mm_shuffle_epi8(m16, spread[q]), halves, c));
    }
  }
  table_row<3>(out + x * 3, in + x * 3, m + x, width - x, blend);
}

// (K * p + J * m + c) >> 22 of eight bytes p with their line values m.
BANDFX_AVX2 inline __m256i linear8(__m256i p8, __m256i m8, __m256i k, __m256i j, __m256i c) {
  const __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(p8, k), _mm256_add_epi32(_mm256_mullo_epi32(m8, j), c));
  return _mm256_srai_epi32(sum, kLinearShift);
}

// 4-byte pixels, eight at a time in 32-bit lanes, one colour byte after
// another (no lane spent on byte 3, which is copied).
BANDFX_AVX2 void linear4_row(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* m, int width,
                             const Blend& blend) {
  const __m256i k = _mm256_set1_epi32(blend.form.k), j = _mm256_set1_epi32(blend.form.j);
  const __m256i c = _mm256_set1_epi32(blend.form.c);
  const __m256i byte = _mm256_set1_epi32(0xFF);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x * 4));
    const __m256i m8 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + x)));
    const __m256i e0 = linear8(_mm256_and_si256(px, byte), m8, k, j, c);
    const __m256i e1 = linear8(_mm256_and_si256(_mm256_srli_epi32(px, 8), byte), m8, k, j, c);
    const __m256i e2 = linear8(_mm256_and_si256(_mm256_srli_epi32(px, 16), byte), m8, k, j, c);
    __m256i result = _mm256_and_si256(px, _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
    result = _mm256_or_si256(result, e0);
    result = _mm256_or_si256(result, _mm256_slli_epi32(e1, 8));
    result = _mm256_or_si256(result, _mm256_slli_epi32(e2, 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4), result);
  }
  table_row<4>(out + x * 4, in + x * 4, m + x, width - x, blend);
}

}  // namespace

void sketch_init_avx2(SketchRows& rows) {
  rows.luma[static_cast<int>(Order::kRgb3)] = luma_row_avx2<Order::kRgb3>;
  rows.luma[static_cast<int>(Order::kBgr3)] = luma_row_avx2<Order::kBgr3>;
  rows.luma[static_cast<int>(Order::kRgb4)] = luma_row_avx2<Order::kRgb4>;
  rows.luma[static_cast<int>(Order::kBgr4)] = luma_row_avx2<Order::kBgr4>;
  rows.lines = line_row_avx2;
  rows.blend_table[0] = table_row<3>;
  rows.blend_table[1] = table_row<4>;
  rows.blend_linear[0] = linear3_row;
  rows.blend_linear[1] = linear4_row;
  rows.build_table = build_table_avx2;
  rows.find_linear = find_linear_avx2;
}

}  // namespace bandfx::sketch
