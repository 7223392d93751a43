// SPDX-License-Identifier: MIT
// The AVX2 path of the packed 4:2:2 line kernel: 32 output bytes (8 pairs) at
// a time, luma and chroma bytes in one vector, each summed by its own line.
//
// The luma line's weights are doubled so that both lines shift by 8:
// floor(2s / 256) is floor(s / 128), the same bytes. Taps are multiplied in
// pairs with vpmaddubsw, each 16-bit lane by its own byte's weights; the tap
// pairs are chosen so that both lines' pair sums stay at most 128, hence no
// lane saturates, and a whole sum (at most 255 * 256) fits an unsigned 16-bit
// lane. Only integer operations: the bytes are filter_pairs'.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "effects/blur/line_kernel_packed.h"
#include "runtime/simd.h"

namespace bandfx::blur::packed {

namespace {

using detail::kChunk;

// The tap pairs of the mixed sum: tap b[k] -1 has no partner.
constexpr int kPairA[5] = {4, 0, 1, 5, 7};
constexpr int kPairB[5] = {8, 3, 2, 6, -1};

constexpr int weight_of(const KernelLine& line, int tap, int scale) { return tap < 0 ? 0 : line.weight[tap] * scale; }

constexpr bool mixed_pairs_fit() {
  bool seen[kTaps] = {};
  for (int k = 0; k < 5; ++k) {
    for (int tap : {kPairA[k], kPairB[k]})
      if (tap >= 0) seen[tap] = true;
    const int luma = weight_of(kLumaLine, kPairA[k], 2) + weight_of(kLumaLine, kPairB[k], 2);
    const int chroma = weight_of(kChromaLine, kPairA[k], 1) + weight_of(kChromaLine, kPairB[k], 1);
    if (luma > 128 || chroma > 128 || weight_of(kLumaLine, kPairA[k], 2) > 127 ||
        weight_of(kChromaLine, kPairA[k], 1) > 127)
      return false;
  }
  for (bool s : seen)
    if (!s) return false;
  return kLumaLine.shift == 7 && kChromaLine.shift == 8 && kLumaLine.lo == kChromaLine.lo;
}
static_assert(mixed_pairs_fit());

// Luma bytes are the even ones in YUYV (kLumaOdd false), the odd ones in UYVY.
template <bool kLumaOdd>
struct Lines {
  __m256i weight[5];
  __m256i lo, hi, chroma;  // the clamps; chroma bytes all ones
  BANDFX_AVX2 Lines() {
    for (int k = 0; k < 5; ++k) {
      const int luma = weight_of(kLumaLine, kPairA[k], 2) | weight_of(kLumaLine, kPairB[k], 2) << 8;
      const int chroma_w = weight_of(kChromaLine, kPairA[k], 1) | weight_of(kChromaLine, kPairB[k], 1) << 8;
      weight[k] = kLumaOdd ? _mm256_set1_epi32(chroma_w | luma << 16) : _mm256_set1_epi32(luma | chroma_w << 16);
    }
    lo = _mm256_set1_epi8(static_cast<char>(kLumaLine.lo));
    const int l = kLumaLine.hi, c = kChromaLine.hi;
    hi = _mm256_set1_epi16(static_cast<short>(kLumaOdd ? c | l << 8 : l | c << 8));
    chroma = kLumaOdd ? _mm256_set1_epi16(0x00FF) : _mm256_set1_epi16(static_cast<short>(0xFF00));
  }
};

BANDFX_AVX2 inline __m256i load32(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Adds tap pair k's products (x the pair's first tap, y its second) to the
// sums of the low and high bytes.
template <bool kLumaOdd>
BANDFX_AVX2 inline void add_pair(const Lines<kLumaOdd>& lines, int k, __m256i x, __m256i y, __m256i& lo, __m256i& hi) {
  lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(x, y), lines.weight[k]));
  hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(x, y), lines.weight[k]));
}

