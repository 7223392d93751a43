// SPDX-License-Identifier: MIT
#include "bench/frames.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>

#include "frame/pixel_format.h"

namespace bandfx::bench {

// A layout without a name is labelled by its number, so its case name still tells it apart.
std::string format_label(int format) {
  const char* name = layout_of(format).name;
  if (name == nullptr) return std::to_string(format);
  std::string label = name;
  for (char& c : label) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return label;
}

BenchFrame::BenchFrame(int format, int width, int height) {
  planes_ = plane_count(format);
  frame_.format = format;
  frame_.width = width;
  frame_.height = height;
  for (int p = 0; p < planes_; ++p) {
    const PlaneExtent e = plane_extent(format, p, width, height);
    // Rounds each row up to a multiple of 64 bytes, so every row starts aligned: 100 bytes become
    // 128.
    const int linesize = static_cast<int>((e.row_bytes() + 63) & ~63LL);
    rows_[p] = e.rows;
    const std::size_t size = static_cast<std::size_t>(linesize) * e.rows;
    // aligned_alloc wants a size that is a multiple of the alignment. The memory is released
    // through free by the Free deleter.
    storage_[p].reset(static_cast<std::uint8_t*>(std::aligned_alloc(64, (size + 63) & ~std::size_t{63})));
    frame_.data[p] = storage_[p].get();
    frame_.linesize[p] = linesize;
  }
  fill_picture();
}

// Words hold the byte picture's value at the layout's depth, plus low bits.
void BenchFrame::fill_picture() {
  // The fixed seed gives frames of equal format and size the same picture in every run.
  std::mt19937 rng(1234);
  const Layout& layout = layout_of(frame_.format);
  const int words = layout.deep() ? 2 : 1;
  for (int p = 0; p < planes_; ++p) {
    for (int y = 0; y < rows(p); ++y) {
      std::uint8_t* row = frame_.data[p] + static_cast<std::ptrdiff_t>(y) * frame_.linesize[p];
      // Counts bytes or words across the whole linesize, padding included, not pixels.
      for (int x = 0; x < frame_.linesize[p] / words; ++x) {
        const int bar = ((x / 97) % 2) * 60;
        // The sum runs from -30 to 244. At x = 100, y = 0, p = 0 it is 100 + 60 - 30 = 130 plus
        // noise of 0 to 15.
        const int v = (x * 3 + y * 2 + p * 40) % 200 + bar - 30 + static_cast<int>(rng() % 16);
        const int byte = v < 0 ? 0 : v > 255 ? 255 : v;
        if (words == 1) {
          row[x] = static_cast<std::uint8_t>(byte);
        } else {
          // At depth 10 the shift is 2, so byte 130 becomes 520 plus 0 to 3.
          const int shift = layout.depth - 8;
          const auto w = static_cast<std::uint16_t>((byte << shift) | static_cast<int>(rng() % (1u << shift)));
          std::memcpy(row + 2 * x, &w, 2);
        }
      }
    }
  }
}

}  // namespace bandfx::bench
