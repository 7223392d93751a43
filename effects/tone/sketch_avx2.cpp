// SPDX-License-Identifier: MIT
// "Sketch" on AVX2: the same integers as the plain stages, more at a time.
#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "effects/tone/sketch_rows.h"
#include "runtime/simd.h"

namespace bandfx::sketch {
namespace {

// 32 samples at a time in 16-bit lanes (each 128-bit half widened by itself,
// so the final pack restores the order), where the line value (6 * 255 + 2000
// at most, -4 * 255 - 2000 at least) fits. The taps are paired bytewise and
// summed by multiply-adds: (c, a0) with (6, -1), (a2, b0) with (-1, -1), whose
// sums (-510 .. 1530) never saturate. With the range 0..255 the final pack's
// saturation is the hold. Columns 0 and W - 1 and rows narrower than a
// vector's interior stay on the plain row.
template <bool kHeld>
BANDFX_AVX2 inline __m256i line16(__m256i c_a0, __m256i a2_b0, __m256i b2, __m256i off, __m256i low, __m256i high) {
  const __m256i centre = _mm256_maddubs_epi16(c_a0, _mm256_set1_epi16(static_cast<short>(0xFF06)));
  const __m256i pair = _mm256_maddubs_epi16(a2_b0, _mm256_set1_epi16(-1));
  const __m256i v = _mm256_add_epi16(_mm256_sub_epi16(_mm256_add_epi16(centre, pair), b2), off);
  if constexpr (!kHeld) return v;
  return _mm256_min_epi16(_mm256_max_epi16(v, low), high);
}

BANDFX_AVX2 inline __m256i load32(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

template <bool kHeld>
BANDFX_AVX2 void line_columns(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b,
                              int last, int offset, int lo, int hi) {
  const __m256i off = _mm256_set1_epi16(static_cast<short>(offset));
  const __m256i low = _mm256_set1_epi16(static_cast<short>(lo)), high = _mm256_set1_epi16(static_cast<short>(hi));
  const __m256i zero = _mm256_setzero_si256();
  // Columns 1 .. last - 1, the last 32 moved back to end at last - 1.
  for (int x = 1;; x += 32) {
    if (x + 32 > last) x = last - 32;
    const __m256i a0 = load32(a + x - 1), a2 = load32(a + x + 1), c1 = load32(c + x);
    const __m256i b0 = load32(b + x - 1), b2 = load32(b + x + 1);
    const __m256i v0 = line16<kHeld>(_mm256_unpacklo_epi8(c1, a0), _mm256_unpacklo_epi8(a2, b0),
                                     _mm256_unpacklo_epi8(b2, zero), off, low, high);
    const __m256i v1 = line16<kHeld>(_mm256_unpackhi_epi8(c1, a0), _mm256_unpackhi_epi8(a2, b0),
                                     _mm256_unpackhi_epi8(b2, zero), off, low, high);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(v0, v1));
    if (x + 32 >= last) break;
  }
}

BANDFX_AVX2 void line_row_avx2(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c,
                               const std::uint8_t* b, int width, int offset, int lo, int hi) {
  const int last = width - 1;
  if (last - 1 < 32) return line_row(out, a, c, b, width, offset, lo, hi);
  auto held = [lo, hi](int v) { return static_cast<std::uint8_t>(v < lo ? lo : (v > hi ? hi : v)); };
  out[0] = held(line_value(a, c, b, 0, 0, 1, offset));
  if (lo == 0 && hi == 255)
    line_columns<false>(out, a, c, b, last, offset, lo, hi);
  else
    line_columns<true>(out, a, c, b, last, offset, lo, hi);
  out[last] = held(line_value(a, c, b, last, last - 1, last, offset));
}

// Packed 4:2:2: each 16-bit lane one pixel pair, its luma in the low byte
// (kHigh: the high one) and its chroma in the other, 16 pairs a vector.
// Pairs 1 .. width - 2 (both neighbours in the row), the last 16 moved back;
// the edge pairs and those of narrower rows stay on the plain row. High luma
// bytes are read as the low bytes of the words one byte on (a mask, which
// takes its load along, where a shift needs one of its own), except in the
// vectors whose right taps would then read a byte past the row.
template <bool kHigh>
BANDFX_AVX2 void packed_line_vectors(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c,
                                   const std::uint8_t* b, int last, int offset, int lo, int hi) {
  const __m256i off = _mm256_set1_epi16(static_cast<short>(offset));
  const __m256i low = _mm256_set1_epi16(static_cast<short>(lo)), high = _mm256_set1_epi16(static_cast<short>(hi));
  const __m256i mask = _mm256_set1_epi16(0x00FF);
  const __m256i neutral = _mm256_set1_epi16(kHigh ? 0x0080 : static_cast<short>(0x8000));
  bool inside = true;  // the byte after a vector's right taps lies in the row
  const auto luma = [&](const std::uint8_t* p) BANDFX_AVX2 {
    if (kHigh && inside) return _mm256_and_si256(load32(p + 1), mask);
    const __m256i v = load32(p);
    return kHigh ? _mm256_srli_epi16(v, 8) : _mm256_and_si256(v, mask);
  };
  for (int x = 1;; x += 16) {
    if (x + 16 > last) x = last - 16;
    inside = x + 17 <= last;
    const std::ptrdiff_t i = 2 * static_cast<std::ptrdiff_t>(x);
    const __m256i centre = luma(c + i);
    const __m256i six = _mm256_add_epi16(_mm256_slli_epi16(centre, 2), _mm256_slli_epi16(centre, 1));
    const __m256i taps = _mm256_add_epi16(_mm256_add_epi16(luma(a + i - 2), luma(a + i + 2)),
                                          _mm256_add_epi16(luma(b + i - 2), luma(b + i + 2)));
    __m256i v = _mm256_add_epi16(_mm256_sub_epi16(six, taps), off);
    v = _mm256_min_epi16(_mm256_max_epi16(v, low), high);
    if constexpr (kHigh) v = _mm256_slli_epi16(v, 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_or_si256(v, neutral));
    if (x + 16 >= last) break;
  }
}

BANDFX_AVX2 void packed_line_row_avx2(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c,
                                      const std::uint8_t* b, int width, int pairs, int luma_byte, int offset, int lo,
                                      int hi) {
  const int last = width - 1;
  if (last - 1 < 16) return packed_line_row(out, a, c, b, width, pairs, luma_byte, offset, lo, hi);
  if (luma_byte == 0)
    packed_line_vectors<false>(out, a, c, b, last, offset, lo, hi);
  else
    packed_line_vectors<true>(out, a, c, b, last, offset, lo, hi);
  // Pair 0, the last pair with luma and any pair past it, as the plain row.
  packed_line_pairs(out, a, c, b, width, luma_byte, offset, lo, hi, 0, 1);
  packed_line_pairs(out, a, c, b, width, luma_byte, offset, lo, hi, last, pairs);
}

// A luma weight w as the 16-bit multiplier of the high-half products:
// (v * (w << 6)) >> 16 is (v * w) >> 10, the floor of the tables (the
// equivalence tests check every entry against it).
constexpr int high_weight(int w) { return w << 6; }

// The luma of eight pixels held in 32-bit lanes (byte 3 ignored): bytes 0 and
// 2 of a pixel taken in the low bytes of its two 16-bit words, bytes 1 and 3
// in the high ones, each multiplied by its weight (0 for byte 3); the three
// products of a pixel are then summed by one multiply-add.
template <int kRed>
BANDFX_AVX2 inline __m256i luma8(__m256i px) {
  constexpr int kWeight0 = kRed == 0 ? 306 : 117, kWeight2 = kRed == 0 ? 117 : 306;
  const __m256i even_w = _mm256_set1_epi32(high_weight(kWeight0) | (high_weight(kWeight2) << 16));
  const __m256i odd_w = _mm256_set1_epi32(high_weight(601));
  const __m256i even = _mm256_mulhi_epu16(_mm256_and_si256(px, _mm256_set1_epi16(0x00FF)), even_w);
  const __m256i odd = _mm256_mulhi_epu16(_mm256_srli_epi16(px, 8), odd_w);
  return _mm256_madd_epi16(_mm256_add_epi16(even, odd), _mm256_set1_epi16(1));
}

// Luma of 32 pixels, eight to each vector, stored as 32 bytes.
template <int kRed>
BANDFX_AVX2 inline void luma32(std::uint8_t* out, __m256i px0, __m256i px1, __m256i px2, __m256i px3) {
  const __m256i low = _mm256_packs_epi32(luma8<kRed>(px0), luma8<kRed>(px1));
  const __m256i high = _mm256_packs_epi32(luma8<kRed>(px2), luma8<kRed>(px3));
  // Dword k of the pack holds pixels 4k.. of vector k % 4 and half k / 4.
  const __m256i bytes =
      _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
}

// One colour byte of eight 3-byte pixels into 16-bit lanes, in each 128-bit
// half: byte `kByte` of pixel i sits at 3i + kByte of the half's 24 bytes, of
// which `head` holds bytes 0..15 and `tail` bytes 8..23.
struct ChannelPicks {
  alignas(32) std::int8_t head[32], tail[32];
};

constexpr ChannelPicks channel_picks(int byte) {
  ChannelPicks c{};
  for (int h = 0; h < 2; ++h)
    for (int i = 0; i < 8; ++i) {
      const int at = 3 * i + byte;
      c.head[16 * h + 2 * i] = static_cast<std::int8_t>(at < 16 ? at : -1);
      c.tail[16 * h + 2 * i] = static_cast<std::int8_t>(at < 16 ? -1 : at - 8);
      c.head[16 * h + 2 * i + 1] = c.tail[16 * h + 2 * i + 1] = -1;
    }
  return c;
}

template <int kByte>
BANDFX_AVX2 inline __m256i channel16(__m256i head, __m256i tail) {
  static constexpr ChannelPicks kPicks = channel_picks(kByte);
  return _mm256_or_si256(_mm256_shuffle_epi8(head, _mm256_load_si256(reinterpret_cast<const __m256i*>(kPicks.head))),
                         _mm256_shuffle_epi8(tail, _mm256_load_si256(reinterpret_cast<const __m256i*>(kPicks.tail))));
}

// The luma of sixteen 3-byte pixels (exactly their 48 bytes read) in 16-bit
// lanes: each colour byte on its own lane, so one high-half product gives each
// term and two additions the sum.
template <int kRed>
BANDFX_AVX2 inline __m256i luma16_3(const std::uint8_t* p) {
  const __m256i head = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 24),
                                           reinterpret_cast<const __m128i*>(p));
  const __m256i tail = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 32),
                                           reinterpret_cast<const __m128i*>(p + 8));
  const __m256i red = _mm256_mulhi_epu16(channel16<kRed>(head, tail), _mm256_set1_epi16(high_weight(306)));
  const __m256i green = _mm256_mulhi_epu16(channel16<1>(head, tail), _mm256_set1_epi16(high_weight(601)));
  const __m256i blue = _mm256_mulhi_epu16(channel16<2 - kRed>(head, tail), _mm256_set1_epi16(high_weight(117)));
  return _mm256_add_epi16(_mm256_add_epi16(red, green), blue);
}

