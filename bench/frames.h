// SPDX-License-Identifier: MIT
// Frames for the benchmarks in any layout, each plane sized from the layout's
// description: 64-byte aligned rows, filled with a picture that has smooth
// areas and edges (gradients, bars and noise) rather than a constant.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

namespace bandfx::bench {

struct Size {
  int width, height;
};

class BenchFrame {
 public:
  BenchFrame(int format, int width, int height);
  AVFrame* get() { return &frame_; }
  const AVFrame* get() const { return &frame_; }
  int planes() const { return planes_; }
  int rows(int p) const { return rows_[p]; }
  void fill_picture();

 private:
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  AVFrame frame_{};
  int planes_ = 0;
  int rows_[4] = {};  // each plane's, from the layout's description
  std::unique_ptr<std::uint8_t, Free> storage_[4];
};

// The layout's name in capitals ("YUV420P", "NV12").
std::string format_label(int format);

}  // namespace bandfx::bench
