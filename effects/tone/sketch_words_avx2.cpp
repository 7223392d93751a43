// SPDX-License-Identifier: MIT
// "Sketch" over words on AVX2, each value the plain one (words held to the
// depth first): line values sixteen a step in 16-bit lanes up to 12 bits and
// eight in 32-bit lanes at 16; luma eight pixels a step; the blend eight
// pixels a step, its product and sum in doubles, unfused, then held and
// truncated as clamp_trunc does (NaN to the low side), or for a weight of few
// binary places by an exact integer shift. The edge columns and the last
// pixels of a row are left to the plain functions.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "effects/tone/sketch_rows.h"
#include "frame/sample_depth_avx2.h"
#include "runtime/simd.h"

namespace bandfx::sketch {
namespace {

// Eight words from p, held to the depth, in 32-bit lanes.
template <class D>
BANDFX_AVX2 inline __m256i words8(const typename D::Sample* p) {
  return _mm256_cvtepu16_epi32(held_words<D>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

// Sixteen words from p, held to the depth.
template <class D>
BANDFX_AVX2 inline __m256i words16(const typename D::Sample* p) {
  return held_words<D>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// Eight 32-bit lanes in 0 .. 65535 stored as words.
BANDFX_AVX2 inline void store8(std::uint16_t* p, __m256i v) {
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
}

template <class D>
BANDFX_AVX2 void line_row_avx2(std::uint16_t* out, const std::uint16_t* a, const std::uint16_t* c,
                               const std::uint16_t* b, int width, int offset, int lo, int hi) {
  auto held = [lo, hi](int v) { return static_cast<std::uint16_t>(v < lo ? lo : (v > hi ? hi : v)); };
  const int last = width - 1;
  if (last <= 0) return line_row_of<D>(out, a, c, b, width, offset, lo, hi);
  out[0] = held(line_value_of<D>(a, c, b, 0, 0, 1, offset));
  const __m256i off = _mm256_set1_epi32(offset), low = _mm256_set1_epi32(lo), high = _mm256_set1_epi32(hi);
  int x = 1;
  if constexpr (D::kBits <= 12) {
    // Sixteen in 16-bit lanes: 6c - the four taps lies in -4 * 4095 .. 6 * 4095;
    // adding the offset saturates only where the exact value is far beyond
    // lo .. hi on the same side, so the held value is the same.
    const __m256i off16 = _mm256_set1_epi16(static_cast<short>(offset));
    const __m256i low16 = _mm256_set1_epi16(static_cast<short>(lo)), high16 = _mm256_set1_epi16(static_cast<short>(hi));
    for (; x + 16 <= last; x += 16) {
      const __m256i centre = words16<D>(c + x);
      __m256i v = _mm256_add_epi16(_mm256_slli_epi16(centre, 2), _mm256_slli_epi16(centre, 1));
      v = _mm256_sub_epi16(v, _mm256_add_epi16(words16<D>(a + x - 1), words16<D>(a + x + 1)));
      v = _mm256_sub_epi16(v, _mm256_add_epi16(words16<D>(b + x - 1), words16<D>(b + x + 1)));
      v = _mm256_min_epi16(_mm256_max_epi16(_mm256_adds_epi16(v, off16), low16), high16);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), v);
    }
  }
  for (; x + 8 <= last; x += 8) {
    const __m256i centre = words8<D>(c + x);
    __m256i v = _mm256_add_epi32(_mm256_slli_epi32(centre, 2), _mm256_slli_epi32(centre, 1));
    v = _mm256_sub_epi32(v, _mm256_add_epi32(words8<D>(a + x - 1), words8<D>(a + x + 1)));
    v = _mm256_sub_epi32(v, _mm256_add_epi32(words8<D>(b + x - 1), words8<D>(b + x + 1)));
    v = _mm256_add_epi32(v, off);
    store8(out + x, _mm256_min_epi32(_mm256_max_epi32(v, low), high));
  }
  for (; x < last; ++x) out[x] = held(line_value_of<D>(a, c, b, x, x - 1, x + 1, offset));
  out[last] = held(line_value_of<D>(a, c, b, last, last - 1, last, offset));
}

// Eight pixels of kSamples samples are kSamples groups of eight lanes; sample
// j (of pixel j / kSamples) is lane j % 8 of group j / 8.
constexpr bool in_group(int j, int group) { return j / 8 == group; }

// Channel k of the eight pixels from group g: lane x takes lane (kSamples x + k) % 8
// where that sample lies in g (mask bit x).
constexpr int channel_lane(int samples, int k, int g, int x) {
  return in_group(samples * x + k, g) ? (samples * x + k) % 8 : 0;
}
constexpr int channel_mask(int samples, int k, int g) {
  int mask = 0;
  for (int x = 0; x < 8; ++x)
    if (in_group(samples * x + k, g)) mask |= 1 << x;
  return mask;
}

template <int kSamples, int kChannel, int kGroup>
BANDFX_AVX2 inline __m256i take_channel(__m256i into, const __m256i* groups) {
  if constexpr (kGroup >= kSamples || channel_mask(kSamples, kChannel, kGroup) == 0) {
    return into;
  } else {
    const __m256i lanes = _mm256_setr_epi32(
        channel_lane(kSamples, kChannel, kGroup, 0), channel_lane(kSamples, kChannel, kGroup, 1),
        channel_lane(kSamples, kChannel, kGroup, 2), channel_lane(kSamples, kChannel, kGroup, 3),
        channel_lane(kSamples, kChannel, kGroup, 4), channel_lane(kSamples, kChannel, kGroup, 5),
        channel_lane(kSamples, kChannel, kGroup, 6), channel_lane(kSamples, kChannel, kGroup, 7));
    return _mm256_blend_epi32(into, _mm256_permutevar8x32_epi32(groups[kGroup], lanes),
                              channel_mask(kSamples, kChannel, kGroup));
  }
}

// Channel k of eight pixels as eight lanes.
template <int kSamples, int kChannel>
BANDFX_AVX2 inline __m256i channel8(const __m256i* groups) {
  __m256i v = _mm256_setzero_si256();
  v = take_channel<kSamples, kChannel, 0>(v, groups);
  v = take_channel<kSamples, kChannel, 1>(v, groups);
  v = take_channel<kSamples, kChannel, 2>(v, groups);
  return take_channel<kSamples, kChannel, 3>(v, groups);
}

// The weighted samples of 16 words (four 4-sample pixels), (v * w) >> 10 for
// each sample's weight w (0 for sample 3): the 32-bit product from its two
// halves, its bits 10 .. 25 being the whole quotient (below 2^16).
template <class D>
BANDFX_AVX2 inline __m256i weighted16(const typename D::Sample* p, __m256i weights) {
  const __m256i v = words16<D>(p);
  const __m256i low = _mm256_srli_epi16(_mm256_mullo_epi16(v, weights), 10);
  return _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epu16(v, weights), 6), low);
}

template <class D, Order kOrder>
BANDFX_AVX2 void luma_row_avx2(std::uint16_t* out, const std::uint16_t* src, int width) {
  constexpr int kSamples = kOrder == Order::kRgb3 || kOrder == Order::kBgr3 ? 3 : 4;
  constexpr bool kBlueFirst = kOrder == Order::kBgr3 || kOrder == Order::kBgr4;
  constexpr int kRed = kBlueFirst ? 2 : 0, kBlue = kBlueFirst ? 0 : 2;
  int x = 0;
  if constexpr (kSamples == 4) {
    // Sums of the three weighted samples of a pixel by two horizontal adds
    // (in 16 bits: the sum is below 2^16, and the adds wrap, never saturate).
    constexpr short k0 = kBlueFirst ? 117 : 306, k2 = kBlueFirst ? 306 : 117;
    const __m256i weights = _mm256_setr_epi16(k0, 601, k2, 0, k0, 601, k2, 0, k0, 601, k2, 0, k0, 601, k2, 0);
    for (; x + 8 <= width; x += 8) {
      const typename D::Sample* px = src + static_cast<std::ptrdiff_t>(x) * 4;
      const __m256i first = weighted16<D>(px, weights), second = weighted16<D>(px + 16, weights);
      const __m256i pairs = _mm256_hadd_epi16(first, second);
      // Per half: pixels 0, 1, 4, 5 of the eight (low) and 2, 3, 6, 7 (high).
      const __m256i sums = _mm256_hadd_epi16(pairs, pairs);
      const __m256i ordered = _mm256_permutevar8x32_epi32(sums, _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(ordered));
    }
  } else {
    for (; x + 8 <= width; x += 8) {
      __m256i groups[kSamples];
      for (int g = 0; g < kSamples; ++g)
        groups[g] = words8<D>(src + static_cast<std::ptrdiff_t>(x) * kSamples + 8 * g);
      const __m256i red =
          _mm256_srli_epi32(_mm256_mullo_epi32(channel8<kSamples, kRed>(groups), _mm256_set1_epi32(306)), 10);
      const __m256i green =
          _mm256_srli_epi32(_mm256_mullo_epi32(channel8<kSamples, 1>(groups), _mm256_set1_epi32(601)), 10);
      const __m256i blue =
          _mm256_srli_epi32(_mm256_mullo_epi32(channel8<kSamples, kBlue>(groups), _mm256_set1_epi32(117)), 10);
      store8(out + x, _mm256_add_epi32(_mm256_add_epi32(red, green), blue));
    }
  }
  luma_row_of<D, kOrder>(out + x, src + static_cast<std::ptrdiff_t>(x) * kSamples, width - x);
}

// Lane i of group g of eight pixels holds sample 8g + i, of pixel (8g + i) / kSamples.
constexpr int pixel_of(int samples, int g, int i) { return (8 * g + i) / samples; }
constexpr int kept_group_lanes(int samples, int g) {
  int mask = 0;
  for (int i = 0; i < 8; ++i)
    if ((8 * g + i) % samples == 3) mask |= 1 << i;
  return mask;
}

// The blend in quarters of four samples: quarter q of eight pixels holds
// samples 4q .. 4q + 3, of pixels (4q + i) / kSamples, all among pixels 0 .. 3
// for q < kSamples and 4 .. 7 above.
constexpr int quarter_lanes(int samples, int q) {
  int imm = 0;
  for (int i = 0; i < 4; ++i) imm |= ((4 * q + i) / samples % 4) << (2 * i);
  return imm;
}
// The lanes of quarter q that hold sample 3 (copied as read).
constexpr int kept_lanes(int samples, int q) {
  int mask = 0;
  for (int i = 0; i < 4; ++i)
    if ((4 * q + i) % samples == 3) mask |= 1 << i;
  return mask;
}

// trunc(m + l (p - m)) held to 0 .. kMax for the four samples of quarter q
// (holding before truncating gives the same, NaN to 0); m: the line values of
// the quarter's four pixels as doubles. The difference of the doubles is the
// plain integer difference, exactly. kHeld false for weights in 0 .. 1: the
// rounded product lies between 0 and the difference and the rounded sum
// between m and p, so no hold acts.
template <class D, int kSamples, int kQuarter, bool kHeld>
BANDFX_AVX2 inline __m128i blend_quarter(const std::uint16_t* in, __m256d m_low, __m256d m_high, __m256d weight) {
  const __m256d m = _mm256_permute4x64_pd(kQuarter < kSamples ? m_low : m_high, quarter_lanes(kSamples, kQuarter));
  const __m128i p =
      _mm_cvtepu16_epi32(held_words<D>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 4 * kQuarter))));
  __m256d v = _mm256_add_pd(m, _mm256_mul_pd(weight, _mm256_sub_pd(_mm256_cvtepi32_pd(p), m)));
  if constexpr (kHeld) v = _mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(D::kMax));
  const __m128i i = _mm256_cvttpd_epi32(v);
  if constexpr (kept_lanes(kSamples, kQuarter) != 0) return _mm_blend_epi32(i, p, kept_lanes(kSamples, kQuarter));
  return i;
}

