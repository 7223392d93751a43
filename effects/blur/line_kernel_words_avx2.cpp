// SPDX-License-Identifier: MIT
// The AVX2 strips of the line kernel over words, sixteen words a vector.
//
// Same integer sums as filter_words: each word held to the depth (words of 16
// bits taken less 32768, so that they fit a signed lane; the weights sum to
// 1 << shift, which gives the 32768 back as one constant), taps multiplied in
// pairs with vpmaddwd into 32-bit sums, shifted, clamped and packed. The planes
// of one-word samples read the byte plan (runs, windows and plain pieces, in
// bytes: a window moves whole words); packed RGB words plan their own runs and
// gather the other columns' pixels a tap at a time.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "effects/blur/line_kernel.h"
#include "effects/blur/line_strip_avx2.h"
#include "runtime/simd.h"

namespace bandfx::blur {

namespace {

using detail::ChunkPlan;
using detail::filter_words;
using detail::kChunk;
using detail::Piece;
using detail::Run;
using detail::start_plan;

// Sixteen stored words as the sums read them: held to the depth, or (16 bits)
// moved down by 32768 into the signed range.
template <class D>
BANDFX_AVX2 inline __m256i held(__m256i v) {
  if constexpr (D::kBits < 16) return _mm256_min_epu16(v, _mm256_set1_epi16(static_cast<short>(D::kMax)));
  else return _mm256_xor_si256(v, _mm256_set1_epi16(static_cast<short>(0x8000)));
}

constexpr bool sums_to_shift(const KernelLine& line) {
  int sum = 0;
  for (int w : line.weight) sum += w;
  return sum == 1 << line.shift;
}

// The sixteen result words of sixteen positions whose tap words are v[t].
template <class D, const KernelLine& L>
BANDFX_AVX2 inline __m256i combine_words(const __m256i v[kTaps]) {
  static_assert(sums_to_shift(L), "the 32768 taken from each word comes back as 32768 << shift");
  const __m256i zero = _mm256_setzero_si256();
  __m256i lo = zero, hi = zero;
#pragma GCC unroll 5
  for (int k = 0; k < kTaps; k += 2) {
    const __m256i x = held<D>(v[k]);
    const __m256i y = k + 1 < kTaps ? held<D>(v[k + 1]) : zero;
    const int wb = k + 1 < kTaps ? L.weight[k + 1] : 0;
    const __m256i w = _mm256_set1_epi32(L.weight[k] | wb << 16);
    lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(x, y), w));
    hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(x, y), w));
  }
  if constexpr (D::kBits == 16) {
    const __m256i back = _mm256_set1_epi32(32768 << L.shift);
    lo = _mm256_add_epi32(lo, back);
    hi = _mm256_add_epi32(hi, back);
  }
  const __m256i floor = _mm256_set1_epi32(D::bound(L.lo)), top = _mm256_set1_epi32(D::bound(L.hi));
  lo = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(lo, L.shift), floor), top);
  hi = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(hi, L.shift), floor), top);
  return _mm256_packus_epi32(lo, hi);  // undoes the in-lane unpack order
}

// Word 3 of every 4-word pixel from the source pixel, held to the depth.
template <class Layout>
BANDFX_AVX2 inline __m256i keep_word3(__m256i out, const std::uint8_t* self) {
  using D = typename Layout::Depth;
  if constexpr (Layout::samples == 4) {
    __m256i own = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(self));
    if constexpr (D::kBits < 16) own = _mm256_min_epu16(own, _mm256_set1_epi16(static_cast<short>(D::kMax)));
    return _mm256_blend_epi16(out, own, 0x88);
  } else {
    return out;
  }
}

template <class Layout>
BANDFX_AVX2 inline __m256i result(const __m256i v[kTaps], const std::uint8_t* self) {
  return keep_word3<Layout>(combine_words<typename Layout::Depth, Layout::line>(v), self);
}

// The 8 bytes at each of four offsets, in order: two loads to a 128-bit
// half (faster here than a gather).
BANDFX_AVX2 inline __m256i pixels4(const std::uint8_t* row, const std::int32_t* at) {
  auto half = [row](std::int32_t a, std::int32_t b) {
    const __m128d low = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + a)));
    return _mm_castpd_si128(_mm_loadh_pd(low, reinterpret_cast<const double*>(row + b)));
  };
  return _mm256_inserti128_si256(_mm256_castsi128_si256(half(at[0], at[1])), half(at[2], at[3]), 1);
}