template <Order kOrder>
BANDFX_AVX2 void luma_row_avx2(std::uint8_t* out, const std::uint8_t* src, int width) {
  constexpr bool kThree = kOrder == Order::kRgb3 || kOrder == Order::kBgr3;
  constexpr int kRed = kOrder == Order::kBgr3 || kOrder == Order::kBgr4 ? 2 : 0;
  constexpr int kBytes = kThree ? 3 : 4;
  // 32 pixels a block, the last block moved back.
  int x = 0;
  if (width >= 32) {
    for (;; x += 32) {
      if (x + 32 > width) x = width - 32;
      const std::uint8_t* p = src + x * kBytes;
      if constexpr (kThree) {
        // Each half's pixels 0..7 and 8..15 land in 64-bit quarters 0, 2 and
        // 1, 3 of the pack.
        const __m256i bytes = _mm256_packus_epi16(luma16_3<kRed>(p), luma16_3<kRed>(p + 48));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute4x64_epi64(bytes, 0xD8));
      } else {
        const __m256i* v = reinterpret_cast<const __m256i*>(p);
        luma32<kRed>(out + x, _mm256_loadu_si256(v), _mm256_loadu_si256(v + 1), _mm256_loadu_si256(v + 2),
                     _mm256_loadu_si256(v + 3));
      }
      if (x + 32 >= width) break;
    }
    x += 32;
  }
  luma_row<kOrder>(out + x, src + x * kBytes, width - x);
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