template <class D, int kSamples, int kPair, bool kHeld>
BANDFX_AVX2 inline void blend_pair(std::uint16_t* out, const std::uint16_t* in, __m256d m_low, __m256d m_high,
                                   __m256d weight) {
  if constexpr (kPair < kSamples) {
    const __m128i first = blend_quarter<D, kSamples, 2 * kPair, kHeld>(in, m_low, m_high, weight);
    const __m128i second = blend_quarter<D, kSamples, 2 * kPair + 1, kHeld>(in, m_low, m_high, weight);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * kPair), _mm_packus_epi32(first, second));
  }
}

// Eight pixels a step; returns the pixels done.
template <class D, int kSamples, bool kHeld>
BANDFX_AVX2 int blend_eights(std::uint16_t* out, const std::uint16_t* in, const std::uint16_t* m, int width,
                             double weight) {
  const __m256d w = _mm256_set1_pd(weight);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    // Line values are already in 0 .. kMax.
    const __m256i m8 = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x)));
    const __m256d m_low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(m8));
    const __m256d m_high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(m8, 1));
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * kSamples;
    blend_pair<D, kSamples, 0, kHeld>(out + at, in + at, m_low, m_high, w);
    blend_pair<D, kSamples, 1, kHeld>(out + at, in + at, m_low, m_high, w);
    blend_pair<D, kSamples, 2, kHeld>(out + at, in + at, m_low, m_high, w);
    blend_pair<D, kSamples, 3, kHeld>(out + at, in + at, m_low, m_high, w);
  }
  return x;
}

