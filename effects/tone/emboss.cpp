// "Emboss": every sample becomes itself plus `amount` times a directional
// difference of its 3 x 3 neighbourhood, so edges that brighten toward the lower
// right turn lighter and flat areas keep their value.
//
// Packed colour bytes and luma use
//     -2s  -s   0
//      -s   1   s
//       0   s  2s
// and chroma the same pattern with doubled weights and a centre of 4, divided by
// the sum of its weights. The weights are applied in double precision in row
// order (above-left, above, left, centre, right, below, below-right; the two zero
// corners add nothing), and the results depend on that order.
//
// Neighbours come from the source frame. Left and right are the adjacent
// samples, the sample itself in the first and last column. Above and below are
// the frame's rows above and below, also when they lie outside the band, so a
// frame gives the same bytes whether it is processed whole or in bands; only the
// frame's own first and last rows use themselves.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BANDFX_AVX2 __attribute__((target("avx2")))
#endif

#include "effects/tone/emboss.h"

#include "effects/routines.h"
#include "effects/tone/clamp.h"
#include "frame/frame_access.h"
#include "frame/pass_through.h"
#include "frame/scratch.h"

namespace bandfx {
namespace {

// Every byte value times one weight: the doubles the products of the sum give,
// computed once per call and looked up per sample.
struct Products {
  double of[256];
  explicit Products(double weight) {
    for (int v = 0; v < 256; ++v) of[v] = v * weight;
  }
};

// The seven taps with non-zero weights, in the order they are accumulated, each
// pointing at the products of its weight.
struct Taps {
  const double *above_left, *above, *left, *centre, *right, *below, *below_right;
};

// The same seven weights as doubles, for the vector path: sample * weight is
// the product the tables hold.
struct Weights {
  double above_left, above, left, centre, right, below, below_right;
};

// Luma and packed colour bytes: weights -2s, -s, 1, s, 2s.
struct LumaKernel {
  Products minus_two, minus_one, one, plus_one, plus_two;
  Weights weights;
  explicit LumaKernel(double s)
      : minus_two(-2.0 * s), minus_one(-s), one(1.0), plus_one(s), plus_two(2.0 * s),
        weights{-2.0 * s, -s, -s, 1.0, s, s, 2.0 * s} {}
  Taps taps() const {
    return {minus_two.of, minus_one.of, minus_one.of, one.of, plus_one.of, plus_one.of, plus_two.of};
  }
};

// Chroma: weights -2s, 4, 2s.
struct ChromaKernel {
  Products minus_two, four, plus_two;
  Weights weights;
  explicit ChromaKernel(double s)
      : minus_two(-2.0 * s), four(4.0), plus_two(2.0 * s),
        weights{-2.0 * s, -2.0 * s, -2.0 * s, 4.0, 2.0 * s, 2.0 * s, 2.0 * s} {}
  Taps taps() const { return {minus_two.of, minus_two.of, minus_two.of, four.of, plus_two.of, plus_two.of, plus_two.of}; }
};

// The chroma divisor: all nine weights summed in the same order (4 in exact
// arithmetic, a few last bits away from it for some amounts).
double chroma_divisor(double s) {
  const double two = 2.0 * s;
  double d = 0.0;
  d += -two;  // above-left
  d += -two;  // above
  d += 0.0;   // above-right
  d += -two;  // left
  d += 4.0;   // centre
  d += two;   // right
  d += 0.0;   // below-left
  d += two;   // below
  d += two;   // below-right
  return d;
}

// The weighted sum for the sample at byte i of the row triple; l and r are the
// byte positions of its left and right neighbours in the same rows.
inline double weighted_sum(const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b, std::ptrdiff_t i,
                           std::ptrdiff_t l, std::ptrdiff_t r, const Taps& t) {
  double sum = t.above_left[a[l]];
  sum += t.above[a[i]];
  sum += t.left[c[l]];
  sum += t.centre[c[i]];
  sum += t.right[c[r]];
  sum += t.below[b[i]];
  sum += t.below_right[b[r]];
  return sum;
}

// Output rules. A NaN sum (from a hostile amount) lands on the lower bound.

// Packed colour bytes: held to 0..255 and truncated, no rounding offset.
// `tame` (amounts with |s| <= 1e5, see tame_amount) tells the vector path that
// every sum lies well inside +-1e9, where clamp_trunc's first holds change
// nothing, so it may skip them; Luma the same.
struct PackedOut {
  static constexpr int kLo = 0, kHi = 255;
  bool tame = false;
  std::uint8_t operator()(double v) const { return static_cast<std::uint8_t>(clamp_trunc<0, 255>(v)); }
};

// Luma: held to the nominal 16..235 and rounded.
struct LumaOut {
  static constexpr int kLo = 16, kHi = 235;
  bool tame = false;
  std::uint8_t operator()(double v) const { return static_cast<std::uint8_t>(clamp_trunc<16, 235>(v + 0.5)); }
};

// Chroma: divided by the divisor, held to the nominal 16..240 and rounded. A
// divisor of zero only arises from huge amounts; x / +-0 equals x * +-inf for
// every x (0 and NaN give NaN), so that case multiplies instead of dividing.
template <bool kZeroDivisor>
struct ChromaOut {
  static constexpr int kLo = 16, kHi = 240;
  static constexpr bool kZero = kZeroDivisor;
  double divisor;
  double infinity;  // +-inf with the sign of the zero divisor
  std::uint8_t operator()(double v) const {
    v = kZeroDivisor ? v * infinity : v / divisor;
    return static_cast<std::uint8_t>(clamp_trunc<16, 240>(v + 0.5));
  }
};

// Sample layouts of the kernel rows: bytes per pixel, and how many of them are
// filtered (the rest, byte 3 of the 4-byte formats, is copied).
template <int Bytes, int Filtered>
struct Layout {
  static constexpr int kBytes = Bytes;
  static constexpr int kFiltered = Filtered;
};
using Packed3 = Layout<3, 3>;
using Packed4 = Layout<4, 3>;
using PlaneSamples = Layout<1, 1>;

#if defined(BANDFX_AVX2)

// The AVX2 path: four samples per vector of doubles, each product and each
// addition the one the plain path makes, in the same order (no fused
// multiply-add), then the same holds and truncation.

BANDFX_AVX2 inline __m256d samples4(const std::uint8_t* p) {
  std::int32_t word;
  std::memcpy(&word, p, sizeof word);
  return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(word)));
}

