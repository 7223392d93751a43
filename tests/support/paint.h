// SPDX-License-Identifier: MIT
// Painting test pictures sample by sample: the colour bytes of packed frames or
// the luma plane of planar ones, from a function of the position.
#pragma once

#include "tests/support/frame_kit.h"

namespace bandfx::test {

// Sets bytes 0..2 of every packed pixel, or every luma sample of a planar
// frame, to value(x, y). Byte 3, chroma and alpha are left as they are.
template <class F>
void paint(TestFrame& f, F value) {
  const int colour_bytes = is_planar(f.family()) ? 1 : 3;
  for (int y = 0; y < f.height(); ++y)
    for (int x = 0; x < f.width(); ++x)
      for (int k = 0; k < colour_bytes; ++k) f.at(0, x, y, k) = static_cast<std::uint8_t>(value(x, y));
}

// The packed formats every routine handles.
inline const std::vector<int> kPackedFormats = {kRGB24, kRGBA, kBGRA, kRGB0, kBGR0};
inline const std::vector<int> kPlanarFormats = {kYUV420P, kYUVA420P};

}  // namespace bandfx::test
