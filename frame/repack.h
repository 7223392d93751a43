// SPDX-License-Identifier: MIT
// Between a repacked layout (NV12, NV21, YUYV422, UYVY422, the alpha-first
// 4-byte orders) and the layout the effects run in for it (Layout::work): the
// same samples, placed otherwise. Rows are frame rows; a 4:2:0 layout's chroma
// rows go with the even frame rows of the band, as a band of the whole frame
// writes them (chroma_band), so bands of any split convert each row once.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include "frame/frame_access.h"

namespace bandfx {

// Whether repack_rows converts from `from` to `to`: a repacked layout and its
// work layout in either direction, or one known layout to itself (a copy).
bool converts(int from, int to);

// Converts rows [first_row, first_row + row_count) of `src` into `dst`, each
// frame addressed with its own line sizes; the band is cut to the rows the
// routines write (writable_rows: a destination that declares a shorter height
// gets no rows past it) and the source's size governs every other bound.
// False, writing nothing, when converts() is false, the size is below 1, or a
// plane of either frame lacks a pointer or is shorter than a row of the
// picture.
bool repack_rows(AVFrame* dst, const AVFrame* src, int first_row, int row_count);

}  // namespace bandfx
