// SPDX-License-Identifier: MIT
// The AVX2 path of the nine-tap line kernel, and the chunk plan it reads.
//
// Same integer sums as filter_run, 32 bytes at a time. Taps are multiplied in
// pairs with one byte-by-byte multiply-add (vpmaddubsw): the two weights of a
// pair are paired so that they sum to at most 128, hence 255 * (wa + wb) never
// saturates the signed 16-bit result; the pair sums are then added in 16-bit
// lanes, where the whole sum (at most 255 * 256 = 65280) fits unsigned, and
// shifted logically. Only integer operations: the bytes are filter_run's.
#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "effects/blur/line_kernel.h"
#include "effects/blur/line_strip_avx2.h"
#include "runtime/simd.h"

namespace bandfx::blur {

namespace {

using detail::ChunkPlan;
using detail::filter_run;
using detail::kChunk;
using detail::Piece;
using detail::Run;
using detail::start_plan;
using detail::Window;

// Tap positions -> byte offsets as clamp_tap gives them: max(p, 0) gives 0 for
// NaN (vmaxpd returns its second operand then), so only values in
// [0, size - 1] reach the conversion.
struct Clamp {
  __m256d zero, last;
  __m128i scale;
  BANDFX_AVX2 Clamp(int size, int bytes)
      : zero(_mm256_setzero_pd()), last(_mm256_set1_pd(static_cast<double>(size - 1))), scale(_mm_set1_epi32(bytes)) {}
  BANDFX_AVX2 __m128i operator()(__m256d p) const {
    return _mm_mullo_epi32(_mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(p, zero), last)), scale);
  }
};

// The columns x + i .. x + i + 3 as doubles (exact).
BANDFX_AVX2 inline __m256d columns_at(int x) {
  return _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3)));
}

// Four columns at a time, all nine taps, so that each column's double and term
// are made once; the last count % 4 columns as clamp_tap gives them.
BANDFX_AVX2 void shifted_avx2(int x, int count, const double* dx, int size, int bytes, std::int32_t* table) {
  const Clamp clamp(size, bytes);
  __m256d d[kTaps];
  for (int t = 0; t < kTaps; ++t) d[t] = _mm256_set1_pd(dx[t]);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m256d column = columns_at(x + i);
    for (int t = 0; t < kTaps; ++t)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(table + t * kChunk + i), clamp(_mm256_add_pd(column, d[t])));
  }
  for (; i < count; ++i)
    for (int t = 0; t < kTaps; ++t)
      table[t * kChunk + i] = clamp_tap(static_cast<double>(x + i) + dx[t], size) * bytes;
}

BANDFX_AVX2 void spread_avx2(int x, int count, const double* term, int size, int bytes, std::int32_t* table) {
  const Clamp clamp(size, bytes);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m256d column = columns_at(x + i);
    const __m256d step = _mm256_loadu_pd(term + i);
    for (int t = 0; t < kTaps; ++t) {
      const __m256d spread = _mm256_mul_pd(_mm256_set1_pd(static_cast<double>(t - 4)), step);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(table + t * kChunk + i), clamp(_mm256_add_pd(column, spread)));
    }
  }
  for (; i < count; ++i)
    for (int t = 0; t < kTaps; ++t)
      table[t * kChunk + i] =
          clamp_tap(static_cast<double>(x + i) + static_cast<double>(t - 4) * term[i], size) * bytes;
}

// The smallest (or largest) of the sixteen values of each half of a window
// (x, y: half 0's two vectors; z, w: half 1's), in every lane of that half's
// 128-bit lane.
BANDFX_AVX2 inline __m256i halves_min(__m256i x, __m256i y, __m256i z, __m256i w) {
  const __m256i a = _mm256_min_epi32(x, y), b = _mm256_min_epi32(z, w);
  __m256i v = _mm256_min_epi32(_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31));
  v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0x4E));
  return _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0xB1));
}
BANDFX_AVX2 inline __m256i halves_max(__m256i x, __m256i y, __m256i z, __m256i w) {
  const __m256i a = _mm256_max_epi32(x, y), b = _mm256_max_epi32(z, w);
  __m256i v = _mm256_max_epi32(_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31));
  v = _mm256_max_epi32(v, _mm256_shuffle_epi32(v, 0x4E));
  return _mm256_max_epi32(v, _mm256_shuffle_epi32(v, 0xB1));
}

