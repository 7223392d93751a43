// The AVX2 path of the nine-tap line kernel, and the chunk plan it reads.
//
// Same integer sums as filter_run, 32 bytes at a time. Taps are multiplied in
// pairs with one byte-by-byte multiply-add (vpmaddubsw): the two weights of a
// pair are paired so that they sum to at most 128, hence 255 * (wa + wb) never
// saturates the signed 16-bit result; the pair sums are then added in 16-bit
// lanes, where the whole sum (at most 255 * 256 = 65280) fits unsigned, and
// shifted logically. Only integer operations: the bytes are filter_run's.
//
// Functions here carry the avx2 target themselves; the file is compiled for the
// baseline, and the routines reach this code only when the processor has AVX2.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "effects/blur/line_kernel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BANDFX_AVX2 __attribute__((target("avx2")))
#endif

namespace bandfx::blur::detail {

namespace {

struct Run {
  int begin, end;
};

// Adds the window of the 32 output bytes from byte q of the strip, or a plain
// piece for their columns when some tap spreads over more than 32 bytes.
void add_window(const std::int32_t* cols, int bytes, int row_bytes, int q, ChunkPlan& plan) {
  Window& w = plan.windows[plan.window_count];
  // Each output byte's column entry in the table and byte within its pixel,
  // the same for all nine taps: worked out once per window.
  int entry[32], within[32];
  for (int j = 0; j < 32; ++j) {
    entry[j] = ((q + j) / bytes) * kTaps;
    within[j] = (q + j) % bytes;
  }
  bool fits = true;
  for (int half = 0; half < 2; ++half) {
    for (int t = 0; t < kTaps; ++t) {
      int source[16];
      int lo = INT_MAX, hi = INT_MIN;
      for (int j = 0; j < 16; ++j) {
        const int k = half * 16 + j;
        source[j] = cols[entry[k] + t] + within[k];
        lo = std::min(lo, source[j]);
        hi = std::max(hi, source[j]);
      }
      // The 32 bytes read stay inside the row's picture: at its end the
      // window moves back (the taps there are clamped to the last column).
      const int start = std::min(lo, row_bytes - 32);
      fits = fits && hi - start < 32;
      w.start[t][half] = start;
      for (int j = 0; j < 16; ++j) w.index[t][half * 16 + j] = static_cast<std::uint8_t>(source[j] - start);
    }
  }
  if (fits) {
    plan.pieces[plan.piece_count++] = Piece{Piece::kWindow, q, q + 32, plan.window_count++};
  } else {
    plan.pieces[plan.piece_count++] = Piece{Piece::kPlain, q / bytes, (q + 32 + bytes - 1) / bytes, 0};
  }
}

// Columns [b, e) between runs: windows every 32 bytes, the last one moved
// back to end at e; plain when the gap is shorter than a vector.
void add_gap(const std::int32_t* cols, int bytes, int row_bytes, int b, int e, ChunkPlan& plan) {
  if (b >= e) return;
  const int n = (e - b) * bytes;
  if (n < 32 || row_bytes < 32) {
    plan.pieces[plan.piece_count++] = Piece{Piece::kPlain, b, e, 0};
    return;
  }
  for (int p = 0;; p += 32) {
    if (p + 32 > n) p = n - 32;
    add_window(cols, bytes, row_bytes, b * bytes + p, plan);
    if (p + 32 >= n) return;
  }
}

}  // namespace

void plan_chunk(const std::int32_t* cols, int count, int bytes, int row_bytes, ChunkPlan& plan) {
  plan.count = count;
  plan.cols = cols;
  plan.piece_count = 0;
  plan.window_count = 0;
  // Runs of at least a vector's worth of bytes.
  const int min_run = (32 + bytes - 1) / bytes;
  Run runs[kMaxRuns];
  int run_count = 0;
  for (int i = 0; i < count;) {
    int j = i + 1;
    for (; j < count; ++j) {
      const std::int32_t* a = cols + (j - 1) * kTaps;
      const std::int32_t* b = a + kTaps;
      bool step = true;
      for (int t = 0; t < kTaps; ++t) step = step && b[t] == a[t] + bytes;
      if (!step) break;
    }
    if (j - i >= min_run && run_count < kMaxRuns) runs[run_count++] = Run{i, j};
    i = j;
  }
  int i = 0;
  for (int r = 0; r < run_count; ++r) {
    add_gap(cols, bytes, row_bytes, i, runs[r].begin, plan);
    plan.pieces[plan.piece_count++] = Piece{Piece::kRun, runs[r].begin, runs[r].end, 0};
    i = runs[r].end;
  }
  add_gap(cols, bytes, row_bytes, i, count, plan);
}

#if defined(BANDFX_AVX2)

namespace {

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
  if constexpr (L.lo > 0) {
    lo = _mm256_max_epu16(lo, _mm256_set1_epi16(L.lo));
    hi = _mm256_max_epu16(hi, _mm256_set1_epi16(L.lo));
  }
  if constexpr (L.hi < 255) {
    lo = _mm256_min_epu16(lo, _mm256_set1_epi16(L.hi));
    hi = _mm256_min_epu16(hi, _mm256_set1_epi16(L.hi));
  }
  return _mm256_packus_epi16(lo, hi);  // undoes the in-lane unpack order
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

// A run of n >= 32 bytes whose tap t reads the n bytes from p[t]. The last
// vector is moved back to end at the run's end; the bytes it writes again are
// the same.
template <class Layout>
BANDFX_AVX2 void filter_contiguous(std::uint8_t* dst, const std::uint8_t* const p[kTaps], const std::uint8_t* self,
                                   int n) {
  const std::uint8_t* q[kTaps];
#pragma GCC unroll 9
  for (int t = 0; t < kTaps; ++t) q[t] = p[t];
  for (int j = 0;; j += 32) {
    if (j + 32 > n) j = n - 32;
    __m256i v[kTaps];
#pragma GCC unroll 9
    for (int t = 0; t < kTaps; ++t) v[t] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q[t] + j));
    const __m256i out = keep_byte3<Layout>(combine<Layout::line>(v), self + j);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + j), out);
    if (j + 32 >= n) return;
  }
}

