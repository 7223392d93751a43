// "Vignette": every sample of the band is scaled by a brightness factor of its
// position, 1 inside the inner ellipse around the centre, 0 outside the outer
// one and a linear ramp between them. Distances are in fractions of the frame's
// width and height, so the ellipses have the frame's aspect ratio.
//
// Positions are running sums, and their rounding is part of the result: x
// starts at -center_x in column 0 and adds 1/W per column, y starts at
// first_row * (1/H) - center_y and adds 1/H per row. The stepped x of a column
// is the same in every row, so its square is tabulated once per call, a chunk
// of columns at a time; the rows of the band are then walked for each chunk.
//
// Most factors are 1 or 0 and are settled on the squared distance against
// bounds found once per call (vignette.h); the square root and the ramp are
// taken only between them. Either way the bytes are those of the plain rule.
#include <cmath>
#include <cstdint>
#include <limits>

#include "effects/tone/vignette.h"

#include "effects/routines.h"
#include "frame/frame_access.h"
#include "frame/pass_through.h"
#include "interface/param_blocks.h"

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

namespace {

// The factor of a distance, tested in this order: inside the inner radius 1,
// beyond the outer 0, else the ramp. A distance equal to the inner radius gives
// 1, one equal to the outer radius 0.
struct Ramp {
  double inner, outer, span;  // span = outer - inner, once per call
  // Shortcuts on the squared distance s = x * x + y * y, decided without its
  // root: s <= inside_sq has d < inner, and s >= beyond_sq has d > outer (only
  // used when inner <= outer, so such a d is not below the inner radius).
  double inside_sq, beyond_sq;

  static Ramp of(double inner, double outer) {
    return Ramp{inner, outer, outer - inner, square_inside(inner), inner <= outer ? square_beyond(outer) : kNaN};
  }

  double at(double d) const {
    if (d < inner) return 1.0;
    if (d > outer) return 0.0;
    const double f = 1.0 - (d - inner) / span;
    // With finite radii and span > 0 the ramp already lies in [0, 1], because
    // inner <= d <= outer bounds the rounded d - inner by the rounded span. It
    // does not for 0 / 0 (both radii equal and d on them: only d = 0 at the
    // strength 10000, which then goes black like the rest of the frame) or for
    // NaN or infinite fields: NaN becomes 0 and the rest is held to [0, 1], so
    // every product below converts to a sample in 0..255.
    return f >= 0.0 ? (f <= 1.0 ? f : 1.0) : 0.0;
  }

  // The factor of the squared distance s (never negative: a sum of squares, or NaN).
  double of_square(double s) const {
    if (s <= inside_sq) return 1.0;
    if (s >= beyond_sq) return 0.0;
    return at(std::sqrt(s));
  }
};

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

// The layouts the row walk is written over.
template <int kPixelBytes>
struct PackedLayout {
  static constexpr bool kPlanar = false;
  static constexpr int kBytes = kPixelBytes;
};
struct PlanarLayout {
  static constexpr bool kPlanar = true;
};

// Scalar row segments: n pixels of one row whose squared x are xsq[0..n).
// They are the reference for any faster path, which finishes its rows with them.

// Packed: bytes 0-2 scaled, byte 3 of a 4-byte pixel copied.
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

// Luma only: the odd rows of a planar band.
void luma_segment(std::uint8_t* dst, const std::uint8_t* src, const double* xsq, int n, double yy, const Ramp& ramp) {
  for (int i = 0; i < n; ++i) dst[i] = scaled(ramp.of_square(xsq[i] + yy), src[i]);
}

// Luma plus the chroma row of an even band row: each even column's factor also
// pulls U and V of chroma column i / 2 toward 128. The segment starts on an even
// column, so the chroma pointers address chroma column (first column) / 2.
struct ChromaRow {
  std::uint8_t* dst_u;
  std::uint8_t* dst_v;
  const std::uint8_t* src_u;
  const std::uint8_t* src_v;
};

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

struct Geometry {
  double center_x, center_y;
  double inv_w, inv_h;  // 1/W and 1/H of the source frame
  Ramp ramp;
};

// Columns per tabulated chunk: even, so chroma columns line up with chunk
// starts, and small enough for the stack (4 KiB).
constexpr int kChunk = 512;

template <class Layout>
void walk(const FrameCall& call, const Geometry& g) {
  const Band rows = call.rows;
  if (rows.empty()) return;
  // Planar bands with an odd row count compute their last row's y directly.
  const bool direct_last = Layout::kPlanar && (rows.count & 1) != 0;
  const double last_y = (static_cast<double>(rows.first + rows.count) - 1.0) / call.height - g.center_y;
  const int chroma_first = rows.first >> 1;

  double xsq[kChunk];
  double x = -g.center_x;  // the running x, carried from chunk to chunk
  for (int c0 = 0; c0 < call.width; c0 += kChunk) {
    const int n = call.width - c0 < kChunk ? call.width - c0 : kChunk;
    for (int i = 0; i < n; ++i) {
      if (c0 + i > 0) x += g.inv_w;
      xsq[i] = x * x;
    }
    double y = rows.first * g.inv_h - g.center_y;
    for (int j = 0; j < rows.count; ++j) {
      if (j > 0) y += g.inv_h;
      const double row_y = direct_last && j == rows.count - 1 ? last_y : y;
      const double yy = row_y * row_y;
      const int r = rows.first + j;
      if constexpr (Layout::kPlanar) {
        std::uint8_t* dst = call.dst[0].row(r) + c0;
        const std::uint8_t* src = call.src[0].row(r) + c0;
        // Even band rows write chroma row first_row / 2 + j / 2; a band inside
        // the frame always has that row, the test only keeps a cut band honest.
        const int cy = chroma_first + j / 2;
        if ((j & 1) == 0 && cy < call.chroma_rows.end()) {
          const int cx = c0 / 2;
          const ChromaRow c{call.dst[1].row(cy) + cx, call.dst[2].row(cy) + cx, call.src[1].row(cy) + cx,
                            call.src[2].row(cy) + cx};
          luma_chroma_segment(dst, src, c, xsq, n, yy, g.ramp);
        } else {
          luma_segment(dst, src, xsq, n, yy, g.ramp);
        }
      } else {
        constexpr int kBytes = Layout::kBytes;
        packed_segment<kBytes>(call.dst[0].row(r) + c0 * kBytes, call.src[0].row(r) + c0 * kBytes, xsq, n, yy,
                               g.ramp);
      }
    }
  }
}

}  // namespace

void vignette(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count) {
  if (dst == nullptr || src == nullptr) return;
  if (block == nullptr) {
    pass_through_copy(dst, src, first_row, row_count);
    return;
  }
  FrameCall call;
  if (!begin_call(dst, src, first_row, row_count, handled_family(src->format), call)) return;
  const auto b = read_block<VignetteBlock>(block);
  const Geometry g{b.center_x, b.center_y, 1.0 / call.width, 1.0 / call.height,
                   Ramp::of(b.inner_radius, b.outer_radius)};
  switch (call.family) {
    case Family::kPacked3:
      walk<PackedLayout<3>>(call, g);
      break;
    case Family::kPacked4:
      walk<PackedLayout<4>>(call, g);
      break;
    case Family::kPlanar420A:
      copy_alpha_band(call);
      walk<PlanarLayout>(call, g);
      break;
    case Family::kPlanar420:
      walk<PlanarLayout>(call, g);
      break;
    case Family::kUnsupported:
      break;
  }
}

}  // namespace bandfx
