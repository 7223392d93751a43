// SPDX-License-Identifier: MIT
// The warp sampler shared by "Swirl", "Pinch" and "Bulge": each destination
// pixel shows the one source pixel under the position the effect's mapping
// gives for its own normalised position; the warps differ only in the mapping
// (a record deriving from Geometry) and their guard.
//
// Positions are stepped (x += 1/W, y += 1/H, see walk_band), not recomputed:
// the rounding this accumulates is part of the results (in a 1920-wide frame
// column 6 shows column 5). The radius test is made on the squared distance
// against an exact limit (radius_limit), so pixels outside take no square
// root. The sampler is a template over the mapping, the family's layout and
// the row pieces (PlainRows here, faster ones giving the same bytes in the
// `_avx2` files), so the mapping inlines into the row loop and the family is
// chosen once, at entry.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

extern "C" {
#include <libavutil/frame.h>
}

#include "frame/frame_access.h"
#include "frame/pixel_format.h"
#include "frame/sample_depth.h"

namespace bandfx::warp {

// A guarded block field below this gives the pass-through copy. The test is
// `field < kGuardLimit`, so zero and negative values trigger it and NaN never does.
inline constexpr double kGuardLimit = 0.00001;

// A normalised position: x a fraction of the width, y of the height.
struct Point {
  double x, y;
};

// The three block fields every warp shares, in block order.
struct Geometry {
  double center_x;
  double center_y;
  double radius;
  // Whether the warp takes packed 4:2:2 frames where their samples lie (its
  // descriptor's SampleViews::kPacked422); the others get them converted.
  static constexpr bool kPacked422InPlace = false;
};

// The index of the sample under a scaled position v (a normalised position
// times the plane's size n), in a plane whose last index is `last` = n - 1:
// truncated toward zero and clamped to 0 .. n - 1. Clamping the double first
// gives the same index as truncating and then clamping, and keeps NaN (taken
// as 0) and values beyond the 32-bit range from reaching the conversion.
inline int sample_index(double v, double last) {
  v = v > 0.0 ? v : 0.0;
  v = v < last ? v : last;
  return static_cast<int>(v);
}

// The limit of dx * dx + dy * dy below which a pixel is inside the radius:
// the smallest q with sqrt(q) >= radius. The double square root is correctly
// rounded and so never decreases as q grows, hence sqrt(q) < radius exactly
// when q < radius_limit(radius), for every q (NaN fails both). Pixels outside
// the radius thus need no square root. A radius that is NaN, zero or negative
// has no pixel inside (q is never below 0).
inline double radius_limit(double radius) {
  if (!(radius > 0.0)) return 0.0;
  constexpr double kInf = __builtin_inf();
  double t = radius * radius;
  while (std::sqrt(t) < radius) t = std::nextafter(t, kInf);
  while (t > 0.0 && std::sqrt(std::nextafter(t, 0.0)) >= radius) t = std::nextafter(t, 0.0);
  return t;
}

namespace detail {

// Sizes of one plane as doubles, for scaling positions to its samples.
struct PlaneScale {
  double width, height, last_column, last_row;
  PlaneScale(int w, int h) : width(w), height(h), last_column(w - 1), last_row(h - 1) {}
  int column(double sx) const { return sample_index(sx * width, last_column); }
  int row(double sy) const { return sample_index(sy * height, last_row); }
};

// The step table (32 KiB, scratch memory of the call): filled once per call
// when the frame is at most this wide, and a piece at a time per row
// (continuing the same running sum) when wider.
inline constexpr int kStepTableSize = 2048;

// The columns of a row, one entry each: the stepped x, and the luma (or
// packed) and chroma columns a pixel there shows when it is not moved
// (sx = x). The same in every row, so the walker keeps a table of them.
struct StepTable {
  alignas(32) double x[kStepTableSize];
  int column[kStepTableSize];
  int chroma_column[kStepTableSize];
};

// Packed pixels of `Bytes` samples of D: every sample of the source pixel is
// copied, sample 3 of the 4-sample formats included, whatever the channel order.
template <int Bytes, class D = Bytes8>
struct PackedLayout {
  static constexpr int kPixelBytes = Bytes * static_cast<int>(sizeof(typename D::Sample));
  static constexpr bool kPlanar = false;
  static constexpr bool kOwnChromaScale = false;

  explicit PackedLayout(const FrameCall& c) : src(c.src[0]), dst(c.dst[0]), scale(c.width, c.height) {}

  // Starts frame row `frame_row` at stepped height y; chroma_row is the chroma
  // row it writes, or -1.
  void begin_row(int frame_row, int /*chroma_row*/, double y) {
    out = dst.row(frame_row);
    unmoved = src.row(scale.row(y));
  }

  // A pixel moved to source position s.
  template <bool WithChroma>
  void put(int i, Point s) const {
    put_sample<WithChroma>(i, scale.row(s.y), scale.column(s.x), 0, 0);
  }

  // A pixel showing the sample at (row, column); packed pixels have no chroma.
  template <bool WithChroma>
  void put_sample(int i, int row, int column, int /*chroma_row*/, int /*chroma_column*/) const {
    copy(i, src.row(row), column);
  }

