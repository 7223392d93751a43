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

// Overlapping planes are replaced by a copy, and repacked formats by work frames, and the function
// then calls itself on the result. Those inner calls sit between pool runs, never inside a task:
// BandPool::run holds its turn lock for a whole run, so a task running the same pool would wait
// for itself.
void render_frame(BandPool& pool, const EffectDescriptor& effect, AVFrame* dst, const AVFrame* src,
                  const void* block, const RenderOptions& options, int bands, SamplePlans* plans) {
  const Layout& layout = layout_of(src->format);
  if (layout.known() && src->width > 0 && src->height > 0 && planes_overlap(dst, src)) {
    // Read from a copy, such a frame gets the bytes of separate frames (the
    // routines read rows and columns around the ones they write).
    std::vector<std::uint8_t> storage;
    AVFrame copy;
    // On success the planes of `copy` point into `storage`, so both must outlive the inner call.
    // On false the paths below go on with `src` itself.
    if (copy_picture(pool, *src, storage, copy)) {
      render_frame(pool, effect, dst, &copy, block, options, bands, plans);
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
    // each_band returns once its last band is done, so the effect finds the whole work source
    // filled, including rows outside its own band. Plans are consulted in the inner call only, so
    // they are keyed by the work frame's format.
    each_band([&](int first, int count) { repack_rows(work_src.frame(), src, first, count); });
    render_frame(pool, effect, work_dst.frame(), work_src.frame(), block, options, bands, plans);
    each_band([&](int first, int count) { repack_rows(dst, work_dst.frame(), first, count); });
    return;
  }
  const std::vector<RowBand> split = frame_bands(src->width, src->height, pairs_rows(src->format), bands);
  if (split.empty()) return;
  // Asked once per frame, so all bands follow one decision. The shared pointers keep a plan alive
  // even if another frame evicts it meanwhile.
  const SamplePlans::Use use = plans != nullptr ? plans->use(effect, src, block) : SamplePlans::Use{};
  pool.run(split.size(), [&](std::size_t i) {
    const RowBand& band = split[i];
    // A band whose replay returns false is rendered by render_band, since a Use with a replay
    // carries no record.
    if (use.replay && replay_plan(*use.replay, dst, src, band.first_row, band.row_count, options.level)) return;
    if (use.record) {
      record_band(effect, dst, src, block, band.first_row, band.row_count, options, *use.record);
    } else {
      render_band(effect, dst, src, block, band.first_row, band.row_count, options);
    }
  });
  if (use.record) plans->recorded(effect, src, block, use.record);
}

bool copy_picture(BandPool& pool, const AVFrame& src, std::vector<std::uint8_t>& storage, AVFrame& copy) {
  const int code = src.format, planes = plane_count(code);
  PlaneExtent extents[4];
  std::size_t offsets[4] = {}, total = 0;
  for (int p = 0; p < planes; ++p) {
    extents[p] = plane_extent(code, p, src.width, src.height);
    // A negative line size (rows stored bottom-up) is judged by its magnitude.
    const long long stride = src.linesize[p] < 0 ? -static_cast<long long>(src.linesize[p]) : src.linesize[p];
    if (src.data[p] == nullptr || stride < extents[p].row_bytes()) return false;
    offsets[p] = total;
    total += static_cast<std::size_t>(extents[p].row_bytes()) * extents[p].rows;
  }
  if (storage.size() < total) storage.resize(total);
  // Copies the struct without taking a reference on the source's buffers, so `copy` must not be
  // unreferenced as their owner.
  copy = src;
  for (int p = 0; p < planes; ++p) {
    copy.data[p] = storage.data() + offsets[p];
    copy.linesize[p] = static_cast<int>(extents[p].row_bytes());
  }
  const int pieces = pool.threads();
  pool.run(static_cast<std::size_t>(planes) * pieces, [&](std::size_t i) {
    // With 3 planes and 4 threads there are 12 tasks: task 6 is plane 1, piece 2, which for 540
    // rows covers rows 270 to 404.
    const int p = static_cast<int>(i) / pieces, k = static_cast<int>(i) % pieces;
    const int rows = extents[p].rows;
    const int first = static_cast<int>(static_cast<long long>(rows) * k / pieces);
    const int end = static_cast<int>(static_cast<long long>(rows) * (k + 1) / pieces);
    copy_rows(DstPlane{copy.data[p], copy.linesize[p]}, SrcPlane{src.data[p], src.linesize[p]},
              Band{first, end - first});
  });
  return true;
}

}  // namespace bandfx::hostkit