// The offsets c for which slope k of shift `shift` gives every entry of
// `table`: false when they do not meet, else c set to the middle of them.
BANDFX_AVX2 bool linear_offset(int k, int shift, const std::uint8_t* table, int& c) {
  const __m256i kk = _mm256_set1_epi32(k);
  const __m256i step = _mm256_set1_epi32(8);
  const __m256i top = _mm256_set1_epi32((1 << shift) - 1);
  const __m128i by = _mm_cvtsi32_si128(shift);
  __m256i lo = _mm256_set1_epi32(INT32_MIN), hi = _mm256_set1_epi32(INT32_MAX);
  const int j = (1 << shift) - k;
  for (int m = 0; m < 256; ++m) {
    const __m256i jm = _mm256_set1_epi32(j * m);
    __m256i p8 = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int p = 0; p < 256; p += 8, p8 = _mm256_add_epi32(p8, step)) {
      const __m256i t =
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + m * 256 + p)));
      // t * 2^S - (K * p + J * m): the least c; that plus 2^S - 1: the most.
      const __m256i least = _mm256_sub_epi32(_mm256_sll_epi32(t, by), _mm256_add_epi32(_mm256_mullo_epi32(p8, kk), jm));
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
  return search_linear(
      weight, [table](int k, int shift, int& c) { return linear_offset(k, shift, table, c); }, form);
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