  // A pixel outside the radius: the source pixel of its own stepped position,
  // entry k of the step table.
  template <bool WithChroma>
  void put_unmoved(int i, const StepTable& steps, int k) const {
    copy(i, unmoved, steps.column[k]);
  }

  void copy(int i, const std::uint8_t* in_row, int column) const {
    move_pixel<D, kPixelBytes>(out + static_cast<std::ptrdiff_t>(i) * kPixelBytes,
                               in_row + static_cast<std::ptrdiff_t>(column) * kPixelBytes);
  }

  SrcPlane src;
  DstPlane dst;
  PlaneScale scale;
  std::uint8_t* out = nullptr;
  const std::uint8_t* unmoved = nullptr;
};

// Planar layouts: luma from the luma position; on the rows that write chroma
// (FrameCall::writes_chroma), U and V from the same position scaled to the
// chroma planes. ShiftX 1 (4:2:0, 4:2:2): at even columns, chroma column i / 2.
// ShiftX 0 (4:4:4): at every column; the chroma planes then have the luma
// plane's size, so the luma indices are theirs and Y, U and V are copied from
// one place. Step 2 is packed 4:2:2 (bytes, ShiftX 1): Y, U and V are sample
// views of one plane (FrameCall::interleaved), luma samples 2 bytes apart and
// chroma samples 4, at the planar layout's indices.
template <int ShiftX, class D = Bytes8, int Step = 1>
struct PlanarLayout {
  using W = typename D::Sample;
  static_assert(Step == 1 || (Step == 2 && ShiftX == 1 && !D::kDeep), "packed 4:2:2 holds bytes");
  static constexpr bool kPlanar = true;
  static constexpr bool kFullChroma = ShiftX == 0;
  // Chroma indices come from a scale of their own (not the luma indices).
  static constexpr bool kOwnChromaScale = !kFullChroma;
  static constexpr int kLumaStep = Step;
  static constexpr int kChromaStep = Step == 1 ? 1 : 4;

  // Whether column i writes a chroma sample, and which.
  static constexpr bool chroma_at(int i) { return kFullChroma || (i & 1) == 0; }
  static constexpr int chroma_sample(int i) { return i >> ShiftX; }

  explicit PlanarLayout(const FrameCall& c)
      : src_y(c.src[0]), src_u(c.src[1]), src_v(c.src[2]), dst(c.dst[0]), dst_u(c.dst[1]), dst_v(c.dst[2]),
        luma(c.width, c.height), chroma(c.chroma_width, c.chroma_height),
        one_stride(src_u.stride == src_y.stride && src_v.stride == src_y.stride) {}

  void begin_row(int frame_row, int chroma_row, double y) {
    y_out = D::row(dst, frame_row);
    unmoved_y = D::row(src_y, luma.row(y));
    if (chroma_row >= 0) {
      u_out = D::row(dst_u, chroma_row);
      v_out = D::row(dst_v, chroma_row);
      const int r = chroma.row(y);
      unmoved_u = D::row(src_u, r);
      unmoved_v = D::row(src_v, r);
    }
  }

  // A source sample as the effects read it (words held to the depth).
  static W take(W v) { return static_cast<W>(D::read(v)); }
  static std::ptrdiff_t luma_offset(int i) { return static_cast<std::ptrdiff_t>(i) * kLumaStep; }
  static std::ptrdiff_t chroma_offset(int c) { return static_cast<std::ptrdiff_t>(c) * kChromaStep; }

  template <bool WithChroma>
  void put(int i, Point s) const {
    const int row = luma.row(s.y);
    const int column = luma.column(s.x);
    if (WithChroma && chroma_at(i)) {
      if constexpr (kFullChroma) {
        put_sample<true>(i, row, column, row, column);
      } else {
        put_sample<true>(i, row, column, chroma.row(s.y), chroma.column(s.x));
      }
    } else {
      put_sample<false>(i, row, column, 0, 0);
    }
  }

  // Luma from (row, column); with chroma, at the columns that write it, U and
  // V from (chroma_row, chroma_column).
  template <bool WithChroma>
  void put_sample(int i, int row, int column, int chroma_row, int chroma_column) const {
    y_out[luma_offset(i)] = take(D::row(src_y, row)[luma_offset(column)]);
    if constexpr (WithChroma) {
      if (chroma_at(i)) {
        const std::ptrdiff_t to = chroma_offset(chroma_sample(i)), from = chroma_offset(chroma_column);
        u_out[to] = take(D::row(src_u, chroma_row)[from]);
        v_out[to] = take(D::row(src_v, chroma_row)[from]);
      }
    }
  }

  template <bool WithChroma>
  void put_unmoved(int i, const StepTable& steps, int k) const {
    y_out[luma_offset(i)] = take(unmoved_y[luma_offset(steps.column[k])]);
    if constexpr (WithChroma) {
      if (chroma_at(i)) {
        const std::ptrdiff_t to = chroma_offset(chroma_sample(i)), from = chroma_offset(steps.chroma_column[k]);
        u_out[to] = take(unmoved_u[from]);
        v_out[to] = take(unmoved_v[from]);
      }
    }
  }

