// SPDX-License-Identifier: MIT
// What the module's `order` names mean to the library, and the byte copies
// between an array's own layout and the format an effect works in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace bandfx::python {

struct Order {
  const char* name;  // as `order=` spells it
  int code;          // the library's format code
  int channels;      // bytes per pixel of the array's last axis; 0: the 2-D yuv420p array
};

// Every order the module takes: the packed ones, then "yuv420p".
std::span<const Order> orders();

// The order spelled `name` exactly; null when there is none.
const Order* find_order(std::string_view name);

// The default order for an array whose last axis has `channels` bytes; null
// when no order has that many.
const Order* default_order(int channels);

// The format an effect with negotiation answer `negotiated` is run in for an
// array of `order`. The answer itself when the array's pixels turn into it and
// back byte for byte (a reordering of the colour bytes, byte 3 added or
// dropped). When the answer is planar and the array packed, no conversion is
// exact: the effect's packed path takes the array's own code ("Sketch" works
// on packed frames of every order as they come), or RGB24 for a BGR24 array
// when the routine leaves BGR24 untouched (`handles_bgr24` false).
int work_code(const Order& order, int negotiated, bool handles_bgr24);

// Whether packed codes `a` and `b` keep every byte in the same place (BGRA and
// BGR0: byte 3 is carried over either way), so a frame of one is one of the other.
bool same_bytes(int a, int b);

// A picture of 8-bit samples addressed through byte strides, as numpy keeps it:
// sample (x, y, k) at data + y * row + x * pixel + k * sample.
struct StridedPicture {
  const std::uint8_t* data = nullptr;
  std::ptrdiff_t row = 0, pixel = 0, sample = 0;
};

// Writes `width` x `height` pixels of packed code `to` (rows `to_linesize`
// apart) from `from`, whose pixels are in packed code `from_code`: each colour
// byte goes to its place in the other order; byte 3 is carried over, set to 255
// where `from` has none, and dropped where `to` has none.
void convert_packed(const StridedPicture& from, int from_code, std::uint8_t* to, std::ptrdiff_t to_linesize,
                    int to_code, int width, int height);

// Converts `height` rows of packed code `from_code`, `linesize` apart from
// `data`, into code `to_code` over the same bytes. The two codes must have as
// many bytes a pixel; each pixel is read whole before it is written.
void convert_packed_in_place(std::uint8_t* data, int from_code, int to_code, std::ptrdiff_t linesize, int width,
                             int height);

// Copies a 2-D array of `rows` x `columns` bytes into rows `columns` apart.
void copy_plane(const StridedPicture& from, std::uint8_t* to, int columns, int rows);

}  // namespace bandfx::python
