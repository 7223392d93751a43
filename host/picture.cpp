// SPDX-License-Identifier: MIT
#include "host/picture.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace bandfx::host {
namespace {

// 5 x 7 glyphs, one string per row, '#' for a set pixel.
struct Glyph {
  char c;
  const char* rows[7];
};

// draw_text() reads seven rows of five characters from each entry without checking, so a new glyph
// needs exactly that shape; a row left out would be a null pointer. Letters are stored as capitals
// only, which is what glyph() searches for.
constexpr Glyph kFont[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {':', {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "}},
    {'%', {"##   ", "##  #", "   # ", "  #  ", " #   ", "#  ##", "   ##"}},
    {'(', {"   # ", "  #  ", " #   ", " #   ", " #   ", "  #  ", "   # "}},
    {')', {" #   ", "  #  ", "   # ", "   # ", "   # ", "  #  ", " #   "}},
    {'=', {"     ", "     ", "#####", "     ", "#####", "     ", "     "}},
};

// The cast to unsigned char matters because toupper() is undefined for negative values, which a
// plain char above 127 may have. A space has no entry and gives null.
const Glyph* glyph(char c) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto& g : kFont)
    if (g.c == upper) return &g;
  return nullptr;
}

constexpr int kAdvance = 6;  // 5 columns and one blank

// The bounds check here is what lets the circles and glyphs be drawn without clipping of their
// own. Rows are stepped by linesize, which may be larger than 3 * width because of padding, and
// the product is widened first so that it cannot overflow an int.
void put(AVFrame& f, int x, int y, Rgb c) {
  if (x < 0 || y < 0 || x >= f.width || y >= f.height) return;
  std::uint8_t* p = f.data[0] + static_cast<std::ptrdiff_t>(y) * f.linesize[0] + 3 * x;
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

}  // namespace

void fill_rect(AVFrame& f, int x, int y, int w, int h, Rgb colour) {
  // Cuts the rectangle to the frame before looping: x = -3 with w = 5 fills columns 0 and 1. A
  // rectangle wholly outside, or with no width or height, leaves an empty range and draws nothing.
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, f.width), y1 = std::min(y + h, f.height);
  for (int yy = y0; yy < y1; ++yy)
    for (int xx = x0; xx < x1; ++xx) put(f, xx, yy, colour);
}

int text_width(std::string_view text, int scale) {
  // The last character has no blank column after it, hence the - 1: two characters at scale 2 take
  // (2 * 6 - 1) * 2 = 22 pixels.
  return text.empty() ? 0 : (static_cast<int>(text.size()) * kAdvance - 1) * scale;
}

void draw_text(AVFrame& f, int x, int y, std::string_view text, int scale, Rgb colour) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Glyph* g = glyph(text[i]);
    // The position is computed from the index i, so a skipped character still leaves its full
    // advance as a gap.
    if (g == nullptr) continue;
    const int gx = x + static_cast<int>(i) * kAdvance * scale;
    for (int row = 0; row < kGlyphHeight; ++row)
      for (int col = 0; col < 5; ++col)
        if (g->rows[row][col] == '#') fill_rect(f, gx + col * scale, y + row * scale, scale, scale, colour);
  }
}

// Paints in three passes over one frame: the bands of colour, then the grid, then the circles.
// Each pass overwrites the one before, so their order decides what stays visible where they cross.
FramePtr test_picture(int width, int height) {
  FramePtr f = make_frame(width, height, AV_PIX_FMT_RGB24);
  constexpr Rgb kBars[8] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                            {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
  // Bands end at exclusive rows: for a height of 240 the bars take rows 0 to 89, the greys 90 to
  // 119, the hues 120 to 149 and the checkerboard the rest.
  const int bars_end = height * 3 / 8, grey_end = height / 2, hue_end = height * 5 / 8;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Runs from 0 in the first column to exactly 1 in the last; a picture one pixel wide would
      // otherwise divide by zero.
      const double u = width > 1 ? static_cast<double>(x) / (width - 1) : 0.0;
      Rgb c{};
      if (y < bars_end) {
        c = kBars[std::min(7, x * 8 / width)];
      } else if (y < grey_end) {
        const auto v = static_cast<std::uint8_t>(u * 255.0 + 0.5);
        c = {v, v, v};
      } else if (y < hue_end) {
        // A hue sweep: red, yellow, green, cyan, blue, magenta.
        const double h = u * 6.0;
        // One channel's level at hue h, on a circle six units round. Measured from d, it rises
        // over the first unit, stays full for two, falls over the fourth and is zero for the last
        // two. With h = 2.5 and d = 2 the offset is 0.5, giving t = 0.5 and a level of 128. Adding
        // 6.0 keeps the argument of fmod() positive, since h - d can be as low as -4.
        const auto ramp = [&](double d) {
          const double t = std::clamp(2.0 - std::abs(std::fmod(h - d + 6.0, 6.0) - 2.0), 0.0, 1.0);
          return static_cast<std::uint8_t>(t * 255.0 + 0.5);
        };
        c = {ramp(0.0), ramp(2.0), ramp(4.0)};
      } else {
        // A dark ramp down the last rows, bluish, with a checkerboard.
        const double v = static_cast<double>(y - hue_end) / std::max(1, height - hue_end);
        // Squares of 16 pixels; the parity of column plus row of squares alternates them.
        const bool check = ((x / 16) + (y / 16)) % 2 == 0;
        // v stays below 1, so base runs from 40 to at most 159 and base + 60 still fits in a byte.
        const auto base = static_cast<std::uint8_t>(40 + v * 120.0);
        c = check ? Rgb{base, base, static_cast<std::uint8_t>(base + 60)} : Rgb{20, 20, 40};
      }
      put(*f, x, y, c);
    }
  }
  // A grid every twelfth of the height, one pixel wide.
  const int step = std::max(4, height / 12);
  // The lower limit of 4 on step keeps these loops advancing when the height is below 12 and
  // height / 12 is 0. Columns use the same step, so the cells are square.
  for (int y = 0; y < height; y += step) fill_rect(*f, 0, y, width, 1, {128, 128, 128});
  for (int x = 0; x < width; x += step) fill_rect(*f, x, 0, 1, height, {128, 128, 128});
  // Concentric circles around the centre, alternately white and black, two
  // pixels thick.
  const double cx = width / 2.0, cy = height / 2.0;
  // For a height of 240 the circles have radii 30, 60 and 90.
  const double ring = std::max(6.0, height / 8.0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Adding 0.5 measures from the pixel's centre, which keeps the circles symmetric about the
      // middle of the frame.
      const double r = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      const double k = r / ring;
      const double nearest = std::round(k);
      // Rounding to 0 is left out so that no dot appears at the centre, and only three circles are
      // drawn. With ring = 30, a pixel at r = 59.4 rounds to circle 2, lies 0.6 from it and
      // becomes black.
      if (nearest >= 1.0 && nearest <= 3.0 && std::abs(r - nearest * ring) < 1.0)
        put(*f, x, y, static_cast<int>(nearest) % 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0});
    }
  }
  return f;
}

}  // namespace bandfx::host
