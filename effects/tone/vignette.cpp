// SPDX-License-Identifier: MIT
// "Vignette": every sample of the band is scaled by a brightness factor of its
// position, 1 inside the inner ellipse around the centre, 0 outside the outer
// one and a linear ramp between them. Distances are in fractions of the frame's
// width and height, so the ellipses have the frame's aspect ratio.
//
// Positions are running sums, and their rounding is part of the result: x
// starts at -center_x in column 0 and adds 1/W per column, y starts at
// first_row * (1/H) - center_y and adds 1/H per row (a band of the whole frame
// continues the sum from row 0). The stepped x of a column
// is the same in every row, so its square is tabulated once per call, a chunk
// of columns at a time; the rows of the band are then walked for each chunk.
//
// Most factors are 1 or 0 and are settled on the squared distance against
// bounds found once per call (vignette.h); the square root and the ramp are
// taken only between them. Either way the bytes are those of the plain rule.
#include "effects/tone/vignette.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "effects/routines.h"
#include "effects/tone/vignette_rows.h"
#include "frame/frame_access.h"
#include "frame/pass_through.h"
#include "frame/sample_depth.h"
#include "runtime/simd.h"

namespace bandfx {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();
}  // namespace

double square_inside(double r) {
  if (!(r > 0.0)) return -kInf;  // NaN or r <= 0: no distance lies below it
  double t = r * r;
  if (t > kMax) t = kMax;
  // r * r lies within an ulp or two of the bound; step down until its root is
  // below r, then up while the next one's still is.
  for (int k = 0; k < 8 && !(std::sqrt(t) < r); ++k) t = std::nextafter(t, 0.0);
  if (!(std::sqrt(t) < r)) return -kInf;
  for (int k = 0; k < 8 && t < kMax && std::sqrt(std::nextafter(t, kInf)) < r; ++k) t = std::nextafter(t, kInf);
  return t;
}

double square_beyond(double r) {
  if (!(r < kInf)) return kNaN;  // NaN or +inf: no distance lies beyond it
  if (r < 0.0) return 0.0;
  double t = r * r;
  if (t > kMax) return kInf;  // no finite root exceeds r
  for (int k = 0; k < 8 && !(std::sqrt(t) > r); ++k) t = std::nextafter(t, kInf);
  if (!(std::sqrt(t) > r)) return kInf;
  for (int k = 0; k < 8 && t > 0.0 && std::sqrt(std::nextafter(t, 0.0)) > r; ++k) t = std::nextafter(t, 0.0);
  return t;
}