  SrcPlane src_y, src_u, src_v;
  DstPlane dst, dst_u, dst_v;
  PlaneScale luma, chroma;
  // The source planes share their line size: a sample's offset in one is its
  // offset in the others (the vector path finds it once).
  bool one_stride;
  W* y_out = nullptr;
  W* u_out = nullptr;
  W* v_out = nullptr;
  const W* unmoved_y = nullptr;
  const W* unmoved_u = nullptr;
  const W* unmoved_v = nullptr;
};

// Packed 4:2:2 rows read and written where their samples lie.
using Packed422Layout = PlanarLayout<1, Bytes8, 2>;

// Writes `n` steps starting at x, adding `step` after each, and returns the
// sum after them.
inline double fill_steps(StepTable& steps, int n, double x, double step, const PlaneScale& luma,
                         const PlaneScale& chroma) {
  for (int k = 0; k < n; ++k) {
    steps.x[k] = x;
    steps.column[k] = luma.column(x);
    steps.chroma_column[k] = chroma.column(x);
    x += step;
  }
  return x;
}

// What a row piece needs besides the layout, the mapping and the steps.
struct RowState {
  double dy, dy2;  // the row's distance from the centre and its square
  double limit;    // radius_limit(radius)
  PlaneScale luma, chroma;
};

// One pixel, entry k of the step table, column i of the row: the plain path.
template <bool WithChroma, class Layout, class Mapping>
inline void plain_pixel(const Layout& layout, const Mapping& map, const StepTable& steps, int k, int i,
                        const RowState& row) {
  const double dx = steps.x[k] - map.center_x;
  const double q = dx * dx + row.dy2;
  if (q < row.limit) {  // r < radius
    layout.template put<WithChroma>(i, map(dx, row.dy, std::sqrt(q)));
  } else {
    layout.template put_unmoved<WithChroma>(i, steps, k);
  }
}

// The plain row pieces: every pixel on its own, the reference for every fast
// path.
struct PlainRows {
  template <bool WithChroma, class Layout, class Mapping>
  static void run(const Layout& layout, const Mapping& map, const StepTable& steps, int n, int c0,
                  const RowState& row) {
    for (int k = 0; k < n; ++k) plain_pixel<WithChroma>(layout, map, steps, k, c0 + k, row);
  }
};

// Walks the band row by row, each row a piece of at most kStepTableSize
// columns at a time, and hands every piece to `Rows::run` (PlainRows or a
// vector path giving the same bytes). The mapping and the layout come by value
// (the layout holds its planes by value), so that the byte stores of the row
// loop cannot be taken to change them.
template <class Rows, class Layout, class Mapping>
void walk_band(Layout layout, const FrameCall& call, const Mapping map, StepTable& steps) {
  const int width = call.width;
  const int height = call.height;
  const double inv_w = 1.0 / width;
  const double inv_h = 1.0 / height;
  const Band rows = call.rows;
  RowState row{0.0, 0.0, radius_limit(map.radius), PlaneScale(call.width, call.height),
               PlaneScale(call.chroma_width, call.chroma_height)};

  const bool table_per_call = width <= kStepTableSize;
  if (table_per_call) fill_steps(steps, width, 0.0, inv_w, row.luma, row.chroma);

  // The rule's first row sits at rule.first / H and each later row adds 1/H;
  // the last row of an odd planar rule is placed directly (the sum in
  // integers). A band inside the rule (a band of the whole frame) reaches its
  // first row by the same additions.
  const Band rule = call.rule;
  const int direct_row = (Layout::kPlanar && (rule.count & 1) != 0) ? rule.end() - 1 : -1;
  const double direct_y = (static_cast<double>(rule.first + rule.count) - 1.0) / height;
  const auto next_y = [&](int r, double y) { return r == direct_row ? direct_y : y + inv_h; };
  double y = static_cast<double>(rule.first) / height;
  for (int r = rule.first + 1; r <= rows.first; ++r) y = next_y(r, y);
  for (int r = rows.first; r < rows.end(); ++r) {
    if (r > rows.first) y = next_y(r, y);
    row.dy = y - map.center_y;
    row.dy2 = row.dy * row.dy;
    const bool with_chroma = Layout::kPlanar && call.writes_chroma(r);
    layout.begin_row(r, with_chroma ? call.chroma_row_of(r) : -1, y);

    double x = 0.0;
    for (int c0 = 0; c0 < width; c0 += kStepTableSize) {
      const int n = std::min(kStepTableSize, width - c0);
      if (!table_per_call) x = fill_steps(steps, n, x, inv_w, row.luma, row.chroma);
      if (with_chroma) {
        Rows::template run<true>(layout, map, steps, n, c0, row);
      } else {
        Rows::template run<false>(layout, map, steps, n, c0, row);
      }
    }
  }
}

}  // namespace detail

}  // namespace bandfx::warp