// The result bytes of the sums: shift and each byte's clamp. Each shifted sum
// is at most 255, so the pack saturates nothing.
template <bool kLumaOdd>
BANDFX_AVX2 inline __m256i finish(const Lines<kLumaOdd>& lines, __m256i lo, __m256i hi) {
  const __m256i bytes = _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8));
  return _mm256_min_epu8(_mm256_max_epu8(bytes, lines.lo), lines.hi);
}

template <bool kLumaOdd>
BANDFX_AVX2 inline __m256i combine(const Lines<kLumaOdd>& lines, const __m256i v[kTaps]) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i lo = zero, hi = zero;
#pragma GCC unroll 5
  for (int k = 0; k < 5; ++k) add_pair(lines, k, v[kPairA[k]], kPairB[k] < 0 ? zero : v[kPairB[k]], lo, hi);
  return finish(lines, lo, hi);
}

// Tap t's 32 bytes j bytes into a run.
BANDFX_AVX2 inline __m256i run_tap(const std::uint8_t* const luma[kTaps], const std::uint8_t* const chroma[kTaps],
                                   int t, std::ptrdiff_t j, __m256i chroma_bytes) {
  // A tap whose luma and chroma bytes come from one place (tap 0 of Motion
  // Blur, every tap of a vertical one) takes one load.
  if (luma[t] == chroma[t]) return load32(luma[t] + j);
  return _mm256_blendv_epi8(load32(luma[t] + j), load32(chroma[t] + j), chroma_bytes);
}

// `count` vectors of a run from out on: tap t's luma bytes from luma[t], its
// chroma bytes from chroma[t], both advancing 32 bytes a vector. Two vectors
// a step, tap pair by tap pair, so that each tap's addresses are read once
// for both.
template <bool kLumaOdd>
BANDFX_AVX2 void filter_run(std::uint8_t* out, const std::uint8_t* const luma[kTaps],
                            const std::uint8_t* const chroma[kTaps], int count, const Lines<kLumaOdd>& lines) {
  const __m256i zero = _mm256_setzero_si256();
  std::ptrdiff_t j = 0;
  for (int i = 0; i + 2 <= count; i += 2, j += 64) {
    __m256i lo0 = zero, hi0 = zero, lo1 = zero, hi1 = zero;
#pragma GCC unroll 5
    for (int k = 0; k < 5; ++k) {
      const int a = kPairA[k], b = kPairB[k];
      const __m256i x0 = run_tap(luma, chroma, a, j, lines.chroma);
      const __m256i x1 = run_tap(luma, chroma, a, j + 32, lines.chroma);
      const __m256i y0 = b < 0 ? zero : run_tap(luma, chroma, b, j, lines.chroma);
      const __m256i y1 = b < 0 ? zero : run_tap(luma, chroma, b, j + 32, lines.chroma);
      add_pair(lines, k, x0, y0, lo0, hi0);
      add_pair(lines, k, x1, y1, lo1, hi1);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), finish(lines, lo0, hi0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j + 32), finish(lines, lo1, hi1));
  }
  if (count & 1) {
    __m256i lo = zero, hi = zero;
#pragma GCC unroll 5
    for (int k = 0; k < 5; ++k) {
      const __m256i x = run_tap(luma, chroma, kPairA[k], j, lines.chroma);
      const __m256i y = kPairB[k] < 0 ? zero : run_tap(luma, chroma, kPairB[k], j, lines.chroma);
      add_pair(lines, k, x, y, lo, hi);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), finish(lines, lo, hi));
  }
}

// The 32 bytes of a window: per half, the 32 source bytes from start[h] are
// two 16-byte loads; vpshufb picks from each by the index's low four bits and
// bit 4 (moved to bit 7) chooses between them.
BANDFX_AVX2 inline __m256i window(const std::uint8_t* row, const std::int32_t start[2], const std::uint8_t* index) {
  const std::uint8_t* a = row + start[0];
  const std::uint8_t* b = row + start[1];
  const __m256i first = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(b), reinterpret_cast<const __m128i*>(a));
  const __m256i second =
      _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(b + 16), reinterpret_cast<const __m128i*>(a + 16));
  const __m256i i = _mm256_load_si256(reinterpret_cast<const __m256i*>(index));
  return _mm256_blendv_epi8(_mm256_shuffle_epi8(first, i), _mm256_shuffle_epi8(second, i), _mm256_slli_epi16(i, 3));
}

