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
#include "frame/word_moves.h"

namespace bandfx {

namespace {

// Words of a deep layout are held to its depth as they are copied, over the
// picture part the line sizes hold; the bytes after it are copied as they are.
void copy_plane(const WordMoves& moves, AVFrame* dst, const AVFrame* src, int p, Band band) {
  SrcPlane s{src->data[p], src->linesize[p], 0, 0};
  DstPlane d{dst->data[p], dst->linesize[p], 0, 0};
  const Layout& l = layout_of(src->format);
  if (!l.deep() || l.depth >= 16 || src->width < 1 || s.data == nullptr || d.data == nullptr) {
    copy_rows(d, s, band);  // skips missing planes and zero line sizes
    return;
  }
  const PlaneExtent e = plane_extent(src->format, p, src->width, src->height);
  const long long room = std::min(std::llabs(static_cast<long long>(s.stride)), std::llabs(static_cast<long long>(d.stride)));
  const long long words = std::min(e.row_bytes(), room) / 2;
  const auto max = static_cast<std::uint16_t>(l.max_value());
  for (int y = band.first; y < band.end(); ++y) {
    if (y >= e.rows) {
      std::memmove(d.row(y), s.row(y), static_cast<std::size_t>(room));
      continue;
    }
    moves.held_copy(d.row(y), s.row(y), words, max);
    std::memmove(d.row(y) + 2 * words, s.row(y) + 2 * words, static_cast<std::size_t>(room - 2 * words));
  }
}

}  // namespace

void pass_through_copy(AVFrame* dst, const AVFrame* src, int first_row, int row_count, bool whole_frame) {
  pass_through_copy_at(detected_cpu_level(), dst, src, first_row, row_count, whole_frame);
}

void pass_through_copy_at(CpuLevel level, AVFrame* dst, const AVFrame* src, int first_row, int row_count,
                          bool whole_frame) {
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
  const WordMoves moves = word_moves(level);
  const Band rows = clip_band(first_row, row_count, writable_rows(dst, src));
  copy_plane(moves, dst, src, 0, rows);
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
      copy_plane(moves, dst, src, 1, chroma);
      copy_plane(moves, dst, src, 2, chroma);
    }
  }
  if (layout.alpha_plane() >= 0) copy_plane(moves, dst, src, layout.alpha_plane(), rows);
}

}  // namespace bandfx