// The output rule of Out on four sums: clamp_trunc's holds, v > lo ? v : lo and
// v < hi ? v : hi (NaN lands on lo), as compares and blends so that no operand
// order is left to the compiler, then truncation.
template <class Out>
BANDFX_AVX2 inline __m128i finish4(__m256d v, const Out& finish) {
  if constexpr (!std::is_same_v<Out, PackedOut>) {
    if constexpr (!std::is_same_v<Out, LumaOut>) {
      v = Out::kZero ? _mm256_mul_pd(v, _mm256_set1_pd(finish.infinity))
                     : _mm256_div_pd(v, _mm256_set1_pd(finish.divisor));
    }
    v = _mm256_add_pd(v, _mm256_set1_pd(0.5));
  }
  bool tame = false;
  if constexpr (std::is_same_v<Out, PackedOut> || std::is_same_v<Out, LumaOut>) tame = finish.tame;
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
BANDFX_AVX2 void interior_avx2(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c,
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
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i0 + j), _mm_packus_epi16(low, high));
      if (j + 16 >= n) break;
    }
  }
}

#endif

// One destination row from the source rows above, at and below it. The vector
// path computes every byte of the interior, byte 3 of 4-byte pixels included,
// which the copy at the end then overwrites as on the plain path.
template <class L, bool kVector, class Out>
void kernel_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b, int width,
                const Taps& t, const Weights& w, const Out& finish) {
  constexpr std::ptrdiff_t B = L::kBytes;
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(width - 1) * B;
  // Column 0: its own column on the left (and on the right when it is also the last).
  for (std::ptrdiff_t k = 0; k < L::kFiltered; ++k)
    out[k] = finish(weighted_sum(a, c, b, k, k, width > 1 ? B + k : k, t));
  bool interior_done = false;
#if defined(BANDFX_AVX2)
  if constexpr (kVector) {
    if (last - B >= 16) {
      interior_avx2<B>(out, a, c, b, B, last, w, finish);
      interior_done = true;
    }
  }
#else
  (void)w;
#endif
  if (!interior_done)
    for (std::ptrdiff_t x = B; x < last; x += B)
      for (std::ptrdiff_t k = 0; k < L::kFiltered; ++k) {
        const std::ptrdiff_t i = x + k;
        out[i] = finish(weighted_sum(a, c, b, i, i - B, i + B, t));
      }
  if (width > 1)
    for (std::ptrdiff_t k = 0; k < L::kFiltered; ++k) {
      const std::ptrdiff_t i = last + k;
      out[i] = finish(weighted_sum(a, c, b, i, i - B, i, t));
    }
  if constexpr (L::kBytes > L::kFiltered)
    for (std::ptrdiff_t x = 0; x <= last; x += B) out[x + 3] = c[x + 3];
}