// 32 output bytes from their windows: per tap and half, the 32 bytes from the
// window's start are two 16-byte loads; vpshufb picks from each by the low
// four bits of the index and bit 4 (moved to bit 7) chooses between them.
template <class Layout>
BANDFX_AVX2 void filter_window(std::uint8_t* dst, const std::uint8_t* const src[kTaps], const std::uint8_t* self,
                               const Window& w) {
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
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), keep_byte3<Layout>(combine<Layout::line>(v), self));
}

}  // namespace

template <class Layout>
BANDFX_AVX2 void filter_strip_avx2(std::uint8_t* dst, const std::uint8_t* const src[kTaps],
                                   const std::uint8_t* self, const ChunkPlan& plan, const std::uint8_t* next_dst,
                                   const std::uint8_t* next_self) {
  constexpr int B = Layout::bytes;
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
    switch (piece.kind) {
      case Piece::kRun: {
        const std::int32_t* first = plan.cols + piece.begin * kTaps;
        const std::uint8_t* p[kTaps];
        for (int t = 0; t < kTaps; ++t) p[t] = src[t] + first[t];
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(piece.begin) * B;
        filter_contiguous<Layout>(dst + at, p, self + at, (piece.end - piece.begin) * B);
        break;
      }
      case Piece::kWindow:
        filter_window<Layout>(dst + piece.begin, src, self + piece.begin, plan.windows[piece.window]);
        break;
      case Piece::kPlain: {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(piece.begin) * B;
        filter_run<Layout>(dst + at, src, self + at, plan.cols + piece.begin * kTaps, piece.end - piece.begin);
        break;
      }
    }
  }
}

#else  // no AVX2 on this architecture: the plain rows

template <class Layout>
void filter_strip_avx2(std::uint8_t* dst, const std::uint8_t* const src[kTaps], const std::uint8_t* self,
                       const ChunkPlan& plan, const std::uint8_t*, const std::uint8_t*) {
  filter_run<Layout>(dst, src, self, plan.cols, plan.count);
}

#endif

#define BANDFX_STRIP(Layout)                                                                          \
  template void filter_strip_avx2<Layout>(std::uint8_t*, const std::uint8_t* const[kTaps], const std::uint8_t*, \
                                          const ChunkPlan&, const std::uint8_t*, const std::uint8_t*);
BANDFX_STRIP(Packed3Layout)
BANDFX_STRIP(Packed4Layout)
BANDFX_STRIP(LumaLayout)
BANDFX_STRIP(ChromaLayout)
#undef BANDFX_STRIP

}  // namespace bandfx::blur::detail
