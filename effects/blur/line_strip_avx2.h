// SPDX-License-Identifier: MIT
// The runs of a chunk plan and the walk of one AVX2 strip over the plan,
// shared by the strips of bytes (line_kernel_avx2.cpp) and of words
// (line_kernel_words_avx2.cpp).
// They differ in what 32 bytes of tap values become: a Vector type gives
//   Vector::bytes                    bytes of a pixel;
//   Vector::result(v, self) -> the 32 result bytes of the 32 bytes whose nine
//                              tap vectors are v (self: the source's 32 bytes
//                              under them);
//   Vector::plain(dst, src, self, cols, count)   columns as the plain path
//                              gives them;
//   Vector::gathered(...)      (pixels wider than 4 bytes only) the wide
//                              plan's gathered columns, arguments as plain's.
// Included only by `_avx2.cpp` files.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "effects/blur/line_kernel.h"
#include "runtime/simd.h"

namespace bandfx::blur::detail {

// Columns [begin, end) of a chunk whose nine taps all read the pixel after the
// one they read in the column before.
struct Run {
  int begin, end;
};

// step[j] true when every tap of column j reads the pixel after the one it
// reads in column j - 1 (j = 1 .. count - 1), eight columns per vector.
template <int B>
BANDFX_AVX2 void mark_steps(const std::int32_t* cols, int count, bool* step) {
  const __m256i b = _mm256_set1_epi32(B);
  int j = 1;
  for (; j + 8 <= count; j += 8) {
    __m256i all = _mm256_set1_epi32(-1);
    for (int t = 0; t < kTaps; ++t) {
      const std::int32_t* row = cols + t * kChunk + j;
      const __m256i prev = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row - 1));
      const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
      all = _mm256_and_si256(all, _mm256_cmpeq_epi32(here, _mm256_add_epi32(prev, b)));
    }
    const int mask = _mm256_movemask_ps(_mm256_castsi256_ps(all));
    for (int k = 0; k < 8; ++k) step[j + k] = (mask >> k) & 1;
  }
  for (; j < count; ++j) {
    bool same = true;
    for (int t = 0; t < kTaps; ++t) same = same && cols[t * kChunk + j] == cols[t * kChunk + j - 1] + B;
    step[j] = same;
  }
}

// Starts the plan of a chunk of `count` columns of B-byte pixels (no pieces
// yet) and finds its runs of at least a vector's worth of bytes, the first
// kMaxRuns of them, in order; returns how many.
template <int B>
BANDFX_AVX2 int start_plan(const std::int32_t* cols, int count, ChunkPlan& plan, Run* runs) {
  plan.count = count;
  plan.cols = cols;
  plan.piece_count = 0;
  plan.window_count = 0;
  constexpr int kMinRun = (32 + B - 1) / B;
  int run_count = 0;
  bool step[kChunk];
  mark_steps<B>(cols, count, step);
  for (int i = 0; i < count;) {
    int j = i + 1;
    while (j < count && step[j]) ++j;
    if (j - i >= kMinRun && run_count < kMaxRuns) runs[run_count++] = Run{i, j};
    i = j;
  }
  return run_count;
}

// A run of n >= 32 bytes whose tap t reads the n bytes from p[t]. The last
// vector is moved back to end at the run's end; the bytes it writes again are
// the same.
template <class Vector>
BANDFX_AVX2 inline void filter_contiguous(std::uint8_t* dst, const std::uint8_t* const p[kTaps],
                                          const std::uint8_t* self, int n) {
  const std::uint8_t* q[kTaps];
#pragma GCC unroll 9
  for (int t = 0; t < kTaps; ++t) q[t] = p[t];
  for (int j = 0;; j += 32) {
    if (j + 32 > n) j = n - 32;
    __m256i v[kTaps];
#pragma GCC unroll 9
    for (int t = 0; t < kTaps; ++t) v[t] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q[t] + j));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + j), Vector::result(v, self + j));
    if (j + 32 >= n) return;
  }
}

// 32 output bytes from their windows: per tap and half, the 32 bytes from the
// window's start are two 16-byte loads; vpshufb picks from each by the low
// four bits of the index and bit 4 (moved to bit 7) chooses between them.
template <class Vector>
BANDFX_AVX2 inline void filter_window(std::uint8_t* dst, const std::uint8_t* const src[kTaps],
                                      const std::uint8_t* self, const Window& w) {
  __m256i v[kTaps];
#pragma GCC unroll 9
  for (int t = 0; t < kTaps; ++t) {
    const std::uint8_t* a = src[t] + w.start[t][0];
    const std::uint8_t* b = src[t] + w.start[t][1];
    const __m256i first = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(b), reinterpret_cast<const __m128i*>(a));
    const __m256i second =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(b + 16), reinterpret_cast<const __m128i*>(a + 16));
    const __m256i index = _mm256_load_si256(reinterpret_cast<const __m256i*>(w.index[t]));
    // index < 32, so shifting its 16-bit lanes by 3 moves nothing across bytes.
    v[t] = _mm256_blendv_epi8(_mm256_shuffle_epi8(first, index), _mm256_shuffle_epi8(second, index),
                              _mm256_slli_epi16(index, 3));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), Vector::result(v, self));
}

// A StripFn: the pieces of the plan in order. Windows are those of the byte
// plan (pixels of up to 4 bytes); wider pixels' plans mark gathered columns
// with the window kind instead.
template <class Vector>
BANDFX_AVX2 void walk_strip(std::uint8_t* dst, const std::uint8_t* const src[kTaps], const std::uint8_t* self,
                            const ChunkPlan& plan, const std::uint8_t* next_dst, const std::uint8_t* next_self) {
  constexpr int B = Vector::bytes;
  // Strips run down the band a chunk wide: fetching the next row's strip ahead
  // keeps the loads from waiting on memory (a third of the time at 1080p).
  if (next_dst != nullptr) {
    for (int j = 0; j < plan.count * B; j += 64) {
      _mm_prefetch(reinterpret_cast<const char*>(next_self + j), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(next_dst + j), _MM_HINT_T0);
    }
  }
  for (int k = 0; k < plan.piece_count; ++k) {
    const Piece piece = plan.pieces[k];
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(piece.begin) * B;
    const std::int32_t* cols = plan.cols + piece.begin;
    switch (piece.kind) {
      case Piece::kRun: {
        const std::uint8_t* p[kTaps];
        for (int t = 0; t < kTaps; ++t) p[t] = src[t] + cols[t * kChunk];
        filter_contiguous<Vector>(dst + at, p, self + at, (piece.end - piece.begin) * B);
        break;
      }
      case Piece::kWindow:
        if constexpr (B <= 4) {
          filter_window<Vector>(dst + piece.begin, src, self + piece.begin, plan.windows[piece.window]);
        } else {
          Vector::gathered(dst + at, src, self + at, cols, piece.end - piece.begin);
        }
        break;
      case Piece::kPlain:
        Vector::plain(dst + at, src, self + at, cols, piece.end - piece.begin);
        break;
    }
  }
}

}  // namespace bandfx::blur::detail
