// SPDX-License-Identifier: MIT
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
#include "effects/tone/emboss.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "effects/routines.h"
#include "effects/tone/emboss_rows.h"
#include "frame/frame_access.h"
#include "frame/pass_through.h"
#include "runtime/scratch.h"
#include "runtime/simd.h"

namespace bandfx {
namespace emboss {
namespace {

// Every byte value times one weight: the doubles the products of the sum give,
// computed once per call and looked up per sample.
struct Products {
  double of[256];
  explicit Products(double weight) {
    for (int v = 0; v < 256; ++v) of[v] = v * weight;
  }
};

// The product tables of a call (16 KiB): scratch memory, not the stack. Luma
// and packed colour bytes weigh -2s, -s, 1, s, 2s; chroma -2s, 4, 2s.
struct Kernels {
  Products minus_two, minus_one, one, plus_one, plus_two, four;
  explicit Kernels(double s)
      : minus_two(-2.0 * s), minus_one(-s), one(1.0), plus_one(s), plus_two(2.0 * s), four(4.0) {}
  Taps luma() const {
    return {minus_two.of, minus_one.of, minus_one.of, one.of, plus_one.of, plus_one.of, plus_two.of};
  }
  Taps chroma() const {
    return {minus_two.of, minus_two.of, minus_two.of, four.of, plus_two.of, plus_two.of, plus_two.of};
  }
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

// The chroma kernel's seven weights in the order they are accumulated.
Weights chroma_weights(double s) { return {-2.0 * s, -2.0 * s, -2.0 * s, 4.0, 2.0 * s, 2.0 * s, 2.0 * s}; }

// Whether every luma or packed sum for amount s lies inside +-1e9: the taps'
// weights sum to at most 1 + 8|s| in magnitude, times 255 at most, plus the
// rounding offset 0.5; NaN and infinite amounts are not tame.
bool tame_amount(double s) { return std::fabs(s) <= 1e5; }

// Amounts s = m / 2^k with k in 1..14 and |m| * 1020 + 2^k within 16 bits:
// every product and partial sum is then a multiple of 2^-k far below 2^53,
// so the double arithmetic is exact and the output rules are floors of
// integer sums, which the exact rows compute in 16-bit lanes. The chroma
// divisor is exactly 4 for these amounts. Words (below 2^16, |m| <= 32) keep
// every sum exact too; their rows take 16-bit lanes where the depth leaves
// room (emboss_words_avx2.cpp) and 32-bit ones otherwise.
bool exact_amount(double s, int& multiplier, int& shift) {
  if (!(std::fabs(s) < 32.0)) return false;
  for (int k = 1; k <= 14; ++k) {
    const double m = std::ldexp(s, k);
    if (m != std::trunc(m)) continue;
    if (std::fabs(m) * 1020.0 + std::ldexp(1.0, k) > 32767.0) return false;
    multiplier = static_cast<int>(m);
    shift = k;
    return true;
  }
  return false;
}

// One row of samples S with taps T (the byte tables, or WordTaps).
template <std::ptrdiff_t B, std::ptrdiff_t F, class Out, class S, class T>
void plain_row(S* out, const S* a, const S* c, const S* b, int width, const RowKernel& k, const T& taps) {
  const Out finish(k);
  interior<B, F>(out, a, c, b, B, static_cast<std::ptrdiff_t>(width - 1) * B, taps, finish);
  finish_row<B, F>(out, a, c, b, width, taps, finish);
}

template <std::ptrdiff_t B, std::ptrdiff_t F, class Out>
void plain_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b, int width,
               const RowKernel& k) {
  plain_row<B, F, Out>(out, a, c, b, width, k, k.taps);
}

}  // namespace

void packed3_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b, int width,
                 const RowKernel& k) {
  plain_row<3, 3, PackedOut>(out, a, c, b, width, k);
}
void packed4_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b, int width,
                 const RowKernel& k) {
  plain_row<4, 3, PackedOut>(out, a, c, b, width, k);
}
void luma_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b, int width,
              const RowKernel& k) {
  plain_row<1, 1, LumaOut>(out, a, c, b, width, k);
}
void chroma_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b, int width,
                const RowKernel& k) {
  plain_row<1, 1, ChromaOut<false>>(out, a, c, b, width, k);
}
void chroma_by_zero_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b,
                        int width, const RowKernel& k) {
  plain_row<1, 1, ChromaOut<true>>(out, a, c, b, width, k);
}