template <bool kLumaOdd>
BANDFX_AVX2 void strip_of(std::uint8_t* dst, const std::uint8_t* const src[kTaps], const Plan& plan, Placing at,
                          const std::uint8_t* next_dst, const std::uint8_t* next_src) {
  // Fetching the next row's chunk ahead keeps the loads from waiting on memory.
  if (next_dst != nullptr) {
    for (int j = 0; j < plan.pairs * 4; j += 64) {
      _mm_prefetch(reinterpret_cast<const char*>(next_src + j), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(next_dst + j), _MM_HINT_T0);
    }
  }
  const Lines<kLumaOdd> lines;
  for (int b = 0; b < plan.block_count; ++b) {
    const Block& block = plan.blocks[b];
    if (block.kind == Block::kPlain) {
      filter_pairs(dst, src, plan, at, block.pair, block.pair + kBlockPairs);
      continue;
    }
    std::uint8_t* out = dst + 4 * static_cast<std::ptrdiff_t>(block.pair);
    if (block.kind == Block::kRun) {
      const std::uint8_t* luma[kTaps];
      const std::uint8_t* chroma[kTaps];
      for (int t = 0; t < kTaps; ++t) {
        luma[t] = src[t] + block.luma[t];
        chroma[t] = src[t] + block.chroma[t];
      }
      filter_run(out, luma, chroma, block.count, lines);
      continue;
    }
    __m256i v[kTaps];
    if (block.kind == Block::kJoint) {
#pragma GCC unroll 9
      for (int t = 0; t < kTaps; ++t) v[t] = window(src[t], block.start[t][0], block.index[t][0]);
    } else {
#pragma GCC unroll 9
      for (int t = 0; t < kTaps; ++t)
        v[t] = _mm256_blendv_epi8(window(src[t], block.start[t][0], block.index[t][0]),
                                  window(src[t], block.start[t][1], block.index[t][1]), lines.chroma);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), combine(lines, v));
  }
  // What the blocks leave: a chunk narrower than a block, an odd width's last pair.
  const int covered = plan.block_count > 0 ? plan.whole : 0;
  filter_pairs(dst, src, plan, at, covered, plan.pairs);
}

BANDFX_AVX2 void strip_avx2(std::uint8_t* dst, const std::uint8_t* const src[kTaps], const Plan& plan, Placing at,
                            const std::uint8_t* next_dst, const std::uint8_t* next_src) {
  if (at.y & 1) strip_of<true>(dst, src, plan, at, next_dst, next_src);
  else strip_of<false>(dst, src, plan, at, next_dst, next_src);
}

// Where each of a block's 32 output bytes takes its tap byte from, in four
// vectors of eight bytes' entries: lane `luma` of the block's first (bytes
// 0-15) or second (16-31) eight luma columns, or lane `chroma` of its eight
// chroma columns (where `is_chroma` is set), plus the byte within the pair.
struct Shape {
  __m256i luma[4], chroma[4], is_chroma[4], byte[4];
  BANDFX_AVX2 explicit Shape(Placing p) {
    alignas(32) std::int32_t luma_lane[32], chroma_lane[32], chroma_byte[32], within[32];
    for (int j = 0; j < 32; ++j) {
      const int k = j / 4, b = j % 4;
      const bool second = b == p.y + 2;
      luma_lane[j] = (2 * k + (second ? 1 : 0)) % 8;
      chroma_lane[j] = k;
      chroma_byte[j] = b == p.u || b == p.v ? -1 : 0;
      within[j] = b == p.u ? p.u : b == p.v ? p.v : p.y;
    }
    for (int g = 0; g < 4; ++g) {
      luma[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(luma_lane + 8 * g));
      chroma[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(chroma_lane + 8 * g));
      is_chroma[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(chroma_byte + 8 * g));
      byte[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(within + 8 * g));
    }
  }
};