// Columns [begin, end) of packed RGB words, four pixels a vector, each tap's
// four pixels read as 8 bytes from their offsets in the tap table; 3-word
// pixels drop each pixel's fourth word. The last columns as filter_words
// gives them.
template <class Layout>
BANDFX_AVX2 void gathered_words(std::uint8_t* dst, const std::uint8_t* const src[kTaps], const std::uint8_t* self,
                                const std::int32_t* cols, int count) {
  constexpr int B = Layout::bytes;
  static_assert(B == 6 || B == 8);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    __m256i v[kTaps];
#pragma GCC unroll 9
    for (int t = 0; t < kTaps; ++t) {
      v[t] = pixels4(src[t], cols + t * kChunk + i);
    }
    std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(i) * B;
    const std::uint8_t* own = self + static_cast<std::ptrdiff_t>(i) * B;
    const __m256i r = result<Layout>(v, own);
    if constexpr (B == 8) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), r);
    } else {
      // Words 0-2 of each 64-bit lane, the twelve of a 128-bit lane first,
      // then the 24 bytes together.
      const __m256i drop = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1, 0, 1, 2, 3, 4, 5,
                                            8, 9, 10, 11, 12, 13, -1, -1, -1, -1);
      const __m256i packed =
          _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(r, drop), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
      _mm256_maskstore_epi32(reinterpret_cast<int*>(out), _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, 0, 0), packed);
    }
  }
  const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i) * B;
  filter_words<Layout>(dst + at, src, self + at, cols + i, count - i);
}

// The strips of words: line_strip_avx2.h's walk over the sums above.
template <class Layout>
struct WordVector {
  static constexpr int bytes = Layout::bytes;
  BANDFX_AVX2 static __m256i result(const __m256i v[kTaps], const std::uint8_t* self) {
    return blur::result<Layout>(v, self);
  }
  static void plain(std::uint8_t* dst, const std::uint8_t* const src[kTaps], const std::uint8_t* self,
                    const std::int32_t* cols, int count) {
    filter_words<Layout>(dst, src, self, cols, count);
  }
  BANDFX_AVX2 static void gathered(std::uint8_t* dst, const std::uint8_t* const src[kTaps], const std::uint8_t* self,
                                   const std::int32_t* cols, int count) {
    gathered_words<Layout>(dst, src, self, cols, count);
  }
};

// The wide plan (pixels of B > 4 bytes, packed RGB words): runs of columns
// whose nine taps all step one pixel a column, at least a vector long, and
// between them gathered columns, as kWindow pieces of columns [begin, end)
// (no window). 3-word pixels gather 8 bytes at each tap, so columns with a
// tap on the row's last pixel are plain.
template <int B>
BANDFX_AVX2 void plan_wide_chunk(const std::int32_t* cols, int count, int row_bytes, ChunkPlan& plan) {
  auto safe = [&](int j) {
    if constexpr (B == 8) return true;
    for (int t = 0; t < kTaps; ++t)
      if (cols[t * kChunk + j] + 8 > row_bytes) return false;
    return true;
  };
  // Gathered and plain pieces join the one before of their kind; a run never
  // does (the run before it ends where the taps stop stepping).
  auto add = [&](Piece::Kind kind, int b, int e) {
    if (b >= e) return;
    if (kind != Piece::kRun && plan.piece_count > 0 && plan.pieces[plan.piece_count - 1].kind == kind &&
        plan.pieces[plan.piece_count - 1].end == b) {
      plan.pieces[plan.piece_count - 1].end = e;
    } else {
      plan.pieces[plan.piece_count++] = Piece{kind, b, e, 0};
    }
  };
  // A gap between runs: gathered where safe, plain elsewhere; plain as a
  // whole from where the table keeps too little room for the runs still to
  // come (two pieces each) and the last gap.
  auto add_gap = [&](int b, int e, int runs_left) {
    for (int j = b; j < e;) {
      if (detail::kMaxPieces - plan.piece_count - 2 * runs_left <= 2) {
        add(Piece::kPlain, j, e);
        return;
      }
      const bool ok = safe(j);
      int k = j + 1;
      while (k < e && safe(k) == ok) ++k;
      add(ok ? Piece::kWindow : Piece::kPlain, j, k);
      j = k;
    }
  };
  Run runs[detail::kMaxRuns];
  const int run_count = start_plan<B>(cols, count, plan, runs);
  int gap = 0;
  for (int r = 0; r < run_count; ++r) {
    add_gap(gap, runs[r].begin, run_count - r);
    add(Piece::kRun, runs[r].begin, runs[r].end);
    gap = runs[r].end;
  }
  add_gap(gap, count, 0);
}

void plan_wide_avx2(const std::int32_t* cols, int count, int bytes, int row_bytes, ChunkPlan& plan) {
  if (bytes == 6) plan_wide_chunk<6>(cols, count, row_bytes, plan);
  else plan_wide_chunk<8>(cols, count, row_bytes, plan);
}

template <class D>
WordStrips strips_avx2() {
  return WordStrips{detail::walk_strip<WordVector<WordLayout<D, Packed3Layout>>>,
                    detail::walk_strip<WordVector<WordLayout<D, Packed4Layout>>>,
                    detail::walk_strip<WordVector<WordLayout<D, LumaLayout>>>,
                    detail::walk_strip<WordVector<WordLayout<D, ChromaLayout>>>,
                    // U and V in pairs of words: no layout of words has them.
                    detail::strip_words<WordLayout<D, ChromaPairsLayout>>};
}

}  // namespace

void line_words_init_avx2(LineRows& rows) {
  rows.plan_wide = plan_wide_avx2;
  rows.words10 = strips_avx2<Words10>();
  rows.words12 = strips_avx2<Words12>();
  rows.words16 = strips_avx2<Words16>();
}

}  // namespace bandfx::blur