void luma_view_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b, int width,
                   const RowKernel& k) {
  plain_row<2, 1, LumaOut>(out, a, c, b, width, k);
}
void chroma_view_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b,
                     int width, const RowKernel& k) {
  plain_row<4, 1, ChromaOut<false>>(out, a, c, b, width, k);
}
void chroma_by_zero_view_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b,
                             int width, const RowKernel& k) {
  plain_row<4, 1, ChromaOut<true>>(out, a, c, b, width, k);
}

void chroma_pairs_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b,
                      int width, const RowKernel& k) {
  plain_row<2, 2, ChromaOut<false>>(out, a, c, b, width, k);
}
void chroma_pairs_by_zero_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b,
                              int width, const RowKernel& k) {
  plain_row<2, 2, ChromaOut<true>>(out, a, c, b, width, k);
}

void packed_422_rest(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b,
                     int width, int chroma_width, int luma_byte, const RowKernel& luma, const RowKernel& chroma,
                     int covered_end) {
  // Luma: the first and last sample, sample 1 and those from covered_end on.
  {
    const std::ptrdiff_t o = luma_byte;
    const LumaOut finish(luma);
    const std::ptrdiff_t last = 2 * static_cast<std::ptrdiff_t>(width - 1);
    interior<2, 1>(out + o, a + o, c + o, b + o, 2, std::min<std::ptrdiff_t>(4, last), luma.taps, finish);
    interior<2, 1>(out + o, a + o, c + o, b + o, 2 * static_cast<std::ptrdiff_t>(std::max(covered_end, 2)), last,
                   luma.taps, finish);
    finish_row<2, 1>(out + o, a + o, c + o, b + o, width, luma.taps, finish);
  }
  // U (even pairs) and V (odd pairs): the first and last sample and those
  // from the first pair at or past covered_end on.
  const ChromaOut<false> finish(chroma);
  for (int v = 0; v < 2; ++v) {
    const std::ptrdiff_t o = 1 - luma_byte + 2 * v;
    const std::ptrdiff_t from = std::max<std::ptrdiff_t>(1, (static_cast<std::ptrdiff_t>(covered_end) + 1 - v) / 2);
    interior<4, 1>(out + o, a + o, c + o, b + o, 4 * from, 4 * static_cast<std::ptrdiff_t>(chroma_width - 1),
                   chroma.taps, finish);
    finish_row<4, 1>(out + o, a + o, c + o, b + o, chroma_width, chroma.taps, finish);
  }
}

EmbossRows emboss_rows(CpuLevel level) {
  EmbossRows rows{packed3_row,      packed4_row, luma_row,       chroma_row,
                  chroma_by_zero_row, packed3_row, packed4_row, luma_row,
                  chroma_row,       nullptr,     chroma_pairs_row, chroma_pairs_by_zero_row,
                  chroma_pairs_row};
  return dispatch_table(level, rows, BANDFX_AVX2_INIT(emboss_init_avx2));
}

// Words: the plain rows, the products computed.
template <class D>
WordRowsOf<D> emboss_word_rows(CpuLevel level) {
  using S = typename D::Sample;
  const WordRowsOf<D> plain{plain_row<3, 3, PackedOutOf<D>, S, WordTaps<D>>,
                            plain_row<4, 3, PackedOutOf<D>, S, WordTaps<D>>,
                            plain_row<1, 1, LumaOutOf<D>, S, WordTaps<D>>,
                            plain_row<1, 1, ChromaOutOf<D, false>, S, WordTaps<D>>,
                            plain_row<1, 1, ChromaOutOf<D, true>, S, WordTaps<D>>,
                            plain_row<3, 3, PackedOutOf<D>, S, WordTaps<D>>,
                            plain_row<4, 3, PackedOutOf<D>, S, WordTaps<D>>,
                            plain_row<1, 1, LumaOutOf<D>, S, WordTaps<D>>,
                            plain_row<1, 1, ChromaOutOf<D, false>, S, WordTaps<D>>};
  return dispatch_table(level, plain, BANDFX_AVX2_INIT(emboss_words_init_avx2<D>));
}

