// SPDX-License-Identifier: MIT
// A sample plan: for an effect whose every output sample is a copy of one
// input sample at a place fixed by the frame's size and the block (the warps),
// the place each output sample of the whole frame copies. The effect's plan
// recorder (EffectDescriptor::record_plan) writes it while rendering one
// frame; our hosts replay it for later frames with the same settings
// (hostkit/sample_plans.h), a plain gather that gives the same bytes without
// the effect's arithmetic.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "frame/frame_access.h"

namespace bandfx {

class SamplePlan {
 public:
  // The largest frame a plan is made for: positions are kept as 16-bit row
  // and column, and a 4K frame's plan is about 40 MiB.
  static constexpr int kMaxSide = 65535;
  static constexpr long long kMaxPixels = 16LL << 20;

  // True when a plan can be made for frames in library format `format` of
  // this size.
  static bool fits(int format, int width, int height);

  // An empty plan for such frames; fits() must hold. Throws std::bad_alloc
  // when the memory is refused.
  SamplePlan(int format, int width, int height);

  int format() const { return format_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // True for a call over frames this plan was made for.
  bool matches(const FrameCall& call, int format) const {
    return format == format_ && call.width == width_ && call.height == height_;
  }

  static std::uint32_t pack(int row, int column) {
    return (static_cast<std::uint32_t>(row) << 16) | static_cast<std::uint32_t>(column);
  }
  static int row_of(std::uint32_t place) { return static_cast<int>(place >> 16); }
  static int column_of(std::uint32_t place) { return static_cast<int>(place & 0xffffu); }

  // Where a recording writes the places of frame row `r` (plane 0), and of
  // chroma row `cr`.
  std::uint32_t* places(int r) { return places_.data() + static_cast<std::size_t>(r) * width_; }
  std::uint32_t* chroma_places(int cr) {
    return chroma_places_.data() + static_cast<std::size_t>(cr) * chroma_width_;
  }
  const std::uint32_t* places(int r) const { return places_.data() + static_cast<std::size_t>(r) * width_; }
  const std::uint32_t* chroma_places(int cr) const {
    return chroma_places_.data() + static_cast<std::size_t>(cr) * chroma_width_;
  }

  // A recording marks the frame rows it has written down (with their chroma
  // rows); bands of one frame mark different rows, so they may record at once.
  void mark_recorded(Band rows);
  // Every row written down: the plan can be replayed.
  bool complete() const;

 private:
  int format_, width_, height_;
  int chroma_width_ = 0;
  std::vector<std::uint32_t> places_;
  std::vector<std::uint32_t> chroma_places_;
  std::vector<std::uint8_t> recorded_;
};

}  // namespace bandfx