// Byte q * 16 + i of the 48 bytes of sixteen 3-byte pixels takes line value
// (q * 16 + i) / 3 of the sixteen in m16: each value spread over its pixel's bytes.
[[gnu::always_inline]] BANDFX_AVX2 inline __m128i spread3(__m128i m16, int q) {
  const __m128i spread[3] = {_mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5),
                             _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10),
                             _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15)};
  return _mm_shuffle_epi8(m16, spread[q]);
}

// 3-byte pixels, sixteen (48 bytes) at a time: each pixel's line value spread
// over its three bytes, every byte blended alike.
BANDFX_AVX2 void linear3_row(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* m, int width,
                             const Blend& blend) {
  const int k = blend.form.k;
  const __m256i halves = _mm256_set1_epi32(static_cast<int>((static_cast<unsigned>(k & 127) << 16) | (k >> 7)));
  const __m256i c = _mm256_set1_epi32(blend.form.c);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i m16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
#pragma GCC unroll 3
    for (int q = 0; q < 3; ++q) {
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * 3 + 16 * q;
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), linear16(p, spread3(m16, q), halves, c));
    }
  }
  blend_row<3>(out + x * 3, in + x * 3, m + x, width - x, blend);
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
  blend_row<4>(out + x * 4, in + x * 4, m + x, width - x, blend);
}

// The short form on 32 bytes p and their line values ms: (K p + J m + c) >> 7
// from one multiply-add of the byte pairs (p, m) with (K, J), K and J in
// 1..127 and c in 0..127 (find_linear_avx2), so every sum fits 16 bits.
// The pairs are formed within each 128-bit half, and the pack restores the order.
BANDFX_AVX2 inline __m256i short32(__m256i p, __m256i ms, __m256i kj, __m256i c) {
  const __m256i v0 = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(p, ms), kj), c);
  const __m256i v1 = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(p, ms), kj), c);
  return _mm256_packus_epi16(_mm256_srai_epi16(v0, kShortShift), _mm256_srai_epi16(v1, kShortShift));
}

// The (K, J) byte pairs and the offset of the short form.
BANDFX_AVX2 inline __m256i short_pairs(const LinearBlend& form) {
  return _mm256_set1_epi16(static_cast<short>((form.j << 8) | form.k));
}

// 3-byte pixels, 32 (three vectors) at a time. Byte i of 128-bit half h of
// vector q belongs to pixel (32q + 16h + i) / 3, whose line value lies in the
// same 128-bit half of the 32 loaded for the block for every q and h (halves
// 0, 0 for q = 0; 0, 1 for q = 1; 1, 1 for q = 2): each vector's line values
// are that pair of halves of the load, shuffled within each half.
struct SpreadPicks {
  alignas(32) std::int8_t index[3][32];
};