namespace {

// Every row of `rows` in one plane; `height` rows in the plane.
void kernel_plane(KernelRow row, const DstPlane& dst, const SrcPlane& src, Band rows, int height,
                  const RowKernel& k) {
  for (int y = rows.first; y < rows.end(); ++y) {
    const std::uint8_t* above = src.row(y > 0 ? y - 1 : y);
    const std::uint8_t* below = src.row(y < height - 1 ? y + 1 : y);
    row(dst.row(y), above, src.row(y), below, src.width, k);
  }
}

template <class D>
void word_plane(typename WordRowsOf<D>::Row row, const DstPlane& dst, const SrcPlane& src, Band rows, int height,
                const RowKernel& k) {
  const WordTaps<D> taps{k.weights};
  for (int y = rows.first; y < rows.end(); ++y)
    row(D::row(dst, y), D::row(src, y > 0 ? y - 1 : y), D::row(src, y), D::row(src, y < height - 1 ? y + 1 : y),
        src.width, k, taps);
}

// A call of words: the byte path's families, rules and choice of exact rows.
template <class D>
void emboss_words(CpuLevel level, const FrameCall& call, RowKernel k, double s) {
  const WordRowsOf<D> rows = emboss_word_rows<D>(level);
  const bool exact = exact_amount(s, k.multiplier, k.shift);
  switch (call.family) {
    case Family::kPacked3:
      word_plane<D>(exact ? rows.packed3_exact : rows.packed3, call.dst[0], call.src[0], call.rows, call.height, k);
      break;
    case Family::kPacked4:
      word_plane<D>(exact ? rows.packed4_exact : rows.packed4, call.dst[0], call.src[0], call.rows, call.height, k);
      break;
    case Family::kPlanar: {
      copy_alpha_band(call);
      word_plane<D>(exact ? rows.luma_exact : rows.luma, call.dst[0], call.src[0], call.rows, call.height, k);
      if (!call.chroma) break;
      k.weights = chroma_weights(s);
      const auto chroma = exact && k.divisor == 4.0 ? rows.chroma_exact
                          : k.divisor == 0.0        ? rows.chroma_by_zero
                                                    : rows.chroma;
      for (int p = 1; p <= 2; ++p)
        word_plane<D>(chroma, call.dst[p], call.src[p], call.chroma_rows, call.chroma_height, k);
      break;
    }
    case Family::kUnsupported:
      break;
  }
}

// The chroma rule's kernel beside the luma one.
RowKernel chroma_kernel(RowKernel k, const Kernels& kernels, double s) {
  k.taps = kernels.chroma();
  k.weights = chroma_weights(s);
  return k;
}

// Packed 4:2:2 (sample views, luma at `luma`): exact amounts a whole row at a
// time where the level has a packed row; otherwise each view by the plain
// rows, as the planar path's planes.
void packed_422(const FrameCall& call, const Placement& luma, const EmbossRows& rows, bool exact,
                const RowKernel& k, const Kernels& kernels, double s) {
  const RowKernel chroma = chroma_kernel(k, kernels, s);
  if (exact && k.divisor == 4.0 && rows.packed_422_exact != nullptr) {
    const std::ptrdiff_t o = luma.offset;
    const SrcPlane& src = call.src[0];
    for (int y = call.rows.first; y < call.rows.end(); ++y) {
      const std::uint8_t* above = src.row(y > 0 ? y - 1 : y) - o;
      const std::uint8_t* below = src.row(y < call.height - 1 ? y + 1 : y) - o;
      rows.packed_422_exact(call.dst[0].row(y) - o, above, src.row(y) - o, below, call.width, call.chroma_width,
                            luma.offset, k, chroma);
    }
    return;
  }
  kernel_plane(luma_view_row, call.dst[0], call.src[0], call.rows, call.height, k);
  const KernelRow row = k.divisor == 0.0 ? chroma_by_zero_view_row : chroma_view_row;
  for (int p = 1; p <= 2; ++p) kernel_plane(row, call.dst[p], call.src[p], call.chroma_rows, call.chroma_height, chroma);
}

}  // namespace
}  // namespace emboss

