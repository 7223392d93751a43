// SPDX-License-Identifier: MIT
// Frame access: the fields of the host's frame record that the library reads,
// row bands and chroma bands, and the per-call view every routine works on.
//
// A routine is a pure function of (destination band, source frame, block, band).
// It takes all geometry from the source frame, addresses every row of a frame
// with that frame's own (signed) line size, and writes only its band.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

#include "frame/pixel_format.h"

namespace bandfx {

// Rows [first, first + count) of one plane; count is never negative.
struct Band {
  int first = 0;
  int count = 0;
  int end() const { return first + count; }
  bool empty() const { return count <= 0; }
};

// The band's rows of a plane with `rows` rows, cut to the plane. The host keeps
// its bands inside the frame; a band that reaches outside is cut, never followed.
Band clip_band(long long first, long long count, int rows);

// The rows of the source a call may write into `dst`: every row of the source,
// or, when the destination declares its size (width and height both non-zero),
// no more than the destination's height. The source governs every other bound,
// so a host need not fill in the destination's size.
int writable_rows(const AVFrame* dst, const AVFrame* src);

// Whether a plane of `dst` shares a byte with a plane of `src`: each plane
// taken as the picture's rows of the source's format and size (the rows
// writable_rows gives for `dst`), each with its own line size. False for a
// format outside the families.
bool planes_overlap(const AVFrame* dst, const AVFrame* src);

// First chroma row and chroma row count of a row band of a 4:2:0 layout:
// first_row >> 1 (an arithmetic shift, so half rounded down) and
// (row_count + 1) >> 1. A band [3, 6) writes chroma rows 1 and 2; [1, 3)
// writes chroma row 0 only. Layouts with full-height chroma write the band's
// own rows.
constexpr long long chroma_first_row(long long first_row) { return first_row >> 1; }
constexpr long long chroma_row_count(long long row_count) { return (row_count + 1) >> 1; }

// The chroma rows a band of `rows` (already cut to the frame) writes, cut to
// `chroma_height` rows. On its own, the chroma band above. As part of the whole
// frame, the chroma rows of its even frame rows, which one call over the whole
// frame fills from them: the same rows for an even first row, and for an odd one
// the chroma row it shares with the band above is left to that band, so bands
// of any start cover the chroma planes once. With shift_y 0 (4:2:2, 4:4:4)
// the chroma rows are the band's own rows.
Band chroma_band(Band rows, int chroma_height, bool whole_frame, int shift_y = 1);

// One plane of one frame: row y starts at data + y * stride. A sample view
// (one component of a layout whose components share a plane) has its samples
// `step` bytes apart from there; a plane of its own has step 1.
template <class T>
struct PlaneView {
  T* data = nullptr;
  std::ptrdiff_t stride = 0;
  int width = 0;   // samples (pixels for packed plane 0) per row of the picture
  int height = 0;  // rows
  int step = 1;
  T* row(int y) const { return data + static_cast<std::ptrdiff_t>(y) * stride; }
};
using SrcPlane = PlaneView<const std::uint8_t>;
using DstPlane = PlaneView<std::uint8_t>;

// Everything one frame call works on, resolved once at the routine's entry.
struct FrameCall {
  Family family = Family::kUnsupported;
  int width = 0, height = 0;                // source frame
  // Planar layouts: the chroma subsampling (1 halves, 0 keeps), whether planes
  // 1 and 2 hold chroma (not in grey) and the alpha plane (-1 without).
  int shift_x = 1, shift_y = 1;
  bool chroma = false;
  int alpha_plane = -1;
  // Bytes of a sample (1, or 2 for 16-bit words) and the bits of its value.
  int sample_bytes = 1;
  int depth = 8;
  int chroma_width = 0, chroma_height = 0;  // the chroma planes' size: (width + 1) >> 1 in 4:2:0
  Band rows;         // plane 0 and alpha rows of the band, cut to the frame
  Band chroma_rows;  // chroma rows the band writes (chroma_band), cut to the chroma planes
  // The call whose rules place the band's rows: running positions start at
  // rule.first and a planar frame's last-row rule applies at rule's last row.
  // The band itself (`rows`) for filter_video_frame; every row of the frame
  // for the whole-frame entry, whose bands then continue the sums from row 0.
  Band rule;
  Band chroma_rule;  // the same in the chroma planes
  // Planes, or with `interleaved` the sample views of Y, U and V (in the
  // frame's planes as Layout::samples places them).
  bool interleaved = false;
  SrcPlane src[4];
  DstPlane dst[4];

  // Chroma taken from luma rows ("Vignette", the warps): in 4:2:0 the rule's
  // even rows, counted from rule.first, write chroma row chroma_row_of(r);
  // with full-height chroma every row writes its own.
  bool writes_chroma(int r) const { return chroma && (shift_y == 0 || ((r - rule.first) & 1) == 0); }
  int chroma_row_of(int r) const { return shift_y == 0 ? r : (rule.first >> 1) + (r - rule.first) / 2; }
};

// Resolves a call for a routine working in `family`, its rows placed on their
// own or (whole_frame) as part of one call over the whole frame. Returns false
// when the routine must write nothing: an unsupported family, a width or height
// below 1, or a plane the family uses that lacks a pointer or whose line size
// is shorter than a row of the picture, in either frame. Frames are assumed
// non-null. Layouts of 16-bit words are taken only by a routine that says it
// reads them (words), and only with every plane's pointer and line size even.
// A layout whose components share a plane (Layout::interleaved) is taken, as
// sample views, only by a routine that says `sample_views`.
bool begin_call(AVFrame* dst, const AVFrame* src, int first_row, int row_count, Family family, FrameCall& call,
                bool whole_frame = false, bool words = false, bool sample_views = false);

// Copies the band rows of one plane, each row the smaller of the two line sizes
// (their absolute values) long, as the pass-through copy does.
void copy_rows(const DstPlane& dst, const SrcPlane& src, Band band);

// Holds every 16-bit word of the picture part of plane `p`'s `band` rows to
// the depth (nothing for bytes or 16 bits).
void hold_band(const DstPlane& dst, Band band, int samples, int sample_bytes, int depth);

// The alpha band of a planar layout with alpha: the alpha plane's rows of the
// band copied unchanged (words held to the depth). Every routine does this
// first in those layouts.
inline void copy_alpha_band(const FrameCall& call) {
  if (call.alpha_plane < 0) return;
  copy_rows(call.dst[call.alpha_plane], call.src[call.alpha_plane], call.rows);
  hold_band(call.dst[call.alpha_plane], call.rows, call.width, call.sample_bytes, call.depth);
}

// Reads a parameter block into a local record without alignment or aliasing
// assumptions about the host's pointer.
template <class Block>
Block read_block(const void* block) {
  Block b;
  __builtin_memcpy(&b, block, sizeof b);
  return b;
}

}  // namespace bandfx