namespace vignette {
namespace {

// trunc(f * v) for f in [0, 1]: at most v, never negative. A factor of exactly
// 1 or 0 gives v or 0 without the multiplication. Words are read held to the
// depth (Depth::read).
template <class D>
inline typename D::Sample scaled(double f, typename D::Sample w) {
  const int v = D::read(w);
  if (f == 1.0) return static_cast<typename D::Sample>(v);
  if (f == 0.0) return 0;
  return static_cast<typename D::Sample>(static_cast<int>(f * v));
}

// trunc(f * (c - mid) + mid) for f in [0, 1], mid the depth's 128: between c
// and mid, so in range.
template <class D>
inline typename D::Sample pulled(double f, typename D::Sample w) {
  constexpr int kMid = D::value(128);
  const int c = D::read(w);
  if (f == 1.0) return static_cast<typename D::Sample>(c);
  if (f == 0.0) return kMid;
  return static_cast<typename D::Sample>(static_cast<int>(f * (c - static_cast<double>(kMid)) + kMid));
}

template <class D, int kSamples>
void packed_segment(typename D::Sample* dst, const typename D::Sample* src, const double* xsq, int n, double yy,
                    const Ramp& ramp) {
  for (int i = 0; i < n; ++i, dst += kSamples, src += kSamples) {
    const double f = ramp.of_square(xsq[i] + yy);
    dst[0] = scaled<D>(f, src[0]);
    dst[1] = scaled<D>(f, src[1]);
    dst[2] = scaled<D>(f, src[2]);
    if constexpr (kSamples == 4) dst[3] = static_cast<typename D::Sample>(D::read(src[3]));
  }
}

template <class D>
void luma_segment_of(typename D::Sample* dst, const typename D::Sample* src, const double* xsq, int n, double yy,
                     const Ramp& ramp) {
  for (int i = 0; i < n; ++i) dst[i] = scaled<D>(ramp.of_square(xsq[i] + yy), src[i]);
}

template <class D>
void luma_chroma_segment_of(typename D::Sample* dst, const typename D::Sample* src,
                            const ChromaRowOf<typename D::Sample>& c, const double* xsq, int n, double yy,
                            const Ramp& ramp) {
  int i = 0;
  for (int k = 0; i < n; i += 2, ++k) {
    const double f = ramp.of_square(xsq[i] + yy);
    dst[i] = scaled<D>(f, src[i]);
    c.dst_u[k] = pulled<D>(f, c.src_u[k]);
    c.dst_v[k] = pulled<D>(f, c.src_v[k]);
    if (i + 1 < n) dst[i + 1] = scaled<D>(ramp.of_square(xsq[i + 1] + yy), src[i + 1]);
  }
}

template <class D>
void luma_full_chroma_segment_of(typename D::Sample* dst, const typename D::Sample* src,
                                 const ChromaRowOf<typename D::Sample>& c, const double* xsq, int n, double yy,
                                 const Ramp& ramp) {
  // The row and the ramp held in locals: a byte store could alias either
  // record, whose fields would then be read again for every pixel.
  const ChromaRowOf<typename D::Sample> row = c;
  const Ramp r = ramp;
  for (int i = 0; i < n; ++i) {
    const double f = r.of_square(xsq[i] + yy);
    dst[i] = scaled<D>(f, src[i]);
    row.dst_u[i] = pulled<D>(f, row.src_u[i]);
    row.dst_v[i] = pulled<D>(f, row.src_v[i]);
  }
}

// The plain segments of a sample type: the reference of every fast path, and
// the only path of words.
}  // namespace

template <class D>
RowsOf<typename D::Sample> plain_rows() {
  return {packed_segment<D, 3>, packed_segment<D, 4>, luma_segment_of<D>, luma_chroma_segment_of<D>,
          luma_full_chroma_segment_of<D>, nullptr};
}

template <class D>
RowsOf<typename D::Sample> vignette_word_rows(CpuLevel level) {
  return dispatch_table(level, plain_rows<D>(), BANDFX_AVX2_INIT(vignette_words_init_avx2<D>));
}

template RowsOf<std::uint16_t> plain_rows<Words10>();
template RowsOf<std::uint16_t> plain_rows<Words12>();
template RowsOf<std::uint16_t> plain_rows<Words16>();

void packed3_segment(std::uint8_t* dst, const std::uint8_t* src, const double* xsq, int n, double yy,
                     const Ramp& ramp) {
  packed_segment<Bytes8, 3>(dst, src, xsq, n, yy, ramp);
}

void packed4_segment(std::uint8_t* dst, const std::uint8_t* src, const double* xsq, int n, double yy,
                     const Ramp& ramp) {
  packed_segment<Bytes8, 4>(dst, src, xsq, n, yy, ramp);
}

void luma_segment(std::uint8_t* dst, const std::uint8_t* src, const double* xsq, int n, double yy, const Ramp& ramp) {
  luma_segment_of<Bytes8>(dst, src, xsq, n, yy, ramp);
}

void luma_chroma_segment(std::uint8_t* dst, const std::uint8_t* src, const ChromaRow& c, const double* xsq, int n,
                         double yy, const Ramp& ramp) {
  luma_chroma_segment_of<Bytes8>(dst, src, c, xsq, n, yy, ramp);
}

void luma_full_chroma_segment(std::uint8_t* dst, const std::uint8_t* src, const ChromaRow& c, const double* xsq,
                              int n, double yy, const Ramp& ramp) {
  luma_full_chroma_segment_of<Bytes8>(dst, src, c, xsq, n, yy, ramp);
}

void packed_422_segment(std::uint8_t* dst, const std::uint8_t* src, const double* xsq, int n, double yy,
                        const Ramp& ramp, PackedPlacing at) {
  for (int i = 0; i < n; i += 2, dst += 4, src += 4) {
    const double f = ramp.of_square(xsq[i] + yy);
    dst[at.luma] = scaled<Bytes8>(f, src[at.luma]);
    dst[at.u] = pulled<Bytes8>(f, src[at.u]);
    dst[at.v] = pulled<Bytes8>(f, src[at.v]);
    if (i + 1 < n) dst[at.luma + 2] = scaled<Bytes8>(ramp.of_square(xsq[i + 1] + yy), src[at.luma + 2]);
  }
}

VignetteRows vignette_rows(CpuLevel level) {
  VignetteRows rows{packed3_segment,     packed4_segment,         luma_segment,
                    luma_chroma_segment, luma_full_chroma_segment, packed_422_segment};
  return dispatch_table(level, rows, BANDFX_AVX2_INIT(vignette_init_avx2));
}

namespace {

struct Geometry {
  double center_x, center_y;
  double inv_w, inv_h;  // 1/W and 1/H of the source frame
  Ramp ramp;
};

// Columns per tabulated chunk: even, so chroma columns line up with chunk
// starts, and small enough for the stack (4 KiB).
constexpr int kChunk = 512;

// The rows of the band for each chunk of columns; `packed` is the segment of a
// packed family (unused for the planar ones).
template <class D, bool kPlanar, int kSamples>
void walk(const FrameCall& call, const Geometry& g, const RowsOf<typename D::Sample>& rows_of,
          SegmentOf<typename D::Sample> packed) {
  using W = typename D::Sample;
  const Band rows = call.rows;
  if (rows.empty()) return;
  // The rule's first row (FrameCall::rule: the band, or row 0 of the whole
  // frame) has y = first * (1/H) - center_y and every later row adds 1/H; a
  // planar rule with an odd row count computes its last row's y directly. A
  // band of the whole frame reaches its first row by the same additions.
  const Band rule = call.rule;
  const int direct_row = kPlanar && (rule.count & 1) != 0 ? rule.end() - 1 : -1;
  const double direct_y = (static_cast<double>(rule.first + rule.count) - 1.0) / call.height - g.center_y;
  double band_y = rule.first * g.inv_h - g.center_y;
  for (int r = rule.first + 1; r <= rows.first; ++r) band_y += g.inv_h;

  const ChromaSegmentOf<W> chroma_segment = call.shift_x == 0 ? rows_of.luma_full_chroma : rows_of.luma_chroma;
  // Packed 4:2:2 bytes (sample views of plane 0): rows from the pair's first byte.
  PackedPlacing at{0, -1, -1};
  SrcPlane pair_src;
  DstPlane pair_dst;
  if (call.interleaved && rows_of.packed_422 != nullptr) {
    const std::uint8_t* src_base = std::min({call.src[0].data, call.src[1].data, call.src[2].data});
    std::uint8_t* dst_base = std::min({call.dst[0].data, call.dst[1].data, call.dst[2].data});
    at = {static_cast<int>(call.src[0].data - src_base), static_cast<int>(call.src[1].data - src_base),
          static_cast<int>(call.src[2].data - src_base)};
    pair_src = {src_base, call.src[0].stride, call.chroma_width, call.height};
    pair_dst = {dst_base, call.dst[0].stride, call.chroma_width, call.height};
  }
  double xsq[kChunk];
  double x = -g.center_x;  // the running x, carried from chunk to chunk
  for (int c0 = 0; c0 < call.width; c0 += kChunk) {
    const int n = call.width - c0 < kChunk ? call.width - c0 : kChunk;
    for (int i = 0; i < n; ++i) {
      if (c0 + i > 0) x += g.inv_w;
      xsq[i] = x * x;
    }
    double y = band_y;
    for (int r = rows.first; r < rows.end(); ++r) {
      if (r > rows.first) y += g.inv_h;
      const double row_y = r == direct_row ? direct_y : y;
      const double yy = row_y * row_y;
      if constexpr (kPlanar) {
        if (at.u >= 0) {
          // Packed 4:2:2: every row writes chroma, the pairs where they lie.
          const std::ptrdiff_t pair = 2 * static_cast<std::ptrdiff_t>(c0);
          rows_of.packed_422(pair_dst.row(r) + pair, pair_src.row(r) + pair, xsq, n, yy, g.ramp, at);
          continue;
        }
        W* dst = D::row(call.dst[0], r) + c0;
        const W* src = D::row(call.src[0], r) + c0;
        // The rows FrameCall::writes_chroma names write chroma (the rule's
        // even rows in 4:2:0, every row with full-height chroma, none in
        // grey); a band inside the frame always has that chroma row, the test
        // only keeps a cut band honest.
        const int cy = call.chroma_row_of(r);
        if (call.writes_chroma(r) && cy < call.chroma_rows.end()) {
          const int cx = c0 >> call.shift_x;
          const ChromaRowOf<W> c{D::row(call.dst[1], cy) + cx, D::row(call.dst[2], cy) + cx,
                                 D::row(call.src[1], cy) + cx, D::row(call.src[2], cy) + cx};
          chroma_segment(dst, src, c, xsq, n, yy, g.ramp);
        } else {
          rows_of.luma(dst, src, xsq, n, yy, g.ramp);
        }
      } else {
        packed(D::row(call.dst[0], r) + c0 * kSamples, D::row(call.src[0], r) + c0 * kSamples, xsq, n, yy, g.ramp);
      }
    }
  }
}

// The band in one sample type's rows.
template <class D>
void walk_family(const FrameCall& call, const Geometry& g, const RowsOf<typename D::Sample>& rows) {
  switch (call.family) {
    case Family::kPacked3:
      walk<D, false, 3>(call, g, rows, rows.packed3);
      break;
    case Family::kPacked4:
      walk<D, false, 4>(call, g, rows, rows.packed4);
      break;
    case Family::kPlanar:
      copy_alpha_band(call);
      walk<D, true, 1>(call, g, rows, nullptr);
      break;
    case Family::kUnsupported:
      break;
  }
}

}  // namespace

}  // namespace vignette

