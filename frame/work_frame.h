// SPDX-License-Identifier: MIT
// A frame of the library's own memory in one layout and size: each plane's
// rows padded to 64 bytes, the bytes left as the heap gives them (every user
// writes the rows it later reads).
#pragma once

#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
}

namespace bandfx {

class WorkFrame {
 public:
  // An empty frame (valid() false) for an unknown layout, a size below 1 or
  // when the heap refuses.
  WorkFrame(int code, int width, int height);
  WorkFrame(const WorkFrame&) = delete;
  WorkFrame& operator=(const WorkFrame&) = delete;

  bool valid() const { return storage_ != nullptr; }
  AVFrame* frame() { return &frame_; }
  const AVFrame* frame() const { return &frame_; }

 private:
  AVFrame frame_{};
  std::unique_ptr<std::uint8_t[]> storage_;
};

}  // namespace bandfx