// The source bytes of tap t for a block's 32 output bytes.
struct Sources {
  __m256i at[4];
};

BANDFX_AVX2 inline __m256i load8(const std::int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

BANDFX_AVX2 inline Sources sources_of(const Plan& plan, const Shape& shape, int t, int pair) {
  const std::int32_t* luma = plan.luma_cols + t * kChunk + 2 * pair;
  const __m256i first = load8(luma), second = load8(luma + 8);
  const __m256i chroma = load8(plan.chroma_cols + t * kChunk + pair);
  Sources s;
  for (int g = 0; g < 4; ++g) {
    const __m256i l = _mm256_permutevar8x32_epi32(g < 2 ? first : second, shape.luma[g]);
    const __m256i c = _mm256_permutevar8x32_epi32(chroma, shape.chroma[g]);
    s.at[g] = _mm256_add_epi32(_mm256_blendv_epi8(l, c, shape.is_chroma[g]), shape.byte[g]);
  }
  return s;
}

// Whether tap t's luma columns step by one column (2 bytes) and its chroma
// columns by one (4 bytes) across the block.
BANDFX_AVX2 inline bool steps_by_one(const Plan& plan, int t, int pair) {
  const std::int32_t* luma = plan.luma_cols + t * kChunk + 2 * pair;
  const std::int32_t* chroma = plan.chroma_cols + t * kChunk + pair;
  const __m256i two = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
  const __m256i four = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
  const __m256i l0 = _mm256_set1_epi32(luma[0]), c0 = _mm256_set1_epi32(chroma[0]);
  const __m256i first = _mm256_cmpeq_epi32(load8(luma), _mm256_add_epi32(l0, two));
  const __m256i l8 = _mm256_add_epi32(l0, _mm256_set1_epi32(16));
  const __m256i second = _mm256_cmpeq_epi32(load8(luma + 8), _mm256_add_epi32(l8, two));
  const __m256i chroma_steps = _mm256_cmpeq_epi32(load8(chroma), _mm256_add_epi32(c0, four));
  const __m256i same = _mm256_and_si256(_mm256_and_si256(first, second), chroma_steps);
  return _mm256_movemask_epi8(same) == -1;
}

// The smallest and largest of eight lanes.
BANDFX_AVX2 inline int lanes_min(__m256i v) {
  __m128i m = _mm_min_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0x4E));
  return _mm_cvtsi128_si32(_mm_min_epi32(m, _mm_shuffle_epi32(m, 0xB1)));
}
BANDFX_AVX2 inline int lanes_max(__m256i v) {
  __m128i m = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0x4E));
  return _mm_cvtsi128_si32(_mm_max_epi32(m, _mm_shuffle_epi32(m, 0xB1)));
}

// Window starts and indices of the bytes of one class (kAll, or only the
// luma or the chroma ones) of one tap, into start[2] and index[32] (bytes of
// other classes get index 0); false when a half's bytes spread over 32 bytes
// or more.
enum Class { kLuma, kChroma, kAll };

template <Class kClass>
BANDFX_AVX2 bool window_of(const Sources& s, const Shape& shape, int row_bytes, std::int32_t start[2],
                           std::uint8_t index[32]) {
  const __m256i ones = _mm256_set1_epi32(-1);
  for (int h = 0; h < 2; ++h) {
    __m256i lo, hi, keep[2];
    for (int g = 0; g < 2; ++g) {
      const __m256i at = s.at[2 * h + g];
      __m256i low = at, high = at;
      if constexpr (kClass == kAll) {
        keep[g] = ones;
      } else {
        keep[g] = kClass == kChroma ? shape.is_chroma[2 * h + g] : _mm256_xor_si256(shape.is_chroma[2 * h + g], ones);
        low = _mm256_blendv_epi8(_mm256_set1_epi32(INT32_MAX), at, keep[g]);
        high = _mm256_blendv_epi8(_mm256_set1_epi32(INT32_MIN), at, keep[g]);
      }
      lo = g == 0 ? low : _mm256_min_epi32(lo, low);
      hi = g == 0 ? high : _mm256_max_epi32(hi, high);
    }
    // The 32 bytes read stay inside the row's picture: at its end the window
    // moves back (the taps there are clamped to the last column).
    const int first = std::min(lanes_min(lo), row_bytes - 32);
    if (lanes_max(hi) - first >= 32) return false;
    start[h] = first;
    const __m256i base = _mm256_set1_epi32(first);
    __m128i words[2];
    for (int g = 0; g < 2; ++g) {
      const __m256i i = _mm256_and_si256(_mm256_sub_epi32(s.at[2 * h + g], base), keep[g]);
      words[g] = _mm_packs_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index + 16 * h), _mm_packus_epi16(words[0], words[1]));
  }
  return true;
}

