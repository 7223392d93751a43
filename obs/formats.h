// SPDX-License-Identifier: MIT
// OBS's frame formats, of 8 bits a sample and deeper, as the library's layouts.
#pragma once

#include <span>

#include <media-io/video-io.h>

namespace bandfx::obs {

struct FormatPair {
  video_format video;  // OBS's name
  int code;            // the library's layout (frame/pixel_format.h)
};

// Every OBS format whose planes are one of the library's layouts byte for
// byte, one to one.
std::span<const FormatPair> format_pairs();

// The library's layout of an OBS format; -1 for one it has none for (YVYU
// and AYUV: no layout of ours has their byte order).
int layout_code(video_format video);

}  // namespace bandfx::obs
