// SPDX-License-Identifier: MIT
// A frame record as an image of the library's C API, for the tests'
// reference results in every layout.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include "interface/bandfx.h"

namespace bandfx::gst_test {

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

}  // namespace bandfx::gst_test