// A weight of at most kDyadicShift binary places in 0 .. 1, l = K / 2^S
// (strength 0.5 among them): l d is then exact, and so is m + l d, which lies
// between m and p, so the plain blend is m + floor(K d / 2^S), an arithmetic
// shift of K d, which stays below 2^30 in magnitude.
template <class D>
inline constexpr int kDyadicShift = 30 - D::kBits;

template <class D>
bool dyadic_weight(double weight, int& k) {
  if (!(weight >= 0.0 && weight <= 1.0)) return false;
  const double scaled = weight * (1 << kDyadicShift<D>);  // exact: a power of two
  if (scaled != static_cast<double>(static_cast<int>(scaled))) return false;
  k = static_cast<int>(scaled);
  return true;
}

// Eight samples of group g of eight pixels: m + ((K (p - m)) >> S), sample 3 as read.
template <class D, int kSamples, int kGroup>
BANDFX_AVX2 inline __m256i dyadic_group(const std::uint16_t* in, __m256i m8, __m256i k) {
  const __m256i lanes = _mm256_setr_epi32(pixel_of(kSamples, kGroup, 0), pixel_of(kSamples, kGroup, 1),
                                          pixel_of(kSamples, kGroup, 2), pixel_of(kSamples, kGroup, 3),
                                          pixel_of(kSamples, kGroup, 4), pixel_of(kSamples, kGroup, 5),
                                          pixel_of(kSamples, kGroup, 6), pixel_of(kSamples, kGroup, 7));
  const __m256i m = _mm256_permutevar8x32_epi32(m8, lanes);
  const __m256i p = words8<D>(in + 8 * kGroup);
  const __m256i v =
      _mm256_add_epi32(m, _mm256_srai_epi32(_mm256_mullo_epi32(k, _mm256_sub_epi32(p, m)), kDyadicShift<D>));
  if constexpr (kept_group_lanes(kSamples, kGroup) != 0)
    return _mm256_blend_epi32(v, p, kept_group_lanes(kSamples, kGroup));
  return v;
}

