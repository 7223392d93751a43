// SPDX-License-Identifier: MIT
// Between the C API's image and the frame record the routines read (planes,
// line sizes, size and format): the same fields, both ways. For the library
// and our own hosts, tests and benchmarks; not installed.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include "interface/bandfx.h"

namespace bandfx {

inline AVFrame record_of(const bandfx_image& image) {
  AVFrame f{};
  for (int p = 0; p < 4; ++p) {
    f.data[p] = image.data[p];
    f.linesize[p] = image.linesize[p];
  }
  f.width = image.width;
  f.height = image.height;
  f.format = image.layout;
  return f;
}

inline bandfx_image image_of(const AVFrame& f) {
  bandfx_image image{};
  for (int p = 0; p < 4; ++p) {
    image.data[p] = f.data[p];
    image.linesize[p] = f.linesize[p];
  }
  image.width = f.width;
  image.height = f.height;
  image.layout = f.format;
  return image;
}

}  // namespace bandfx