constexpr SpreadPicks spread_picks() {
  SpreadPicks s{};
  for (int q = 0; q < 3; ++q)
    for (int h = 0; h < 2; ++h)
      for (int i = 0; i < 16; ++i) {
        const int pixel = (32 * q + 16 * h + i) / 3;
        s.index[q][16 * h + i] = static_cast<std::int8_t>(pixel % 16);
      }
  return s;
}

BANDFX_AVX2 void short3_row(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* m, int width,
                            const Blend& blend) {
  static constexpr SpreadPicks kPicks = spread_picks();
  const __m256i kj = short_pairs(blend.form);
  const __m256i c = _mm256_set1_epi16(static_cast<short>(blend.form.c));
  __m256i spread[3];
  for (int q = 0; q < 3; ++q) spread[q] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPicks.index[q]));
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + x));
    const __m256i halves[3] = {_mm256_permute2x128_si256(values, values, 0x00), values,
                               _mm256_permute2x128_si256(values, values, 0x11)};
#pragma GCC unroll 3
    for (int q = 0; q < 3; ++q) {
      const __m256i ms = _mm256_shuffle_epi8(halves[q], spread[q]);
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * 3 + 32 * q;
      const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), short32(p, ms, kj, c));
    }
  }
  blend_row<3>(out + x * 3, in + x * 3, m + x, width - x, blend);
}

// 4-byte pixels, each 128-bit half widened by itself (the final pack restores
// the order), byte 3 kept from the source; 32 at a time, the line values of
// pixels 8q .. 8q + 7 four to each half of a vector from half q / 2 of the 32
// loaded, then eight at a time.
// Pixels x .. x + 7 with their line values spread over their bytes in ms.
BANDFX_AVX2 inline void short4_eight(std::uint8_t* out, const std::uint8_t* in, int x, __m256i ms, __m256i kj,
                                     __m256i c, __m256i byte3) {
  const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x * 4));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4), _mm256_blendv_epi8(short32(p, ms, kj, c), p, byte3));
}

BANDFX_AVX2 void short4_row(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* m, int width,
                            const Blend& blend) {
  const __m256i kj = short_pairs(blend.form);
  const __m256i c = _mm256_set1_epi16(static_cast<short>(blend.form.c));
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6,
                                          6, 6, 6, 7, 7, 7, 7);
  const __m256i spread_next = _mm256_add_epi8(spread, _mm256_set1_epi8(8));
  const __m256i byte3 = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + x));
    const __m256i first = _mm256_permute2x128_si256(values, values, 0x00);
    const __m256i second = _mm256_permute2x128_si256(values, values, 0x11);
    short4_eight(out, in, x, _mm256_shuffle_epi8(first, spread), kj, c, byte3);
    short4_eight(out, in, x + 8, _mm256_shuffle_epi8(first, spread_next), kj, c, byte3);
    short4_eight(out, in, x + 16, _mm256_shuffle_epi8(second, spread), kj, c, byte3);
    short4_eight(out, in, x + 24, _mm256_shuffle_epi8(second, spread_next), kj, c, byte3);
  }
  for (; x + 8 <= width; x += 8) {
    std::int64_t values;
    std::memcpy(&values, m + x, sizeof values);
    short4_eight(out, in, x, _mm256_shuffle_epi8(_mm256_set1_epi64x(values), spread), kj, c, byte3);
  }
  blend_row<4>(out + x * 4, in + x * 4, m + x, width - x, blend);
}

// Any weight, for bands too small to pay for the table: m + l * (p - m) in
// doubles, each product and sum the one the plain blend makes, then
// clamp_trunc's holds (NaN to the low side), truncation and the hold to 0..255.
BANDFX_AVX2 inline __m128i doubles4(__m128i p4, __m128i m4, __m256d weight) {
  const __m256d v =
      _mm256_add_pd(_mm256_cvtepi32_pd(m4), _mm256_mul_pd(weight, _mm256_cvtepi32_pd(_mm_sub_epi32(p4, m4))));
  const __m128i i = _mm256_cvttpd_epi32(hold(v, _mm256_set1_pd(-1e9), _mm256_set1_pd(1e9)));
  return _mm_min_epi32(_mm_max_epi32(i, _mm_setzero_si128()), _mm_set1_epi32(255));
}

