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

#include <cmath>
#include <cstdint>
#include <limits>

#include "effects/routines.h"
#include "effects/tone/vignette_rows.h"
#include "frame/frame_access.h"
#include "frame/pass_through.h"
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
// 1 or 0 gives v or 0 without the multiplication.
inline std::uint8_t scaled(double f, std::uint8_t v) {
  if (f == 1.0) return v;
  if (f == 0.0) return 0;
  return static_cast<std::uint8_t>(static_cast<int>(f * v));
}

// trunc(f * (c - 128) + 128) for f in [0, 1]: between c and 128, so in 0..255.
inline std::uint8_t pulled(double f, std::uint8_t c) {
  if (f == 1.0) return c;
  if (f == 0.0) return 128;
  return static_cast<std::uint8_t>(static_cast<int>(f * (c - 128.0) + 128.0));
}

template <int kBytes>
void packed_segment(std::uint8_t* dst, const std::uint8_t* src, const double* xsq, int n, double yy, const Ramp& ramp) {
  for (int i = 0; i < n; ++i, dst += kBytes, src += kBytes) {
    const double f = ramp.of_square(xsq[i] + yy);
    dst[0] = scaled(f, src[0]);
    dst[1] = scaled(f, src[1]);
    dst[2] = scaled(f, src[2]);
    if constexpr (kBytes == 4) dst[3] = src[3];
  }
}

}  // namespace

void packed3_segment(std::uint8_t* dst, const std::uint8_t* src, const double* xsq, int n, double yy,
                     const Ramp& ramp) {
  packed_segment<3>(dst, src, xsq, n, yy, ramp);
}

void packed4_segment(std::uint8_t* dst, const std::uint8_t* src, const double* xsq, int n, double yy,
                     const Ramp& ramp) {
  packed_segment<4>(dst, src, xsq, n, yy, ramp);
}

void luma_segment(std::uint8_t* dst, const std::uint8_t* src, const double* xsq, int n, double yy, const Ramp& ramp) {
  for (int i = 0; i < n; ++i) dst[i] = scaled(ramp.of_square(xsq[i] + yy), src[i]);
}

void luma_chroma_segment(std::uint8_t* dst, const std::uint8_t* src, const ChromaRow& c, const double* xsq, int n,
                         double yy, const Ramp& ramp) {
  int i = 0;
  for (int k = 0; i < n; i += 2, ++k) {
    const double f = ramp.of_square(xsq[i] + yy);
    dst[i] = scaled(f, src[i]);
    c.dst_u[k] = pulled(f, c.src_u[k]);
    c.dst_v[k] = pulled(f, c.src_v[k]);
    if (i + 1 < n) dst[i + 1] = scaled(ramp.of_square(xsq[i + 1] + yy), src[i + 1]);
  }
}

void luma_full_chroma_segment(std::uint8_t* dst, const std::uint8_t* src, const ChromaRow& c, const double* xsq,
                              int n, double yy, const Ramp& ramp) {
  // The row and the ramp held in locals: a byte store could alias either
  // record, whose fields would then be read again for every pixel.
  const ChromaRow row = c;
  const Ramp r = ramp;
  for (int i = 0; i < n; ++i) {
    const double f = r.of_square(xsq[i] + yy);
    dst[i] = scaled(f, src[i]);
    row.dst_u[i] = pulled(f, row.src_u[i]);
    row.dst_v[i] = pulled(f, row.src_v[i]);
  }
}

VignetteRows vignette_rows(CpuLevel level) {
  VignetteRows rows{packed3_segment, packed4_segment, luma_segment, luma_chroma_segment, luma_full_chroma_segment};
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
template <bool kPlanar, int kBytes>
void walk(const FrameCall& call, const Geometry& g, const VignetteRows& rows_of, Segment packed) {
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

  const ChromaSegment chroma_segment = call.shift_x == 0 ? rows_of.luma_full_chroma : rows_of.luma_chroma;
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
        std::uint8_t* dst = call.dst[0].row(r) + c0;
        const std::uint8_t* src = call.src[0].row(r) + c0;
        // The rows FrameCall::writes_chroma names write chroma (the rule's
        // even rows in 4:2:0, every row with full-height chroma, none in
        // grey); a band inside the frame always has that chroma row, the test
        // only keeps a cut band honest.
        const int cy = call.chroma_row_of(r);
        if (call.writes_chroma(r) && cy < call.chroma_rows.end()) {
          const int cx = c0 >> call.shift_x;
          const ChromaRow c{call.dst[1].row(cy) + cx, call.dst[2].row(cy) + cx, call.src[1].row(cy) + cx,
                            call.src[2].row(cy) + cx};
          chroma_segment(dst, src, c, xsq, n, yy, g.ramp);
        } else {
          rows_of.luma(dst, src, xsq, n, yy, g.ramp);
        }
      } else {
        packed(call.dst[0].row(r) + c0 * kBytes, call.src[0].row(r) + c0 * kBytes, xsq, n, yy, g.ramp);
      }
    }
  }
}

}  // namespace

}  // namespace vignette

void vignette_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
                 bool whole_frame) {
  using namespace vignette;
  if (!admit_or_pass_through(dst, src, block, first_row, row_count, whole_frame)) return;
  FrameCall call;
  if (!begin_call(dst, src, first_row, row_count, handled_family(src->format), call, whole_frame)) return;
  const auto b = read_block<VignetteBlock>(block);
  const Geometry g{b.center_x, b.center_y, 1.0 / call.width, 1.0 / call.height,
                   Ramp::of(b.inner_radius, b.outer_radius)};
  const VignetteRows rows = vignette_rows(level);
  switch (call.family) {
    case Family::kPacked3:
      walk<false, 3>(call, g, rows, rows.packed3);
      break;
    case Family::kPacked4:
      walk<false, 4>(call, g, rows, rows.packed4);
      break;
    case Family::kPlanar:
      copy_alpha_band(call);
      walk<true, 1>(call, g, rows, nullptr);
      break;
    case Family::kUnsupported:
      break;
  }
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
    .strength_text = "inner radius 0.8 − 0.8·s, outer 2 − 2·s; 0 unchanged, 10000 black",
    .negotiation = Negotiation::kThreeFormats,
    .routine = band_routine<vignette_at>,
    .make_block = make_vignette_block,
    .block_size = sizeof(VignetteBlock),
    .fields = kFields,
    .field_count = std::size(kFields),
    .chroma = ChromaRule::kFromLuma,
};

}  // namespace bandfx