void emboss_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
               bool whole_frame) {
  using namespace emboss;
  if (!admit_or_pass_through(dst, src, block, first_row, row_count, whole_frame)) return;
  FrameCall call;
  if (!begin_call(dst, src, first_row, row_count, handled_family(src->format), call, whole_frame, /*words=*/true,
                  /*sample_views=*/true))
    return;
  if (call.rows.empty()) return;
  const double s = read_block<AmountBlock>(block).amount;
  const double divisor = chroma_divisor(s);
  const double inf = std::numeric_limits<double>::infinity();
  RowKernel k{{}, {-2.0 * s, -s, -s, 1.0, s, s, 2.0 * s}, tame_amount(s), divisor, std::signbit(divisor) ? -inf : inf,
              0, 0};
  if (call.sample_bytes == 2) {
    // Words: no product tables (a word has 65536 values), the plain rows.
    with_depth(call.sample_bytes, call.depth, [&](auto d) {
      if constexpr (decltype(d)::kDeep) emboss_words<decltype(d)>(level, call, k, s);
    });
    return;
  }
  const Scratch<Kernels> kernels(s);
  if (!kernels) {
    pass_through_copy(dst, src, first_row, row_count, whole_frame);
    return;
  }
  const EmbossRows rows = emboss_rows(level);
  k.taps = kernels->luma();
  const bool exact = exact_amount(s, k.multiplier, k.shift);
  switch (call.family) {
    case Family::kPacked3:
      kernel_plane(exact ? rows.packed3_exact : rows.packed3, call.dst[0], call.src[0], call.rows, call.height, k);
      break;
    case Family::kPacked4:
      kernel_plane(exact ? rows.packed4_exact : rows.packed4, call.dst[0], call.src[0], call.rows, call.height, k);
      break;
    case Family::kPlanar: {
      if (call.interleaved && layout_of(src->format).samples[0].step == 2) {
        packed_422(call, layout_of(src->format).samples[0], rows, exact, k, *kernels, s);
        break;
      }
      copy_alpha_band(call);
      kernel_plane(exact ? rows.luma_exact : rows.luma, call.dst[0], call.src[0], call.rows, call.height, k);
      if (!call.chroma) break;
      k = chroma_kernel(k, *kernels, s);
      const KernelRow chroma =
          exact && divisor == 4.0 ? rows.chroma_exact : divisor == 0.0 ? rows.chroma_by_zero : rows.chroma;
      if (call.interleaved) {
        // U and V in pairs (NV12, NV21), under one rule: a plane of 2-byte samples.
        const KernelRow pairs = exact && divisor == 4.0 ? rows.chroma_pairs_exact
                                : divisor == 0.0        ? rows.chroma_pairs_by_zero
                                                        : rows.chroma_pairs;
        const std::ptrdiff_t back = std::min(call.src[2].data - call.src[1].data, std::ptrdiff_t{0});
        const SrcPlane src_pairs{call.src[1].data + back, call.src[1].stride, call.chroma_width, call.chroma_height};
        const DstPlane dst_pairs{call.dst[1].data + back, call.dst[1].stride, call.chroma_width, call.chroma_height};
        kernel_plane(pairs, dst_pairs, src_pairs, call.chroma_rows, call.chroma_height, k);
        break;
      }
      for (int p = 1; p <= 2; ++p)
        kernel_plane(chroma, call.dst[p], call.src[p], call.chroma_rows, call.chroma_height, k);
      break;
    }
    case Family::kUnsupported:
      break;
  }
}

namespace {

void* make_emboss_block(double s, int* size) { return emit_block(AmountBlock{s}, size); }

constexpr EffectField kFields[] = {
    BANDFX_FIELD(AmountBlock, amount, kDouble, kPlain, 0.0, 1.0, true,
                 "Relief scale; follows the strength (equal to it) unless set to another value"),
};

}  // namespace

const EffectDescriptor kEmbossEffect = {
    .name = kEmbossName,
    .summary = "Relief look from the picture's brightness changes",
    .kind = EffectKind::kStylize,
    .strength_text = "relief scale s",
    .negotiation = Negotiation::kThreeFormats,
    .routine = band_routine<emboss_at>,
    .make_block = make_emboss_block,
    .block_size = sizeof(AmountBlock),
    .fields = kFields,
    .field_count = std::size(kFields),
    .sample_views = SampleViews::kAll,
};

}  // namespace bandfx
