// SPDX-License-Identifier: MIT
// The one place where the host translates pixel formats between the FFmpeg it
// is built against and the plug-in.
//
// The plug-in numbers formats as the host's older libavutil did (0 YUV420P,
// 2 RGB24, 3 BGR24, 28 RGBA, 30 BGRA, 35 YUVA420P, 296 RGB0, 298 BGR0), and
// the library's own layouts from 1024 up (frame/pixel_format.h). The
// installed FFmpeg numbers them differently (RGBA is 26 there), so an
// AV_PIX_FMT_* value is never handed to the library, nor a library code to
// FFmpeg, without passing through this table.
#pragma once

#include <functional>
#include <span>
#include <string_view>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace bandfx::host {

struct FormatEntry {
  int code;            // the library's code
  AVPixelFormat av;    // the same layout in the installed FFmpeg
  const char* name;    // the layout's own (FFmpeg's) name, as --format and `bandfx list` spell it
};

// Every layout the library knows, in the order lists show them.
std::span<const FormatEntry> format_table();

// The library's code for an FFmpeg format; -1 for a format it has no code for
// (never FFmpeg's own number).
int library_code(AVPixelFormat format);

// The format to offer the plug-in's entry points for frames in `format`: the
// format itself when it is one of their eight, else the nearest of them (YUV
// and grey as yuv420p, or yuva420p with alpha; RGB and palettes as rgb24, or
// rgba with alpha). AV_PIX_FMT_NONE for a format FFmpeg does not describe.
AVPixelFormat offer_format(AVPixelFormat format);

// For frames in a layout the library has no code for, the layout they are
// worked in. Samples of more than 8 bits (big-endian words, depths the
// library does not take: yuv420p10be, yuv422p14le, gray12le, rgba64be,
// gbrap16le, ...): FFmpeg's nearest, depth, chroma and alpha kept as far as
// it goes, among the word layouts with an FFmpeg number that `takes`
// accepts. Other YUV or grey frames (full range: yuvj444p; ...): the
// library's planar layout of the same chroma and alpha in 8 bits (yuv422p,
// yuva444p). AV_PIX_FMT_NONE for any other format, or none such.
AVPixelFormat nearest_layout(AVPixelFormat format, const std::function<bool(int code)>& takes);

// FFmpeg's nearest to `format` (any format) among the word layouts `takes`
// accepts; AV_PIX_FMT_NONE when it accepts none.
AVPixelFormat nearest_word_layout(AVPixelFormat format, const std::function<bool(int code)>& takes);

// The FFmpeg format for a library code; AV_PIX_FMT_NONE for an unknown code.
AVPixelFormat av_format(int code);

// The entry named `text` (a name as in the table, any case, or a library code
// in decimal); null when there is none.
const FormatEntry* find_format(std::string_view text);

// The table's name for a plug-in code, or "unknown".
const char* code_name(int code);

}  // namespace bandfx::host
