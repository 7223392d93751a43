// SPDX-License-Identifier: MIT
#include "hostkit/render_frame.h"

#include <cstdint>
#include <new>
#include <vector>

#include "frame/frame_access.h"
#include "frame/pixel_format.h"
#include "frame/repack.h"
#include "frame/work_frame.h"

namespace bandfx::hostkit {

namespace {

// The source's picture in storage of its own, for a destination that shares
// its planes: read from the copy, such a frame gets the bytes of separate
// frames (the routines read rows and columns around the ones they write).
class SourceCopy {
 public:
  // Copies nothing (and is not valid) when a plane lacks a pointer or its
  // line size is shorter than a row: the routines write nothing then either.
  explicit SourceCopy(const AVFrame& src) : frame_(src) {
    const int code = src.format;
    PlaneExtent extents[4];
    std::size_t offsets[4] = {}, total = 0;
    for (int p = 0; p < plane_count(code); ++p) {
      extents[p] = plane_extent(code, p, src.width, src.height);
      const long long stride = src.linesize[p] < 0 ? -static_cast<long long>(src.linesize[p]) : src.linesize[p];
      if (src.data[p] == nullptr || stride < extents[p].row_bytes()) return;
      offsets[p] = total;
      total += static_cast<std::size_t>(extents[p].row_bytes()) * extents[p].rows;
    }
    storage_.resize(total);
    for (int p = 0; p < plane_count(code); ++p) {
      frame_.data[p] = storage_.data() + offsets[p];
      frame_.linesize[p] = static_cast<int>(extents[p].row_bytes());
      copy_rows(DstPlane{frame_.data[p], frame_.linesize[p]}, SrcPlane{src.data[p], src.linesize[p]},
                Band{0, extents[p].rows});
    }
    valid_ = true;
  }
  bool valid() const { return valid_; }
  const AVFrame* get() const { return &frame_; }

 private:
  AVFrame frame_;
  std::vector<std::uint8_t> storage_;
  bool valid_ = false;
};

}  // namespace

void render_frame(BandPool& pool, const EffectDescriptor& effect, AVFrame* dst, const AVFrame* src,
                  const void* block, const RenderOptions& options, int bands, SamplePlans* plans) {
  const Layout& layout = layout_of(src->format);
  if (layout.known() && src->width > 0 && src->height > 0 && planes_overlap(dst, src)) {
    const SourceCopy copy(*src);
    if (copy.valid()) {
      render_frame(pool, effect, dst, copy.get(), block, options, bands, plans);
      return;
    }
  }
  const bool passes = block == nullptr || effect.passes_through();
  if (layout.known() && !layout.direct() && src->width > 0 && src->height > 0 &&
      (passes || !effect.renders_in_place(src->format))) {
    // Repacked: the frame read into its work layout, rendered there and
    // placed back, each step in bands on the pool; a frame that passes
    // through is copied as it is, the same bytes. A routine that takes
    // sample views renders the frame where it lies instead (below).
    const std::vector<RowBand> split = frame_bands(src->width, src->height, pairs_rows(src->format), bands);
    const auto each_band = [&](auto step) {
      pool.run(split.size(), [&](std::size_t i) { step(split[i].first_row, split[i].row_count); });
    };
    if (passes) {
      each_band([&](int first, int count) { repack_rows(dst, src, first, count); });
      return;
    }
    WorkView work_src(*src, src->width, src->height, 0), work_dst(*dst, src->width, writable_rows(dst, src), 1);
    if (!work_src.valid() || !work_dst.valid()) throw std::bad_alloc();
    each_band([&](int first, int count) { repack_rows(work_src.frame(), src, first, count); });
    render_frame(pool, effect, work_dst.frame(), work_src.frame(), block, options, bands, plans);
    each_band([&](int first, int count) { repack_rows(dst, work_dst.frame(), first, count); });
    return;
  }
  const std::vector<RowBand> split = frame_bands(src->width, src->height, pairs_rows(src->format), bands);
  if (split.empty()) return;
  const SamplePlans::Use use = plans != nullptr ? plans->use(effect, src, block) : SamplePlans::Use{};
  pool.run(split.size(), [&](std::size_t i) {
    const RowBand& band = split[i];
    if (use.replay && replay_plan(*use.replay, dst, src, band.first_row, band.row_count, options.level)) return;
    if (use.record) {
      record_band(effect, dst, src, block, band.first_row, band.row_count, options, *use.record);
    } else {
      render_band(effect, dst, src, block, band.first_row, band.row_count, options);
    }
  });
  if (use.record) plans->recorded(effect, src, block, use.record);
}

}  // namespace bandfx::hostkit
