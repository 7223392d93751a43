// SPDX-License-Identifier: MIT
#include "frame/frame_access.h"

#include "frame/sample_depth.h"
#include "frame/word_moves.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace bandfx {

// Cuts by intersecting [first, first + count) with [0, rows): first -2, count 5 in a 10-row plane
// gives {0, 3}. An empty result is {0, 0}, so its first row says nothing about where the band lay.
Band clip_band(long long first, long long count, int rows) {
  if (count <= 0 || rows <= 0) return {};
  long long end = first + count;  // no overflow: both come from 32-bit values
  long long lo = std::max(first, 0LL);
  long long hi = std::min(end, static_cast<long long>(rows));
  if (hi <= lo) return {};
  return Band{static_cast<int>(lo), static_cast<int>(hi - lo)};
}

Band chroma_band(Band rows, int chroma_height, bool whole_frame, int shift_y) {
  if (shift_y == 0) return clip_band(rows.first, rows.count, chroma_height);
  if (whole_frame) {
    // Both ends are halved rounding up, which counts the even frame rows before them. Adjacent
    // bands therefore meet without gap or repeat: [0, 3) gives chroma rows [0, 2) and [3, 6) gives
    // [2, 3). A lone odd row such as [1, 2) gives none.
    const long long first = (static_cast<long long>(rows.first) + 1) >> 1;
    return clip_band(first, ((static_cast<long long>(rows.end()) + 1) >> 1) - first, chroma_height);
  }
  return clip_band(chroma_first_row(rows.first), chroma_row_count(rows.count), chroma_height);
}

namespace {

long long magnitude(long long stride) { return std::llabs(stride); }

template <class T>
bool make_plane(T* data, int stride, const PlaneExtent& extent, PlaneView<T>& out) {
  if (data == nullptr) return false;
  // The absolute value admits bottom-up planes, whose line size is negative.
  if (magnitude(stride) < extent.row_bytes()) return false;
  out.data = data;
  out.stride = stride;
  out.width = extent.samples;
  out.height = extent.rows;
  return true;
}

}  // namespace

// A negative destination height clamps to 0 rows. The source height must not be negative when the
// clamp is reached, since std::clamp needs ordered bounds; the callers here test for a height
// below 1 first.
int writable_rows(const AVFrame* dst, const AVFrame* src) {
  if (dst->width == 0 || dst->height == 0) return src->height;
  return std::clamp(dst->height, 0, src->height);
}

namespace {

// The bytes [first, end) the picture's rows of one plane span.
struct Span {
  std::uintptr_t first = 0, end = 0;
};

// The span runs from the lowest to the highest address touched, with the bytes between rows
// included. For 4 rows of 48 bytes at line size -64, last is -192 and the span is [base - 192,
// base + 48).
Span plane_span(const std::uint8_t* data, int linesize, int rows, long long row_bytes) {
  if (data == nullptr || rows < 1 || row_bytes < 1) return {};
  const auto base = reinterpret_cast<std::uintptr_t>(data);
  const long long last = static_cast<long long>(rows - 1) * linesize;  // negative for bottom-up planes
  const long long low = std::min(0LL, last), high = std::max(0LL, last) + row_bytes;
  return {base + static_cast<std::uintptr_t>(low), base + static_cast<std::uintptr_t>(high)};
}

}  // namespace

bool planes_overlap(const AVFrame* dst, const AVFrame* src) {
  const int code = src->format;
  if (!layout_of(code).known() || src->width < 1 || src->height < 1) return false;
  const int dst_rows = writable_rows(dst, src);
  const auto span_of = [&](const AVFrame* f, int p, int rows) {
    const PlaneExtent e = plane_extent(code, p, src->width, rows);
    return plane_span(f->data[p], f->linesize[p], e.rows, e.row_bytes());
  };
  // Every pair of planes is compared, because a destination plane may lie over a source plane of
  // another index.
  for (int d = 0; d < plane_count(code); ++d) {
    const Span a = span_of(dst, d, dst_rows);
    for (int s = 0; s < plane_count(code); ++s) {
      const Span b = span_of(src, s, src->height);
      // The ends are exclusive, so planes that merely touch do not overlap.
      if (a.first < a.end && b.first < b.end && a.first < b.end && b.first < a.end) return true;
    }
  }
  return false;
}

