// SPDX-License-Identifier: MIT
// "Emboss" internals: the seven taps, the output rules and the kernel rows,
// gathered in a table that emboss_rows fills for a CPU level. The plain rows
// are the reference; the AVX2 ones (emboss_avx2.cpp) leave their edge columns
// and narrow rows to the same plain code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "effects/tone/clamp.h"
#include "frame/sample_depth.h"
#include "runtime/cpu.h"

namespace bandfx::emboss {

// The seven taps with non-zero weights, in the order they are accumulated, each
// pointing at the products of its weight with every byte value.
struct Taps {
  const double *above_left, *above, *left, *centre, *right, *below, *below_right;
};

// The same seven weights as doubles: sample * weight is the product the tables hold.
struct Weights {
  double above_left, above, left, centre, right, below, below_right;
};

// Everything a kernel row needs, fixed for the call.
struct RowKernel {
  Taps taps;
  Weights weights;
  // Amounts with |s| <= 1e5: every luma or packed sum lies well inside +-1e9,
  // where clamp_trunc's first holds change nothing.
  bool tame;
  double divisor;   // chroma
  double infinity;  // chroma: +-inf with the sign of a zero divisor
  // The exact rows: s = multiplier / 2^shift (see exact_amount in emboss.cpp).
  int multiplier, shift;
};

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

// Words of depth D: the seven weights, each product computed as the byte
// tables hold it (sample * weight), the samples read held to the depth.
template <class D>
struct WordTaps {
  Weights w;
};

template <class D>
inline double weighted_sum(const typename D::Sample* a, const typename D::Sample* c, const typename D::Sample* b,
                           std::ptrdiff_t i, std::ptrdiff_t l, std::ptrdiff_t r, const WordTaps<D>& t) {
  double sum = D::read(a[l]) * t.w.above_left;
  sum += D::read(a[i]) * t.w.above;
  sum += D::read(c[l]) * t.w.left;
  sum += D::read(c[i]) * t.w.centre;
  sum += D::read(c[r]) * t.w.right;
  sum += D::read(b[i]) * t.w.below;
  sum += D::read(b[r]) * t.w.below_right;
  return sum;
}

// A sample copied unchanged (byte 3 of 4-byte pixels): words held to the depth.
inline std::uint8_t kept(const Taps&, std::uint8_t v) { return v; }
template <class D>
inline typename D::Sample kept(const WordTaps<D>&, typename D::Sample v) {
  return static_cast<typename D::Sample>(D::read(v));
}

// Output rules, their bounds at the depth of D (Depth::bound). A NaN sum (from
// a hostile amount) lands on the lower bound.

// Packed colour samples: held to the full range and truncated, no rounding offset.
template <class D>
struct PackedOutOf {
  static constexpr int kLo = D::bound(0), kHi = D::bound(255);
  bool tame;
  explicit PackedOutOf(const RowKernel& k) : tame(k.tame) {}
  typename D::Sample operator()(double v) const {
    return static_cast<typename D::Sample>(clamp_trunc<kLo, kHi>(v));
  }
};
using PackedOut = PackedOutOf<Bytes8>;

// Luma: held to the nominal 16..235 and rounded.
template <class D>
struct LumaOutOf {
  static constexpr int kLo = D::bound(16), kHi = D::bound(235);
  bool tame;
  explicit LumaOutOf(const RowKernel& k) : tame(k.tame) {}
  typename D::Sample operator()(double v) const {
    return static_cast<typename D::Sample>(clamp_trunc<kLo, kHi>(v + 0.5));
  }
};
using LumaOut = LumaOutOf<Bytes8>;

// Chroma: divided by the divisor, held to the nominal 16..240 and rounded. A
// divisor of zero only arises from huge amounts; x / +-0 equals x * +-inf for
// every x (0 and NaN give NaN), so that case multiplies instead of dividing.
template <class D, bool kZeroDivisor>
struct ChromaOutOf {
  static constexpr int kLo = D::bound(16), kHi = D::bound(240);
  static constexpr bool kZero = kZeroDivisor;
  double divisor, infinity;
  explicit ChromaOutOf(const RowKernel& k) : divisor(k.divisor), infinity(k.infinity) {}
  typename D::Sample operator()(double v) const {
    v = kZeroDivisor ? v * infinity : v / divisor;
    return static_cast<typename D::Sample>(clamp_trunc<kLo, kHi>(v + 0.5));
  }
};
template <bool kZeroDivisor>
using ChromaOut = ChromaOutOf<Bytes8, kZeroDivisor>;

template <class Out>
inline constexpr bool kChromaOut = !std::is_same_v<Out, PackedOut> && !std::is_same_v<Out, LumaOut>;

// Bytes [begin, end) of a row, all with both neighbours inside the row: the
// interior of a row of B-byte samples, of which the first F are filtered.
template <std::ptrdiff_t B, std::ptrdiff_t F, class Out, class S, class T>
inline void interior(S* out, const S* a, const S* c, const S* b, std::ptrdiff_t begin, std::ptrdiff_t end, const T& t,
                     const Out& finish) {
  for (std::ptrdiff_t x = begin; x < end; x += B)
    for (std::ptrdiff_t k = 0; k < F; ++k) out[x + k] = finish(weighted_sum(a, c, b, x + k, x + k - B, x + k + B, t));
}

// The rest of a row whose interior is written: column 0 (its own column on the
// left, and on the right when it is also the last), the last column, then byte
// 3 of 4-byte pixels copied over every column, or (kInteriorKept: the interior
// already holds the source's byte 3) over the first and last.
template <std::ptrdiff_t B, std::ptrdiff_t F, bool kInteriorKept = false, class Out, class S, class T>
inline void finish_row(S* out, const S* a, const S* c, const S* b, int width, const T& t, const Out& finish) {
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(width - 1) * B;
  for (std::ptrdiff_t k = 0; k < F; ++k) out[k] = finish(weighted_sum(a, c, b, k, k, width > 1 ? B + k : k, t));
  if (width > 1)
    for (std::ptrdiff_t k = 0; k < F; ++k)
      out[last + k] = finish(weighted_sum(a, c, b, last + k, last + k - B, last + k, t));
  if constexpr (B == 4 && F == 3) {
    const std::ptrdiff_t step = kInteriorKept && last > 0 ? last : B;
    for (std::ptrdiff_t x = 0; x <= last; x += step) out[x + 3] = kept(t, c[x + 3]);
  }
}

// The rows of words of depth D, with the products computed; a processor's
// init (emboss_words_init_avx2, emboss_words_avx2.cpp) overrides the entries
// it has faster versions of.
template <class D>
struct WordRowsOf {
  using S = typename D::Sample;
  using Row = void (*)(S* out, const S* a, const S* c, const S* b, int width, const RowKernel& k,
                       const WordTaps<D>& taps);
  Row packed3, packed4, luma, chroma, chroma_by_zero;
  // The same words for amounts whose sums are exact (RowKernel::multiplier).
  Row packed3_exact, packed4_exact, luma_exact, chroma_exact;
};
template <class D>
WordRowsOf<D> emboss_word_rows(CpuLevel level);
template <class D>
void emboss_words_init_avx2(WordRowsOf<D>& rows);

// One destination row from the source rows above, at and below it.
using KernelRow = void (*)(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b,
                           int width, const RowKernel& k);

// A whole row of packed 4:2:2 (YUYV, UYVY) for exact amounts: pixel pair x
// holds luma sample x at byte 2x + luma_byte and a chroma sample at the other
// byte (U in even pairs, V in odd ones); the luma kernel on every luma sample
// and the chroma kernel on every chroma sample, the bytes the planar rows give
// the same samples plane by plane.
using PackedRow = void (*)(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b,
                           int width, int chroma_width, int luma_byte, const RowKernel& luma,
                           const RowKernel& chroma);

struct EmbossRows {
  KernelRow packed3, packed4, luma, chroma, chroma_by_zero;
  // The same bytes for amounts whose sums are exact (RowKernel::multiplier).
  KernelRow packed3_exact, packed4_exact, luma_exact, chroma_exact;
  // Exact amounts in packed 4:2:2; null on levels without one.
  PackedRow packed_422_exact = nullptr;
  // U and V in pairs (NV12, NV21): both bytes of a pair by the chroma rule.
  KernelRow chroma_pairs = nullptr, chroma_pairs_by_zero = nullptr, chroma_pairs_exact = nullptr;
};

// Sample views (step-apart samples of a packed row): luma 2 bytes apart,
// chroma 4, the plain rows.
void luma_view_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b, int width,
                   const RowKernel& k);
void chroma_view_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b,
                     int width, const RowKernel& k);
void chroma_by_zero_view_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b,
                             int width, const RowKernel& k);
void chroma_pairs_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b,
                      int width, const RowKernel& k);
void chroma_pairs_by_zero_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b,
                              int width, const RowKernel& k);

// The samples of a packed 4:2:2 row that a packed row's vectors leave: all
// but those of pairs [2, covered_end), by the plain rules.
void packed_422_rest(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b,
                     int width, int chroma_width, int luma_byte, const RowKernel& luma, const RowKernel& chroma,
                     int covered_end);

// The plain rows.
void packed3_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b, int width,
                 const RowKernel& k);
void packed4_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b, int width,
                 const RowKernel& k);
void luma_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b, int width,
              const RowKernel& k);
void chroma_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b, int width,
                const RowKernel& k);
void chroma_by_zero_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b,
                        int width, const RowKernel& k);

EmbossRows emboss_rows(CpuLevel level);
void emboss_init_avx2(EmbossRows& rows);

}  // namespace bandfx::emboss