// Eight 32-bit lanes four times: the 32 bytes of a window, 0..15 the first
// half, 16..31 the second. Named values rather than an array, which the
// compiler keeps in registers.
struct Quad {
  __m256i a, b, c, d;
};

BANDFX_AVX2 inline __m256i load8(const std::int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Lanes i, i + 1 of v, each four times, plus the byte within the pixel.
BANDFX_AVX2 inline __m256i pixels4(__m256i v, int i) {
  return _mm256_add_epi32(_mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(i, i, i, i, i + 1, i + 1, i + 1, i + 1)),
                          _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3));
}

// Lanes i .. i + 3 of v, each twice, plus the byte within the sample.
BANDFX_AVX2 inline __m256i pixels2(__m256i v, int i) {
  return _mm256_add_epi32(
      _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(i, i, i + 1, i + 1, i + 2, i + 2, i + 3, i + 3)),
      _mm256_setr_epi32(0, 1, 0, 1, 0, 1, 0, 1));
}

BANDFX_AVX2 inline __m256i gathered(const std::int32_t* first, __m256i index, __m256i byte) {
  return _mm256_add_epi32(_mm256_i32gather_epi32(reinterpret_cast<const int*>(first), index, 4), byte);
}

// The source bytes of tap t for the 32 output bytes from byte q of the strip
// (row: tap t's row of the table): each output byte's column offset plus its
// byte within the pixel.
template <int B>
struct TapSources {
  Quad gather{}, within{};  // B = 3: each byte's column from the first, and byte in its pixel
  BANDFX_AVX2 explicit TapSources(int q) {
    if constexpr (B == 3) {
      alignas(32) std::int32_t column[32], byte[32];
      for (int j = 0; j < 32; ++j) {
        column[j] = (q + j) / 3 - q / 3;
        byte[j] = (q + j) % 3;
      }
      gather = Quad{load8(column), load8(column + 8), load8(column + 16), load8(column + 24)};
      within = Quad{load8(byte), load8(byte + 8), load8(byte + 16), load8(byte + 24)};
    }
  }
  BANDFX_AVX2 Quad operator()(const std::int32_t* row, int q) const {
    const std::int32_t* first = row + q / B;
    if constexpr (B == 1) {
      return Quad{load8(first), load8(first + 8), load8(first + 16), load8(first + 24)};
    } else if constexpr (B == 2) {
      // q is a whole sample: sixteen columns, each offset twice.
      const __m256i v = load8(first), w = load8(first + 8);
      return Quad{pixels2(v, 0), pixels2(v, 4), pixels2(w, 0), pixels2(w, 4)};
    } else if constexpr (B == 4) {
      // q is a whole pixel: eight columns, each offset four times.
      const __m256i v = load8(first);
      return Quad{pixels4(v, 0), pixels4(v, 2), pixels4(v, 4), pixels4(v, 6)};
    } else {
      return Quad{gathered(first, gather.a, within.a), gathered(first, gather.b, within.b),
                  gathered(first, gather.c, within.c), gathered(first, gather.d, within.d)};
    }
  }
};