// The call record is filled as the checks proceed, so after a false return it may be partly
// written and must not be used.
bool begin_call(AVFrame* dst, const AVFrame* src, int first_row, int row_count, Family family, FrameCall& call,
                bool whole_frame, bool words, bool sample_views) {
  if (src->width < 1 || src->height < 1) return false;
  const Layout& layout = layout_of(src->format);
  call.interleaved = sample_views && layout.interleaved();
  // This comes before the unsupported test, so a layout taken as sample views passes whatever
  // family the caller gave.
  if (call.interleaved) family = Family::kPlanar;
  if (family == Family::kUnsupported) return false;
  if (!layout.direct() && !call.interleaved) return false;
  if (layout.deep()) {
    if (!words) return false;
    // Words are read in place: every plane must start and step on a word.
    for (int p = 0; p < layout.planes; ++p) {
      const auto odd = [](const std::uint8_t* d, int stride) {
        // The lowest bit of the OR is set when either value is odd, and converting a negative line
        // size to unsigned keeps that bit.
        return ((reinterpret_cast<std::uintptr_t>(d) | static_cast<std::uintptr_t>(stride)) & 1) != 0;
      };
      if (odd(src->data[p], src->linesize[p]) || odd(dst->data[p], dst->linesize[p])) return false;
    }
  }
  call.sample_bytes = layout.sample_bytes;
  call.depth = layout.depth;
  call.family = family;
  call.width = src->width;
  call.height = src->height;
  call.shift_x = layout.shift_x;
  call.shift_y = layout.shift_y;
  call.chroma = layout.chroma;
  call.alpha_plane = layout.alpha_plane();
  call.chroma_width = call.chroma ? subsampled(src->width, layout.shift_x) : 0;
  call.chroma_height = call.chroma ? subsampled(src->height, layout.shift_y) : 0;
  // The rules place the band as the source cuts it; a shorter destination
  // only drops the rows past its end, so the rows it gets keep their bytes.
  const bool chroma = is_planar(family) && call.chroma;
  const Band source_rows = clip_band(first_row, row_count, call.height);
  const Band source_chroma =
      chroma ? chroma_band(source_rows, call.chroma_height, whole_frame, call.shift_y) : Band{};
  call.rule = whole_frame ? Band{0, call.height} : source_rows;
  call.chroma_rule = whole_frame ? Band{0, call.chroma_height} : source_chroma;
  // With a 10-row source, a 6-row destination and band [4, 10), the rule stays [4, 10) while the
  // rows written become [4, 6).
  call.rows = clip_band(first_row, row_count, writable_rows(dst, src));
  call.chroma_rows = chroma ? chroma_band(call.rows, call.chroma_height, whole_frame, call.shift_y) : Band{};
  for (int p = 0; p < plane_count(src->format); ++p) {
    // The extent uses the source height for both frames, so a destination view may claim more rows
    // than the frame has. Writers must stay within call.rows and call.chroma_rows.
    const PlaneExtent e = plane_extent(src->format, p, call.width, call.height);
    if (!make_plane<const std::uint8_t>(src->data[p], src->linesize[p], e, call.src[p])) return false;
    if (!make_plane<std::uint8_t>(dst->data[p], dst->linesize[p], e, call.dst[p])) return false;
  }
  if (call.interleaved) {
    // Component c's view: its plane's rows from its first byte, c's samples
    // `step` apart, as many as the component has (the plane's rows checked above).
    SrcPlane src_planes[4];
    // The plane views are copied first because the loop overwrites call.src and call.dst. Without
    // the copies, a later component sharing plane 0 would add its offset to Y's view instead of
    // the plane's start.
    DstPlane dst_planes[4];
    std::copy(call.src, call.src + 4, src_planes);
    std::copy(call.dst, call.dst + 4, dst_planes);
    for (int c = 0; c < 3; ++c) {
      const Placement& at = layout.samples[c];
      const SrcPlane& s = src_planes[at.plane];
      const DstPlane& d = dst_planes[at.plane];
      const int samples = c == 0 ? call.width : call.chroma_width;
      const int rows = c == 0 ? call.height : call.chroma_height;
      call.src[c] = {s.data + at.offset, s.stride, samples, rows, at.step};
      call.dst[c] = {d.data + at.offset, d.stride, samples, rows, at.step};
    }
  }
  return true;
}

void hold_band(const DstPlane& dst, Band band, int samples, int sample_bytes, int depth) {
  if (sample_bytes != 2 || depth >= 16 || dst.data == nullptr) return;
  const WordMoves moves = word_moves(detected_cpu_level());
  const auto max = static_cast<std::uint16_t>((1 << depth) - 1);
  // The row is its own source, so words are held in place; at depth 10 the limit is 1023.
  for (int y = band.first; y < band.end(); ++y) moves.held_copy(dst.row(y), dst.row(y), samples, max);
}

void copy_rows(const DstPlane& dst, const SrcPlane& src, Band band) {
  if (dst.data == nullptr || src.data == nullptr) return;
  // The whole shared line is copied, bytes past the picture included, and a zero line size in
  // either plane copies nothing.
  const long long n = std::min(magnitude(dst.stride), magnitude(src.stride));
  if (n <= 0) return;
  for (int y = band.first; y < band.end(); ++y) std::memmove(dst.row(y), src.row(y), static_cast<std::size_t>(n));
}

}  // namespace bandfx