template <class D, int kSamples, int kPair>
BANDFX_AVX2 inline void dyadic_pair(std::uint16_t* out, const std::uint16_t* in, __m256i m8, __m256i k) {
  if constexpr (2 * kPair < kSamples) {
    const __m256i first = dyadic_group<D, kSamples, 2 * kPair>(in, m8, k);
    if constexpr (2 * kPair + 1 < kSamples) {
      const __m256i second = dyadic_group<D, kSamples, 2 * kPair + 1>(in, m8, k);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * kPair),
                          _mm256_permute4x64_epi64(_mm256_packus_epi32(first, second), 0xD8));
    } else {
      store8(out + 16 * kPair, first);
    }
  }
}

template <class D, int kSamples>
BANDFX_AVX2 int dyadic_eights(std::uint16_t* out, const std::uint16_t* in, const std::uint16_t* m, int width, int k) {
  const __m256i kk = _mm256_set1_epi32(k);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i m8 = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x)));
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * kSamples;
    dyadic_pair<D, kSamples, 0>(out + at, in + at, m8, kk);
    dyadic_pair<D, kSamples, 1>(out + at, in + at, m8, kk);
  }
  return x;
}

template <class D, int kSamples>
BANDFX_AVX2 void blend_row_avx2(std::uint16_t* out, const std::uint16_t* in, const std::uint16_t* m, int width,
                                double weight) {
  int k = 0;
  const int x = dyadic_weight<D>(weight, k)          ? dyadic_eights<D, kSamples>(out, in, m, width, k)
                : weight >= 0.0 && weight <= 1.0 ? blend_eights<D, kSamples, false>(out, in, m, width, weight)
                                                 : blend_eights<D, kSamples, true>(out, in, m, width, weight);
  const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * kSamples;
  blend_words<D, kSamples>(out + at, in + at, m + x, width - x, weight);
}

}  // namespace

template <class D>
void sketch_words_init_avx2(WordRowsOf<D>& rows) {
  rows.luma[static_cast<int>(Order::kRgb3)] = luma_row_avx2<D, Order::kRgb3>;
  rows.luma[static_cast<int>(Order::kBgr3)] = luma_row_avx2<D, Order::kBgr3>;
  rows.luma[static_cast<int>(Order::kRgb4)] = luma_row_avx2<D, Order::kRgb4>;
  rows.luma[static_cast<int>(Order::kBgr4)] = luma_row_avx2<D, Order::kBgr4>;
  rows.lines = line_row_avx2<D>;
  rows.blend[0] = blend_row_avx2<D, 3>;
  rows.blend[1] = blend_row_avx2<D, 4>;
}

template void sketch_words_init_avx2<Words10>(WordRowsOf<Words10>&);
template void sketch_words_init_avx2<Words12>(WordRowsOf<Words12>&);
template void sketch_words_init_avx2<Words16>(WordRowsOf<Words16>&);

}  // namespace bandfx::sketch
