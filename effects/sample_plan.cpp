// SPDX-License-Identifier: MIT
#include "effects/sample_plan.h"

#include <algorithm>

#include "frame/pass_through.h"

namespace bandfx {

bool SamplePlan::fits(int format, int width, int height) {
  if (copy_family(format) == Family::kUnsupported) return false;
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
  // Widened before multiplying, since two sides of 65535 would overflow int; 65535 x 256 =
  // 16776960 stays within the 16777216 limit, 65535 x 257 does not.
  return static_cast<long long>(width) * height <= kMaxPixels;
}

SamplePlan::SamplePlan(int format, int width, int height)
    : format_(format), width_(width), height_(height) {
  places_.resize(static_cast<std::size_t>(width) * height);
  const Layout& layout = layout_of(format);
  if (is_planar(copy_family(format)) && layout.chroma) {
    chroma_width_ = subsampled(width, layout.shift_x);
    // Holds one place per chroma position, enough for a single chroma plane.
    chroma_places_.resize(static_cast<std::size_t>(chroma_width_) * subsampled(height, layout.shift_y));
  }
  // A whole byte per row lets bands that mark different rows at once write separate memory
  // locations.
  recorded_.assign(static_cast<std::size_t>(height), 0);
}

void SamplePlan::mark_recorded(Band rows) {
  const Band r = clip_band(rows.first, rows.count, height_);
  if (!r.empty()) std::fill_n(recorded_.begin() + r.first, r.count, std::uint8_t{1});
}

// Reads the marks without locking, so the recording bands must have finished first.
bool SamplePlan::complete() const {
  return std::all_of(recorded_.begin(), recorded_.end(), [](std::uint8_t v) { return v != 0; });
}

}  // namespace bandfx
