// SPDX-License-Identifier: MIT
#include "frame/work_frame.h"

#include <new>

#include "frame/pixel_format.h"

namespace bandfx {

WorkFrame::WorkFrame(int code, int width, int height) {
  if (!layout_of(code).known() || width < 1 || height < 1) return;
  long long offsets[4] = {}, total = 0;
  int strides[4] = {};
  for (int p = 0; p < plane_count(code); ++p) {
    const PlaneExtent e = plane_extent(code, p, width, height);
    const long long stride = (e.row_bytes() + 63) & ~63LL;
    if (stride > 0x7fffffffLL) return;
    strides[p] = static_cast<int>(stride);
    offsets[p] = total;
    total += stride * e.rows;
  }
  storage_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(total) + 64]);
  if (storage_ == nullptr) return;
  frame_.format = code;
  frame_.width = width;
  frame_.height = height;
  for (int p = 0; p < plane_count(code); ++p) {
    frame_.data[p] = storage_.get() + offsets[p];
    frame_.linesize[p] = strides[p];
  }
}

}  // namespace bandfx