// Adds the window of the 32 output bytes from byte q of the strip, or a plain
// piece for their columns when some tap spreads over more than 32 bytes.
template <int B>
BANDFX_AVX2 void add_window(const std::int32_t* cols, int row_bytes, int q, ChunkPlan& plan) {
  Window& w = plan.windows[plan.window_count];
  const TapSources<B> sources(q);
  const __m256i limit = _mm256_set1_epi32(row_bytes - 32);
  // packs and packus interleave the 128-bit lanes; this puts bytes 0..31 back in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  bool fits = true;
  for (int t = 0; t < kTaps; ++t) {
    const Quad s = sources(cols + t * kChunk, q);
    // The 32 bytes read stay inside the row's picture: at its end the window
    // moves back (the taps there are clamped to the last column).
    const __m256i start = _mm256_min_epi32(halves_min(s.a, s.b, s.c, s.d), limit);
    const __m256i spread = _mm256_sub_epi32(halves_max(s.a, s.b, s.c, s.d), start);
    fits = fits && _mm256_cvtsi256_si32(spread) < 32 && _mm256_extract_epi32(spread, 4) < 32;
    w.start[t][0] = _mm256_cvtsi256_si32(start);
    w.start[t][1] = _mm256_extract_epi32(start, 4);
    const __m256i first = _mm256_permute2x128_si256(start, start, 0x00);
    const __m256i second = _mm256_permute2x128_si256(start, start, 0x11);
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packs_epi32(_mm256_sub_epi32(s.a, first), _mm256_sub_epi32(s.b, first)),
                            _mm256_packs_epi32(_mm256_sub_epi32(s.c, second), _mm256_sub_epi32(s.d, second)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(w.index[t]), _mm256_permutevar8x32_epi32(bytes, order));
  }
  if (fits) {
    plan.pieces[plan.piece_count++] = Piece{Piece::kWindow, q, q + 32, plan.window_count++};
  } else {
    plan.pieces[plan.piece_count++] = Piece{Piece::kPlain, q / B, (q + 32 + B - 1) / B, 0};
  }
}

// Columns [b, e) between runs: windows every 32 bytes, the last one moved
// back to end at e; a gap shorter than a vector takes one window that reaches
// past it.
template <int B>
BANDFX_AVX2 void add_gap(const std::int32_t* cols, int row_bytes, int b, int e, ChunkPlan& plan) {
  if (b >= e) return;
  const int n = (e - b) * B;
  if (n < 32 || row_bytes < 32) {
    // A short gap (a plane's edge columns): one window over it reaching into
    // the run beside it, whose bytes it writes again the same, where the
    // chunk and the row are a vector wide; plain otherwise.
    const int chunk_bytes = plan.count * B;
    if (row_bytes >= 32 && chunk_bytes >= 32) {
      add_window<B>(cols, row_bytes, std::min(b * B, chunk_bytes - 32), plan);
      return;
    }
    plan.pieces[plan.piece_count++] = Piece{Piece::kPlain, b, e, 0};
    return;
  }
  for (int p = 0;; p += 32) {
    if (p + 32 > n) p = n - 32;
    add_window<B>(cols, row_bytes, b * B + p, plan);
    if (p + 32 >= n) return;
  }
}

template <int B>
BANDFX_AVX2 void plan_chunk(const std::int32_t* cols, int count, int row_bytes, ChunkPlan& plan) {
  Run runs[detail::kMaxRuns];
  const int run_count = start_plan<B>(cols, count, plan, runs);
  int i = 0;
  for (int r = 0; r < run_count; ++r) {
    add_gap<B>(cols, row_bytes, i, runs[r].begin, plan);
    plan.pieces[plan.piece_count++] = Piece{Piece::kRun, runs[r].begin, runs[r].end, 0};
    i = runs[r].end;
  }
  add_gap<B>(cols, row_bytes, i, count, plan);
}

void plan_avx2(const std::int32_t* cols, int count, int bytes, int row_bytes, ChunkPlan& plan) {
  switch (bytes) {
    case 1: plan_chunk<1>(cols, count, row_bytes, plan); break;
    case 2: plan_chunk<2>(cols, count, row_bytes, plan); break;
    case 3: plan_chunk<3>(cols, count, row_bytes, plan); break;
    default: plan_chunk<4>(cols, count, row_bytes, plan); break;
  }
}

// The taps of a kernel line grouped in pairs for vpmaddubsw, largest weight
// with smallest, the odd one out alone (its partner weight 0).
struct Pairs {
  int a[5], b[5];  // tap indices; b = -1: no partner
};