// 4-byte pixels, four at a time, their bytes regrouped by position so that
// each lane holds one pixel's byte with that pixel's line value; byte 3 kept.
BANDFX_AVX2 void doubles4_row(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* m, int width,
                              const Blend& blend) {
  const __m256d weight = _mm256_set1_pd(blend.weight);
  const __m128i by_byte = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m128i by_pixel = _mm_setr_epi8(0, 4, 8, -1, 1, 5, 9, -1, 2, 6, 10, -1, 3, 7, 11, -1);
  const __m128i byte3 = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    std::int32_t four;
    std::memcpy(&four, m + x, sizeof four);
    const __m128i m4 = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x * 4));
    const __m128i grouped = _mm_shuffle_epi8(pixels, by_byte);
    const __m128i i0 = doubles4(_mm_cvtepu8_epi32(grouped), m4, weight);
    const __m128i i1 = doubles4(_mm_cvtepu8_epi32(_mm_srli_si128(grouped, 4)), m4, weight);
    const __m128i i2 = doubles4(_mm_cvtepu8_epi32(_mm_srli_si128(grouped, 8)), m4, weight);
    const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(i0, i1), _mm_packus_epi32(i2, i2));
    const __m128i kept = _mm_and_si128(pixels, byte3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_or_si128(_mm_shuffle_epi8(bytes, by_pixel), kept));
  }
  blend_row<4>(out + x * 4, in + x * 4, m + x, width - x, blend);
}

// 3-byte pixels, sixteen (48 bytes) at a time, each byte with its pixel's
// line value.
BANDFX_AVX2 void doubles3_row(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* m, int width,
                              const Blend& blend) {
  const __m256d weight = _mm256_set1_pd(blend.weight);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i m16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
#pragma GCC unroll 3
    for (int q = 0; q < 3; ++q) {
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * 3 + 16 * q;
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
      const __m128i ms = spread3(m16, q);
      const __m128i i0 = doubles4(_mm_cvtepu8_epi32(p), _mm_cvtepu8_epi32(ms), weight);
      const __m128i i1 =
          doubles4(_mm_cvtepu8_epi32(_mm_srli_si128(p, 4)), _mm_cvtepu8_epi32(_mm_srli_si128(ms, 4)), weight);
      const __m128i i2 =
          doubles4(_mm_cvtepu8_epi32(_mm_srli_si128(p, 8)), _mm_cvtepu8_epi32(_mm_srli_si128(ms, 8)), weight);
      const __m128i i3 =
          doubles4(_mm_cvtepu8_epi32(_mm_srli_si128(p, 12)), _mm_cvtepu8_epi32(_mm_srli_si128(ms, 12)), weight);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at),
                       _mm_packus_epi16(_mm_packus_epi32(i0, i1), _mm_packus_epi32(i2, i3)));
    }
  }
  blend_row<3>(out + x * 3, in + x * 3, m + x, width - x, blend);
}

}  // namespace

void sketch_init_avx2(SketchRows& rows) {
  rows.luma[static_cast<int>(Order::kRgb3)] = luma_row_avx2<Order::kRgb3>;
  rows.luma[static_cast<int>(Order::kBgr3)] = luma_row_avx2<Order::kBgr3>;
  rows.luma[static_cast<int>(Order::kRgb4)] = luma_row_avx2<Order::kRgb4>;
  rows.luma[static_cast<int>(Order::kBgr4)] = luma_row_avx2<Order::kBgr4>;
  rows.lines = line_row_avx2;
  rows.packed_lines = packed_line_row_avx2;
  rows.blend[0] = doubles3_row;
  rows.blend[1] = doubles4_row;
  rows.blend_table[0] = table_row<3>;
  rows.blend_table[1] = table_row<4>;
  rows.blend_linear[0] = linear3_row;
  rows.blend_linear[1] = linear4_row;
  rows.blend_short[0] = short3_row;
  rows.blend_short[1] = short4_row;
  rows.build_table = build_table_avx2;
  rows.find_linear = find_linear_avx2;
}

}  // namespace bandfx::sketch
