// SPDX-License-Identifier: MIT
// Pictures the host draws itself: the built-in test picture and text in a
// small built-in bitmap font (no system fonts needed).
#pragma once

#include <cstdint>
#include <string_view>

#include "host/av.h"

namespace bandfx::host {

// An RGB24 test picture of width x height: colour bars, grey and colour
// gradients, a grid and concentric circles, so that warps and blurs show.
FramePtr test_picture(int width, int height);

struct Rgb {
  std::uint8_t r, g, b;
};

// Fills a rectangle of an RGB24 frame (clipped to the frame).
void fill_rect(AVFrame& rgb24, int x, int y, int w, int h, Rgb colour);

// Draws `text` into an RGB24 frame with its top-left corner at (x, y), each
// font pixel `scale` x `scale` pixels. Letters are drawn as capitals; a
// character the font lacks is drawn as a blank. Clipped to the frame.
void draw_text(AVFrame& rgb24, int x, int y, std::string_view text, int scale, Rgb colour);

// Width in pixels of `text` drawn at `scale`.
int text_width(std::string_view text, int scale);
inline constexpr int kGlyphHeight = 7;

}  // namespace bandfx::host