// The cheapest kind that fits a block, and its loads.
BANDFX_AVX2 void plan_block(const Plan& plan, const Shape& shape, int pair, int row_bytes, Block& block) {
  block.pair = pair;
  // A run: every luma column's taps one column on from the last's, every
  // chroma column's too, and the 32 bytes from each tap's first lie in the row.
  bool fits = true;
  for (int t = 0; t < kTaps; ++t) {
    const std::int32_t luma = plan.luma_cols[t * kChunk + 2 * pair];
    const std::int32_t chroma = plan.chroma_cols[t * kChunk + pair];
    fits = fits && luma + 32 <= row_bytes && chroma + 32 <= row_bytes && steps_by_one(plan, t, pair);
    block.luma[t] = luma;
    block.chroma[t] = chroma;
  }
  block.kind = Block::kRun;
  block.count = 1;
  if (fits) return;
  Sources s[kTaps];
  for (int t = 0; t < kTaps; ++t) s[t] = sources_of(plan, shape, t, pair);
  fits = true;
  for (int t = 0; t < kTaps && fits; ++t)
    fits = window_of<kAll>(s[t], shape, row_bytes, block.start[t][0], block.index[t][0]);
  block.kind = Block::kJoint;
  if (fits) return;
  fits = true;
  for (int t = 0; t < kTaps && fits; ++t)
    fits = window_of<kLuma>(s[t], shape, row_bytes, block.start[t][0], block.index[t][0]) &&
           window_of<kChroma>(s[t], shape, row_bytes, block.start[t][1], block.index[t][1]);
  block.kind = fits ? Block::kSplit : Block::kPlain;
}

// Whether a run block continues the run before it (its vectors 32 bytes on
// from the run's last, at every tap): then that run takes it.
bool joins(Plan& plan, const Block& block) {
  if (block.kind != Block::kRun || plan.block_count == 0) return false;
  Block& run = plan.blocks[plan.block_count - 1];
  if (run.kind != Block::kRun || run.pair + kBlockPairs * run.count != block.pair) return false;
  for (int t = 0; t < kTaps; ++t)
    if (block.luma[t] != run.luma[t] + 32 * run.count || block.chroma[t] != run.chroma[t] + 32 * run.count)
      return false;
  ++run.count;
  return true;
}

BANDFX_AVX2 void plan_avx2(const std::int32_t* luma_cols, const std::int32_t* chroma_cols, int pairs, int whole,
                           int row_bytes, Placing at, Plan& plan) {
  plan.luma_cols = luma_cols;
  plan.chroma_cols = chroma_cols;
  plan.pairs = pairs;
  plan.whole = whole;
  plan.block_count = 0;
  if (whole < kBlockPairs) return;
  const Shape shape(at);
  // Blocks over the whole pairs, the last moved back to end at the last one
  // (the bytes it writes again are the same).
  for (int pair = 0;; pair += kBlockPairs) {
    if (pair + kBlockPairs > whole) pair = whole - kBlockPairs;
    Block& block = plan.blocks[plan.block_count];
    plan_block(plan, shape, pair, row_bytes, block);
    if (!joins(plan, block)) ++plan.block_count;
    if (pair + kBlockPairs >= whole) return;
  }
}

}  // namespace

void packed_init_avx2(PackedRows& rows) {
  rows.plan = plan_avx2;
  rows.strip = strip_avx2;
}

}  // namespace bandfx::blur::packed
