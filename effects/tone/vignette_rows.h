// SPDX-License-Identifier: MIT
// "Vignette" internals: the factor of a squared distance and the row segments
// the routine walks, gathered in a table that vignette_rows fills for a CPU
// level. The plain segments are the reference; the AVX2 ones
// (vignette_avx2.cpp) finish every segment's last pixels with them.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "effects/tone/vignette.h"
#include "runtime/cpu.h"

namespace bandfx::vignette {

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
    return Ramp{inner, outer, outer - inner, square_inside(inner),
                inner <= outer ? square_beyond(outer) : std::numeric_limits<double>::quiet_NaN()};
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

// The chroma row of a band row that writes chroma. Halved across (4:2:0,
// 4:2:2), each even column's factor also pulls U and V of chroma column i / 2
// toward 128; a segment starts on an even column, so the pointers address
// chroma column (first column) / 2. At full width (4:4:4) every column's
// factor pulls its own U and V, from the segment's first column on.
struct ChromaRow {
  std::uint8_t* dst_u;
  std::uint8_t* dst_v;
  const std::uint8_t* src_u;
  const std::uint8_t* src_v;
  // The same row from chroma column k of this one on.
  ChromaRow from(int k) const { return {dst_u + k, dst_v + k, src_u + k, src_v + k}; }
};

// n pixels of one row whose squared x are xsq[0..n), at squared y yy.
using Segment = void (*)(std::uint8_t* dst, const std::uint8_t* src, const double* xsq, int n, double yy,
                         const Ramp& ramp);
using ChromaSegment = void (*)(std::uint8_t* dst, const std::uint8_t* src, const ChromaRow& c, const double* xsq,
                               int n, double yy, const Ramp& ramp);

struct VignetteRows {
  Segment packed3;  // bytes 0-2 scaled
  Segment packed4;  // bytes 0-2 scaled, byte 3 copied
  Segment luma;     // planar rows that write no chroma (odd 4:2:0 rows, grey)
  ChromaSegment luma_chroma;       // chroma halved across
  ChromaSegment luma_full_chroma;  // chroma at full width
};

// The plain segments.
void packed3_segment(std::uint8_t* dst, const std::uint8_t* src, const double* xsq, int n, double yy,
                     const Ramp& ramp);
void packed4_segment(std::uint8_t* dst, const std::uint8_t* src, const double* xsq, int n, double yy,
                     const Ramp& ramp);
void luma_segment(std::uint8_t* dst, const std::uint8_t* src, const double* xsq, int n, double yy, const Ramp& ramp);
void luma_chroma_segment(std::uint8_t* dst, const std::uint8_t* src, const ChromaRow& c, const double* xsq, int n,
                         double yy, const Ramp& ramp);
void luma_full_chroma_segment(std::uint8_t* dst, const std::uint8_t* src, const ChromaRow& c, const double* xsq,
                              int n, double yy, const Ramp& ramp);

VignetteRows vignette_rows(CpuLevel level);
void vignette_init_avx2(VignetteRows& rows);

}  // namespace bandfx::vignette
