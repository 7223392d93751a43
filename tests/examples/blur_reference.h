// SPDX-License-Identifier: MIT
// Plain per-sample models of the two blurs for the blur tests: every sample's
// nine taps are worked out on their own, in the order the effects define,
// with none of the library's tables or chunking. Tests compare the library
// against them, and against taps derived by hand through render_with_taps.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "effects/blur/motion_blur.h"
#include "effects/blur/zoom_blur.h"
#include "frame/pass_through.h"
#include "tests/support/frame_kit.h"

namespace bandfx::test::blur_ref {

// Tap t = -4 .. +4 at index t + 4.
struct Taps {
  int row[9];
  int col[9];
};

struct Line {
  int weight[9];
  int shift, lo, hi;
};

inline Line line_for(const TestFrame& f, int p) {
  static constexpr Line packed{{19, 15, 11, 6, 26, 19, 15, 11, 6}, 7, 0, 255};
  static constexpr Line luma{{19, 15, 11, 6, 26, 19, 15, 11, 6}, 7, 16, 235};
  static constexpr Line chroma{{19, 30, 11, 12, 102, 38, 15, 23, 6}, 8, 16, 240};
  if (!is_planar(f.family())) return packed;
  return (p == 1 || p == 2) ? chroma : luma;
}

// The kernel over explicit taps: byte k of plane p.
inline int kernel_at(const TestFrame& src, int p, int k, const Taps& taps) {
  const Line l = line_for(src, p);
  int sum = 0;
  for (int t = 0; t < 9; ++t) sum += l.weight[t] * src.at(p, taps.col[t], taps.row[t], k);
  return std::clamp(sum >> l.shift, l.lo, l.hi);
}

// clamp(trunc(v), 0, n - 1) for finite v.
inline int clamp_index(double v, int n) { return static_cast<int>(std::clamp(std::trunc(v), 0.0, n - 1.0)); }

// Fills the band of `dst` (a copy of the destination before the call) sample
// by sample: taps(p, y, x, out) gives the taps of sample (x, y) of plane p; it
// is called for the planes in order, rows top down, columns left to right.
// Byte 3 of 4-byte pixels is copied from the same source pixel; the alpha band
// of YUVA420P is copied as rows of the shorter line size.
using TapFn = std::function<void(int p, int y, int x, Taps& out)>;

inline TestFrame render_with_taps(const TestFrame& src, TestFrame dst, int first_row, int row_count, const TapFn& taps) {
  const Family fam = copy_family(src.format());
  if (fam == Family::kUnsupported || row_count <= 0) return dst;
  const int planes = is_planar(fam) ? 3 : 1;
  if (src.format() == kYUVA420P) {
    const RowRange r = band_rows(src, 3, first_row, row_count);
    const int n = std::min(std::abs(src.linesize(3)), std::abs(dst.linesize(3)));
    for (int y = r.first; y < r.end; ++y) std::memcpy(dst.row(3, y), src.row(3, y), n);
  }
  const int colour = fam == Family::kPacked3 || fam == Family::kPacked4 ? 3 : 1;
  for (int p = 0; p < planes; ++p) {
    const RowRange r = band_rows(src, p, first_row, row_count);
    for (int y = r.first; y < r.end; ++y) {
      for (int x = 0; x < src.plane_samples(p); ++x) {
        Taps t{};
        taps(p, y, x, t);
        for (int k = 0; k < colour; ++k) dst.at(p, x, y, k) = static_cast<std::uint8_t>(kernel_at(src, p, k, t));
        if (fam == Family::kPacked4) dst.at(0, x, y, 3) = src.at(0, x, y, 3);
      }
    }
  }
  return dst;
}

inline bool passes_through(const void* block, double amount) { return block == nullptr || amount < 0.00001; }

inline TestFrame pass_through(const TestFrame& src, TestFrame dst, int first_row, int row_count) {
  pass_through_copy(dst.get(), src.get(), first_row, row_count);
  return dst;
}

// Zoom Blur, step by step: the row term starts at the band's first row of each
// plane and the column term at column 0 of every row, each lowered by
// amount / 100 per row or sample.
inline TestFrame zoom_model(const TestFrame& src, const TestFrame& dst, const ZoomBlurBlock* block, int first_row,
                            int row_count) {
  if (passes_through(block, block ? block->amount : 0)) return pass_through(src, dst, first_row, row_count);
  const ZoomBlurBlock b = *block;
  const double step = b.amount / 100;
  std::vector<double> row_term[3], col_term[3];
  for (int p = 0; p < 3 && p < src.planes(); ++p) {
    const int w = src.plane_samples(p), h = src.plane_rows(p);
    const int px = static_cast<int>(std::trunc(w * b.center_x));
    const int py = static_cast<int>(std::trunc(h * b.center_y));
    const RowRange r = band_rows(src, p, first_row, row_count);
    double term = ((py - r.first) * b.amount) / 100;
    for (int y = r.first; y < r.end; ++y, term -= step) row_term[p].push_back(term);
    term = (px * b.amount) / 100;
    for (int x = 0; x < w; ++x, term -= step) col_term[p].push_back(term);
  }
  return render_with_taps(src, dst, first_row, row_count, [&](int p, int y, int x, Taps& out) {
    const int r0 = band_rows(src, p, first_row, row_count).first;
    const double rt = row_term[p][y - r0], ct = col_term[p][x];
    for (int t = -4; t <= 4; ++t) {
      out.row[t + 4] = clamp_index(y + t * rt, src.plane_rows(p));
      out.col[t + 4] = clamp_index(x + t * ct, src.plane_samples(p));
    }
  });
}

inline TestFrame motion_model(const TestFrame& src, const TestFrame& dst, const MotionBlurBlock* block, int first_row,
                              int row_count) {
  if (passes_through(block, block ? block->amount : 0)) return pass_through(src, dst, first_row, row_count);
  const double theta = (block->angle * 3.141592653) / 180;
  const double sy = std::sin(theta) * block->amount, sx = std::cos(theta) * block->amount;
  return render_with_taps(src, dst, first_row, row_count, [&](int p, int y, int x, Taps& out) {
    for (int t = -4; t <= 4; ++t) {
      out.row[t + 4] = clamp_index(y + t * sy, src.plane_rows(p));
      out.col[t + 4] = clamp_index(x + t * sx, src.plane_samples(p));
    }
  });
}

}  // namespace bandfx::test::blur_ref