// Every row of `rows` in one plane; `height` rows in the plane.
template <class L, bool kVector, class Out>
void kernel_plane(const DstPlane& dst, const SrcPlane& src, Band rows, int height, const Taps& t, const Weights& w,
                  const Out& finish) {
  for (int y = rows.first; y < rows.end(); ++y) {
    const std::uint8_t* above = src.row(y > 0 ? y - 1 : y);
    const std::uint8_t* below = src.row(y < height - 1 ? y + 1 : y);
    kernel_row<L, kVector>(dst.row(y), above, src.row(y), below, src.width, t, w, finish);
  }
}

// The product tables of a call (16 KiB): scratch memory, not the stack.
struct Kernels {
  LumaKernel luma;
  ChromaKernel chroma;
  explicit Kernels(double s) : luma(s), chroma(s) {}
};

template <bool kZeroDivisor, bool kVector>
void chroma_planes(const FrameCall& call, const ChromaKernel& kernel, double divisor) {
  const double inf = std::numeric_limits<double>::infinity();
  const ChromaOut<kZeroDivisor> finish{divisor, std::signbit(divisor) ? -inf : inf};
  const Taps t = kernel.taps();
  for (int p = 1; p <= 2; ++p)
    kernel_plane<PlaneSamples, kVector>(call.dst[p], call.src[p], call.chroma_rows, call.chroma_height, t,
                                        kernel.weights, finish);
}

// Whether every luma or packed sum for amount s lies inside +-1e9: the taps'
// weights sum to at most 1 + 8|s| in magnitude, times 255 at most, plus the
// rounding offset 0.5; NaN and infinite amounts are not tame.
bool tame_amount(double s) { return std::fabs(s) <= 1e5; }

template <bool kVector>
void emboss_call(const FrameCall& call, double s, const Kernels& kernels) {
  const LumaKernel& luma = kernels.luma;
  const bool tame = tame_amount(s);
  switch (call.family) {
    case Family::kPacked3:
      kernel_plane<Packed3, kVector>(call.dst[0], call.src[0], call.rows, call.height, luma.taps(), luma.weights,
                                     PackedOut{tame});
      break;
    case Family::kPacked4:
      kernel_plane<Packed4, kVector>(call.dst[0], call.src[0], call.rows, call.height, luma.taps(), luma.weights,
                                     PackedOut{tame});
      break;
    case Family::kPlanar420:
    case Family::kPlanar420A: {
      copy_alpha_band(call);
      kernel_plane<PlaneSamples, kVector>(call.dst[0], call.src[0], call.rows, call.height, luma.taps(),
                                          luma.weights, LumaOut{tame});
      const double divisor = chroma_divisor(s);
      if (divisor == 0.0)
        chroma_planes<true, kVector>(call, kernels.chroma, divisor);
      else
        chroma_planes<false, kVector>(call, kernels.chroma, divisor);
      break;
    }
    case Family::kUnsupported:
      break;
  }
}

}  // namespace

void emboss_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
               bool whole_frame) {
  if (!admit_or_pass_through(dst, src, block, first_row, row_count, whole_frame)) return;
  FrameCall call;
  if (!begin_call(dst, src, first_row, row_count, handled_family(src->format), call, whole_frame)) return;
  if (call.rows.empty()) return;
  const double s = read_block<AmountBlock>(block).amount;
  const Scratch<Kernels> kernels(s);
  if (!kernels) {
    pass_through_copy(dst, src, first_row, row_count, whole_frame);
    return;
  }
  if (level >= CpuLevel::kAvx2)
    emboss_call<true>(call, s, *kernels);
  else
    emboss_call<false>(call, s, *kernels);
}

namespace {

void* make_emboss_block(double s, int* size) { return emit_block(AmountBlock{s}, size); }

constexpr EffectField kFields[] = {
    BANDFX_FIELD(AmountBlock, amount, kDouble, kPlain, 0.0, 1.0, true,
                 "Relief scale; follows the strength (equal to it) unless set to another value"),
};

}  // namespace

const EffectDescriptor kEmbossEffect = {
    kEmbossName, "Relief look from the picture's brightness changes", Negotiation::kThreeFormats,
    band_routine<emboss_at>, make_emboss_block, sizeof(AmountBlock), kFields, std::size(kFields),
    /*split_invariant=*/false, /*passes_through=*/false,
};

}  // namespace bandfx
