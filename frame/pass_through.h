// SPDX-License-Identifier: MIT
// The pass-through copy: the destination's band becomes an unchanged copy of
// the same band of the source. Every routine falls back to it (null block, a
// guard that holds), and "Comicbook" and "Stretch" do nothing else.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include "frame/pixel_format.h"
#include "runtime/cpu.h"

namespace bandfx {

// The family of a code as the copy handles it: BGR24 is not among them.
constexpr Family copy_family(int code) { return code == kBGR24 ? Family::kUnsupported : family_of(code); }

// Copies whole rows, one block copy per row of each plane the source format
// uses, each row the smaller of the two frames' line sizes long (bytes after the
// picture included). Plane 0 over the row band; in planar layouts planes 1 and
// 2 (chroma) over the chroma band, then the alpha plane over the row band.
// Packed 4:2:2 (YUYV422, UYVY422) gets its picture bytes copied as
// repack_rows copies them; NV12 and NV21 as YUV420P, but for the picture
// bytes alone of their plane of chroma pairs (as the conversion writes it). BGR24, the other repacked
// and unlisted codes, and null frames, write nothing. Rows outside the
// source's plane, planes without a pointer and zero line sizes are skipped.
// With whole_frame the chroma rows are those of chroma_band for a band of the
// whole frame (frame_access.h).
// Words are held to the depth on the moves of this processor's level.
void pass_through_copy(AVFrame* dst, const AVFrame* src, int first_row, int row_count, bool whole_frame = false);
// The same on the moves of `level` (the tests compare every level's bytes).
void pass_through_copy_at(CpuLevel level, AVFrame* dst, const AVFrame* src, int first_row, int row_count,
                          bool whole_frame = false);

}  // namespace bandfx