constexpr Pairs pairs_of(const KernelLine& line) {
  int order[kTaps] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < kTaps; ++i)  // sort by weight, descending (stable)
    for (int j = i + 1; j < kTaps; ++j)
      if (line.weight[order[j]] > line.weight[order[i]]) std::swap(order[i], order[j]);
  Pairs p{};
  for (int k = 0; k < 4; ++k) p.a[k] = order[k], p.b[k] = order[kTaps - 1 - k];
  p.a[4] = order[4], p.b[4] = -1;
  return p;
}

constexpr bool pairs_fit(const KernelLine& line) {
  const Pairs p = pairs_of(line);
  for (int k = 0; k < 5; ++k) {
    const int sum = line.weight[p.a[k]] + (p.b[k] < 0 ? 0 : line.weight[p.b[k]]);
    if (sum > 128 || line.weight[p.a[k]] > 127) return false;
  }
  return (1 << line.shift) * 255 < 65536;
}
static_assert(pairs_fit(kPackedLine) && pairs_fit(kLumaLine) && pairs_fit(kChromaLine));

// The 32 result bytes of 32 byte positions whose nine tap bytes are v[t]:
// sum, shift and clamp of the line.
template <const KernelLine& L>
BANDFX_AVX2 inline __m256i combine(const __m256i v[kTaps]) {
  constexpr Pairs p = pairs_of(L);
  const __m256i zero = _mm256_setzero_si256();
  __m256i lo = zero, hi = zero;
#pragma GCC unroll 5
  for (int k = 0; k < 5; ++k) {
    const __m256i x = v[p.a[k]];
    const __m256i y = p.b[k] < 0 ? zero : v[p.b[k]];
    const int wb = p.b[k] < 0 ? 0 : L.weight[p.b[k]];
    const __m256i w = _mm256_set1_epi16(static_cast<short>(L.weight[p.a[k]] | wb << 8));
    lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(x, y), w));
    hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(x, y), w));
  }
  lo = _mm256_srli_epi16(lo, L.shift);
  hi = _mm256_srli_epi16(hi, L.shift);
  // Each shifted sum is at most 255 (weights summing to 1 << shift), so the
  // pack saturates nothing and the line's clamp may act on the bytes.
  __m256i bytes = _mm256_packus_epi16(lo, hi);  // undoes the in-lane unpack order
  if constexpr (L.lo > 0) bytes = _mm256_max_epu8(bytes, _mm256_set1_epi8(static_cast<char>(L.lo)));
  if constexpr (L.hi < 255) bytes = _mm256_min_epu8(bytes, _mm256_set1_epi8(static_cast<char>(L.hi)));
  return bytes;
}

// Byte 3 of every 4-byte pixel from the source pixel.
template <class Layout>
BANDFX_AVX2 inline __m256i keep_byte3(__m256i out, const std::uint8_t* self) {
  if constexpr (Layout::bytes == 4) {
    const __m256i mask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    return _mm256_blendv_epi8(out, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(self)), mask);
  } else {
    return out;
  }
}

// The strips of bytes: line_strip_avx2.h's walk over this path's sums.
template <class Layout>
struct ByteVector {
  static constexpr int bytes = Layout::bytes;
  BANDFX_AVX2 static __m256i result(const __m256i v[kTaps], const std::uint8_t* self) {
    return keep_byte3<Layout>(combine<Layout::line>(v), self);
  }
  static void plain(std::uint8_t* dst, const std::uint8_t* const src[kTaps], const std::uint8_t* self,
                    const std::int32_t* cols, int count) {
    filter_run<Layout>(dst, src, self, cols, count);
  }
};

template <class Layout>
constexpr detail::StripFn filter_strip_avx2 = detail::walk_strip<ByteVector<Layout>>;

}  // namespace

void line_init_avx2(LineRows& rows) {
  rows.shifted = shifted_avx2;
  rows.spread = spread_avx2;
  rows.plan = plan_avx2;
  rows.packed3 = filter_strip_avx2<Packed3Layout>;
  rows.packed4 = filter_strip_avx2<Packed4Layout>;
  rows.luma = filter_strip_avx2<LumaLayout>;
  rows.chroma = filter_strip_avx2<ChromaLayout>;
  rows.chroma_pairs = filter_strip_avx2<ChromaPairsLayout>;
}

}  // namespace bandfx::blur