void vignette_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
                 bool whole_frame) {
  using namespace vignette;
  if (!admit_or_pass_through(dst, src, block, first_row, row_count, whole_frame)) return;
  FrameCall call;
  const Layout& layout = layout_of(src->format);
  if (!begin_call(dst, src, first_row, row_count, handled_family(src->format), call, whole_frame, true,
                  /*sample_views=*/layout.interleaved() && !layout.chroma_in_pairs()))
    return;
  const auto b = read_block<VignetteBlock>(block);
  const Geometry g{b.center_x, b.center_y, 1.0 / call.width, 1.0 / call.height,
                   Ramp::of(b.inner_radius, b.outer_radius)};
  // Bytes on the level's segments; words on the plain ones.
  with_depth(call.sample_bytes, call.depth, [&](auto d) {
    using D = decltype(d);
    if constexpr (D::kDeep) {
      walk_family<D>(call, g, vignette_word_rows<D>(level));
    } else {
      walk_family<D>(call, g, vignette_rows(level));
    }
  });
}

namespace {

// The product before the difference, each rounded: strength 2500 gives an
// inner radius of 0.6000000000000001.
void* make_vignette_block(double s, int* size) {
  return emit_block(VignetteBlock{0.5, 0.5, 0.8 - s * 0.8, 2.0 - s * 2.0}, size);
}

constexpr EffectField kFields[] = {
    BANDFX_CENTER_FIELDS(VignetteBlock, "vignette"),
    BANDFX_FIELD(VignetteBlock, inner_radius, kDouble, kFraction, 0.0, 1.0, true,
                 "Distance from the centre, in fractions of the frame's width and height, where darkening "
                 "begins; follows the strength (0.8 - strength x 0.8) unless set to another value"),
    BANDFX_FIELD(VignetteBlock, outer_radius, kDouble, kFraction, 0.0, 2.0, true,
                 "Distance from the centre, in fractions of the frame's width and height, where the picture "
                 "is black; follows the strength (2 - strength x 2) unless set to another value"),
};

}  // namespace

const EffectDescriptor kVignetteEffect = {
    .name = kVignetteName,
    .summary = "Darkens the picture towards its borders",
    .kind = EffectKind::kStylize,
    .strength_text = "inner radius 0.8 − 0.8·s, outer 2 − 2·s; 0 unchanged, 10000 black",
    .negotiation = Negotiation::kThreeFormats,
    .routine = band_routine<vignette_at>,
    .make_block = make_vignette_block,
    .block_size = sizeof(VignetteBlock),
    .fields = kFields,
    .field_count = std::size(kFields),
    .chroma = ChromaRule::kFromLuma,
    .sample_views = SampleViews::kPacked422,
};

}  // namespace bandfx
