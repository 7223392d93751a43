// SPDX-License-Identifier: MIT
// "Vignette" as its rules read, pixel by pixel, for the vignette tests: x
// restarted at -center_x in every row and stepped by 1/W, y stepped by 1/H
// from the band's first row (the last row of an odd planar band computed
// directly), and chroma sample (cx, cy) pulled by the factor of the luma pixel
// (cx << shift_x, cy << shift_y) of the band's rows: in 4:2:0 each even column
// of each even band row, in 4:2:2 each even column of every row, in 4:4:4
// every pixel. No tables, no chunks. Only for blocks whose ramp never meets
// 0 / 0.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/tone/vignette.h"
#include "frame/pixel_format.h"
#include "tests/support/frame_kit.h"

namespace bandfx::test {

class VignetteModel {
 public:
  explicit VignetteModel(const VignetteBlock& b) : b_(b) {}

  // The stepped x of every column.
  std::vector<double> xs(int w) const {
    std::vector<double> out(w);
    double x = -b_.center_x;
    for (int i = 0; i < w; ++i) {
      if (i > 0) x += 1.0 / w;
      out[i] = x;
    }
    return out;
  }

  // The y of every band row.
  std::vector<double> ys(int h, bool planar, int first_row, int row_count) const {
    std::vector<double> out(row_count);
    double y = first_row * (1.0 / h) - b_.center_y;
    for (int j = 0; j < row_count; ++j) {
      if (j > 0) y += 1.0 / h;
      out[j] = y;
    }
    if (planar && row_count % 2 == 1) out[row_count - 1] = ((first_row + row_count) - 1.0) / h - b_.center_y;
    return out;
  }

  // Writes the band of dst as the effect does, every plane of the layout; as
  // part of the whole frame (whole_frame), its positions and chroma rows are
  // placed by a band of every row.
  void run(TestFrame& dst, const TestFrame& src, int first_row, int row_count, bool whole_frame = false) const {
    const int w = src.width();
    const Layout& layout = layout_of(src.format());
    const bool planar = is_planar(src.family());
    const int bytes = src.bytes_per_sample(0);
    if (layout.alpha_plane() >= 0)
      for (int r = first_row; r < first_row + row_count; ++r)
        for (int i = 0; i < w; ++i) dst.at(layout.alpha_plane(), i, r) = src.at(layout.alpha_plane(), i, r);
    const int sx = layout.shift_x, sy = layout.shift_y;
    const int rule_first = whole_frame ? 0 : first_row;
    const std::vector<double> x = xs(w),
                              y = ys(src.height(), planar, rule_first, whole_frame ? src.height() : row_count);
    for (int r = first_row; r < first_row + row_count; ++r) {
      const int j = r - rule_first;
      for (int i = 0; i < w; ++i) {
        const double f = factor(std::sqrt(x[i] * x[i] + y[j] * y[j]));
        if (planar) {
          dst.at(0, i, r) = static_cast<std::uint8_t>(static_cast<int>(f * src.at(0, i, r)));
          if (layout.chroma && j % (1 << sy) == 0 && i % (1 << sx) == 0) {
            const int cy = sy == 1 ? (rule_first >> 1) + j / 2 : r;
            for (int p : {1, 2})
              dst.at(p, i >> sx, cy) =
                  static_cast<std::uint8_t>(static_cast<int>(f * (src.at(p, i >> sx, cy) - 128.0) + 128.0));
          }
        } else {
          for (int k = 0; k < 3; ++k)
            dst.at(0, i, r, k) = static_cast<std::uint8_t>(static_cast<int>(f * src.at(0, i, r, k)));
          if (bytes == 4) dst.at(0, i, r, 3) = src.at(0, i, r, 3);
        }
      }
    }
  }

 private:
  double factor(double d) const {
    if (d < b_.inner_radius) return 1.0;
    if (d > b_.outer_radius) return 0.0;
    return 1.0 - (d - b_.inner_radius) / (b_.outer_radius - b_.inner_radius);
  }
  VignetteBlock b_;
};

}  // namespace bandfx::test
