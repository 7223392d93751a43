// SPDX-License-Identifier: MIT
// The work-layout view of a repacked frame (frame/repack.h): a frame of the
// layout the effects run in, whose planes stored alike in both layouts (the Y
// plane of NV12 and NV21) are the repacked frame's own and whose others live
// in memory the calling thread keeps for its next frame of that size. The
// kept bytes are left as they were: every user writes the rows it later
// reads.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

namespace bandfx {

class WorkView {
 public:
  // The view of `frame` (a repacked layout) as a width x height frame, in
  // memory slot `slot` (0 or 1: a call converts a source and a destination).
  // A destination's view takes the rows the call may write as its height.
  // Invalid for a layout that is not repacked, a size below 1 or when the
  // heap refuses.
  WorkView(const AVFrame& frame, int width, int height, int slot);
  WorkView(const WorkView&) = delete;
  WorkView& operator=(const WorkView&) = delete;
  ~WorkView();

  bool valid() const { return valid_; }
  AVFrame* frame() { return &frame_; }
  const AVFrame* frame() const { return &frame_; }

 private:
  AVFrame frame_{};
  int slot_ = 0;
  bool valid_ = false;
};

// Whether plane p of a repacked code is stored as its work layout stores it.
bool shares_plane(int code, int p);

}  // namespace bandfx
