// SPDX-License-Identifier: MIT
#include "frame/work_frame.h"

#include <cstdlib>

#include "frame/pixel_format.h"

namespace bandfx {

namespace {

// A thread's kept memory: one block per slot, grown as needed. Blocks past
// kKeepLimit are given back after each frame rather than kept.
constexpr std::size_t kKeepLimit = std::size_t{64} << 20;

struct KeptMemory {
  void* block[2] = {nullptr, nullptr};
  std::size_t size[2] = {0, 0};
  ~KeptMemory() {
    std::free(block[0]);
    std::free(block[1]);
  }
  std::uint8_t* get(int slot, std::size_t bytes) {
    if (size[slot] < bytes) {
      std::free(block[slot]);
      block[slot] = std::malloc(bytes);
      size[slot] = block[slot] != nullptr ? bytes : 0;
    }
    return static_cast<std::uint8_t*>(block[slot]);
  }
  void release_if_large(int slot) {
    if (size[slot] <= kKeepLimit) return;
    std::free(block[slot]);
    block[slot] = nullptr;
    size[slot] = 0;
  }
};

thread_local KeptMemory kept;

}  // namespace

bool shares_plane(int code, int p) {
  const Layout& l = layout_of(code);
  return p == 0 && l.value_shift == 0 && (l.repack == Repack::kSemiPlanarUV || l.repack == Repack::kSemiPlanarVU);
}

WorkView::WorkView(const AVFrame& frame, int width, int height, int slot) : slot_(slot & 1) {
  const Layout& layout = layout_of(frame.format);
  if (!layout.known() || layout.direct() || width < 1 || height < 1) return;
  const int work = layout.work;
  long long offsets[4] = {}, total = 0;
  for (int p = 0; p < plane_count(work); ++p) {
    if (shares_plane(frame.format, p)) continue;
    const PlaneExtent e = plane_extent(work, p, width, height);
    const long long stride = (e.row_bytes() + 63) & ~63LL;
    if (stride > 0x7fffffffLL) return;
    frame_.linesize[p] = static_cast<int>(stride);
    offsets[p] = total;
    total += stride * e.rows;
  }
  // The destination's planes start half a page after the source's would:
  // rows of the two at the same page offset make the processor take each
  // load for one that may depend on the store just before it.
  const std::size_t skew = slot_ == 1 ? 2048 + 64 : 0;
  std::uint8_t* memory = kept.get(slot_, static_cast<std::size_t>(total) + 64 + skew);
  if (memory == nullptr) return;
  memory += skew;
  frame_.format = work;
  frame_.width = width;
  frame_.height = height;
  for (int p = 0; p < plane_count(work); ++p) {
    if (shares_plane(frame.format, p)) {
      frame_.data[p] = frame.data[p];
      frame_.linesize[p] = frame.linesize[p];
    } else {
      frame_.data[p] = memory + offsets[p];
    }
  }
  valid_ = true;
}

WorkView::~WorkView() {
  if (valid_) kept.release_if_large(slot_);
}

}  // namespace bandfx
