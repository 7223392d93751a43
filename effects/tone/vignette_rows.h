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
#include "frame/sample_depth.h"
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
// Samples W: bytes, or 16-bit words.
template <class W>
struct ChromaRowOf {
  W* dst_u;
  W* dst_v;
  const W* src_u;
  const W* src_v;
  // The same row from chroma column k of this one on.
  ChromaRowOf from(int k) const { return {dst_u + k, dst_v + k, src_u + k, src_v + k}; }
};
using ChromaRow = ChromaRowOf<std::uint8_t>;

// n pixels of one row whose squared x are xsq[0..n), at squared y yy.
template <class W>
using SegmentOf = void (*)(W* dst, const W* src, const double* xsq, int n, double yy, const Ramp& ramp);
template <class W>
using ChromaSegmentOf = void (*)(W* dst, const W* src, const ChromaRowOf<W>& c, const double* xsq, int n, double yy,
                                 const Ramp& ramp);
using Segment = SegmentOf<std::uint8_t>;
using ChromaSegment = ChromaSegmentOf<std::uint8_t>;

// n pixels of a packed 4:2:2 row (YUYV422, UYVY422) from an even column, dst
// and src at its pair: Y every 2 bytes from byte `luma`, U and V of each pair
// at bytes u and v, pulled by the pair's first pixel's factor (as
// luma_chroma pulls them). An odd n leaves the last pair's second Y as it is.
struct PackedPlacing {
  int luma, u, v;
};
using Packed422Segment = void (*)(std::uint8_t* dst, const std::uint8_t* src, const double* xsq, int n, double yy,
                                  const Ramp& ramp, PackedPlacing at);

template <class W>
struct RowsOf {
  SegmentOf<W> packed3;  // samples 0-2 scaled
  SegmentOf<W> packed4;  // samples 0-2 scaled, sample 3 copied
  SegmentOf<W> luma;     // planar rows that write no chroma (odd 4:2:0 rows, grey)
  ChromaSegmentOf<W> luma_chroma;       // chroma halved across
  ChromaSegmentOf<W> luma_full_chroma;  // chroma at full width
  Packed422Segment packed_422;          // bytes only (null for words)
};
using VignetteRows = RowsOf<std::uint8_t>;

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
void packed_422_segment(std::uint8_t* dst, const std::uint8_t* src, const double* xsq, int n, double yy,
                        const Ramp& ramp, PackedPlacing at);

VignetteRows vignette_rows(CpuLevel level);
void vignette_init_avx2(VignetteRows& rows);

// The same over words of depth D (Words10, Words12, Words16): the plain
// segments, and the table for a level.
template <class D>
RowsOf<typename D::Sample> plain_rows();
template <class D>
RowsOf<typename D::Sample> vignette_word_rows(CpuLevel level);
template <class D>
void vignette_words_init_avx2(RowsOf<typename D::Sample>& rows);

}  // namespace bandfx::vignette
