// SPDX-License-Identifier: MIT
#include "frame/pass_through.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "frame/frame_access.h"
#include "frame/pixel_format.h"
#include "frame/repack.h"
#include "frame/sample_depth.h"

namespace bandfx {

namespace {

// Words of a deep layout are held to its depth after the copy, over the
// picture part the line sizes hold.
void copy_plane(AVFrame* dst, const AVFrame* src, int p, Band band) {
  SrcPlane s{src->data[p], src->linesize[p], 0, 0};
  DstPlane d{dst->data[p], dst->linesize[p], 0, 0};
  copy_rows(d, s, band);  // skips missing planes and zero line sizes
  const Layout& l = layout_of(src->format);
  if (!l.deep() || l.depth >= 16 || src->width < 1) return;
  const PlaneExtent e = plane_extent(src->format, p, src->width, src->height);
  const long long room = std::min(std::llabs(static_cast<long long>(s.stride)), std::llabs(static_cast<long long>(d.stride)));
  const long long words = std::min(e.row_bytes(), room) / 2;
  for (int y = band.first; y < band.end(); ++y)
    if (y < e.rows) hold_words(d.row(y), words, l.max_value());
}

}  // namespace

void pass_through_copy(AVFrame* dst, const AVFrame* src, int first_row, int row_count, bool whole_frame) {
  if (dst == nullptr || src == nullptr) return;
  const Layout& layout = layout_of(src->format);
  // Packed 4:2:2: the plane's picture bytes, as the conversion copies them.
  if (layout.interleaved() && !layout.chroma_in_pairs()) {
    AVFrame same = *dst;  // the source's layout governs, as everywhere
    same.format = src->format;
    repack_rows(&same, src, first_row, row_count);
    return;
  }
  // NV12, NV21: as 4:2:0 planar, the chroma pairs' plane in place of U and V.
  const Family family = layout.chroma_in_pairs() ? Family::kPlanar : copy_family(src->format);
  if (family == Family::kUnsupported) return;
  if (src->height < 1) return;
  const Band rows = clip_band(first_row, row_count, writable_rows(dst, src));
  copy_plane(dst, src, 0, rows);
  if (!is_planar(family)) return;
  if (layout.chroma) {
    const Band chroma =
        chroma_band(rows, subsampled(src->height, layout.shift_y), whole_frame, layout.shift_y);
    if (layout.chroma_in_pairs()) {
      // The pairs' picture bytes only, as the conversion from YUV420P writes them.
      const long long bytes = plane_extent(src->format, 1, src->width, src->height).row_bytes();
      if (dst->data[1] == nullptr || src->data[1] == nullptr) return;
      for (int y = chroma.first; y < chroma.end(); ++y)
        std::memmove(dst->data[1] + static_cast<std::ptrdiff_t>(y) * dst->linesize[1],
                     src->data[1] + static_cast<std::ptrdiff_t>(y) * src->linesize[1], static_cast<std::size_t>(bytes));
    } else {
      copy_plane(dst, src, 1, chroma);
      copy_plane(dst, src, 2, chroma);
    }
  }
  if (layout.alpha_plane() >= 0) copy_plane(dst, src, layout.alpha_plane(), rows);
}

}  // namespace bandfx
