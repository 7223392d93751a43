// SPDX-License-Identifier: MIT
// What the module's `order` names mean to the library, and the byte copies
// between an array's own layout and the format an effect works in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace bandfx::python {

// How an order's array holds the planes of its layout, as PyAV's
// VideoFrame.to_ndarray() gives them where it has the layout.
enum class ArrayForm {
  kPacked,       // H x W x channels: the layout's one plane of packed pixels
  kStacked,      // a 2-D array W samples wide: the planes' rows back to back, plane after plane
  kPlanesFirst,  // planes x H x W: one full-size plane per index of the first axis
};

struct Order {
  const char* name;  // as `order=` spells it
  int code;          // the library's layout code
  ArrayForm form;
  int channels;      // kPacked: samples of the last axis; kPlanesFirst: planes; kStacked: 0
  // A packed order of the plug-in interface: given the bytes a host
  // negotiating with the library gets for it (work_format).
  // Every other order is rendered in its own layout.
  bool negotiated;
  // Bits of a sample: 8 in bytes (uint8 arrays), or 10, 12, 16 in 16-bit
  // little-endian words (uint16 arrays).
  int depth;
};

// Bytes of one of an order's samples: 1, or 2 for the word orders.
int sample_bytes(const Order& order);

// Every order the module takes, one per layout of the library's description:
// the negotiated packed ones first, then the others in the description's order,
// the word layouts last. "rgb48" names three layouts, of 16, 10 and 12 bits
// (order_at_depth picks them; its name finds the first).
std::span<const Order> orders();

// The order spelled `name` exactly; null when there is none.
const Order* find_order(std::string_view name);

// The default order for an H x W x `channels` array ("rgb", "rgba"; of words
// "rgb48", "rgba64"); null when there is none.
const Order* default_order(int channels, bool words);

// The order of the layout `order` names at `depth` bits: itself at its own
// depth, "rgb48" at 10 or 12, otherwise the order whose name has `depth` for
// the order's depth digits ("yuv420p" at 10 is "yuv420p10", "p010" at 16
// "p016"); null when there is none.
const Order* order_at_depth(const Order& order, int depth);

// The word order FFmpeg's name of a little-endian word layout spells
// ("yuv420p10le", "p010le"), or whose big-endian twin `name` spells
// ("yuv420p10be"): null when `name` is neither. `big_endian` says which.
const Order* word_order_spelled(std::string_view name, bool& big_endian);

// The sizes an order's frames must be multiples of: 2 across and down where
// its chroma is subsampled (its arrays then hold whole chroma samples).
int width_step(const Order& order);
int height_step(const Order& order);

// The array shape of a width x height frame of `order` (PyAV's shape where it
// has one); for kStacked the rows, W samples each, that the planes fill.
struct ArrayShape {
  int rank = 0;
  long long dims[3] = {};
};
ArrayShape array_shape(const Order& order, int width, int height);

// The frame height a kStacked array of `rows` rows of `width` samples holds;
// -1 when no height fills exactly that many rows.
long long stacked_height(const Order& order, long long rows, long long width);

// The shape an order takes, in words ("an H x W x 2 array, W even"), and
// short ("H x W x 2").
std::string shape_words(const Order& order);
std::string shape_short(const Order& order);

// The format an effect is run in for an array of a negotiated `order`, and
// the packed code the array's bytes are handed to it as.
struct WorkFormat {
  int code;        // the effect's format
  int array_code;  // the array's bytes read as (and written back from) this code
};

// For an effect that takes RGB24 (`takes_rgb24`), a packed array goes to it as
// its bytes lie, in RGB24 or BGRA by its bytes a pixel: such an effect's packed
// paths treat the three colour bytes alike and carry byte 3 with its pixel, so
// their order plays no part and the result is, byte for byte, the negotiated
// format's moved back. Otherwise the effect runs in its negotiation answer
// `negotiated` when the array's pixels turn into it and back byte for byte (a
// reordering of the colour bytes, byte 3 added or dropped). When the answer is
// planar and the array packed, no conversion is exact: the effect's packed path
// takes the array's own code ("Sketch" works on packed frames of every order as
// they come), or RGB24 for a BGR24 array when the routine leaves BGR24
// untouched (`handles_bgr24` false).
WorkFormat work_format(const Order& order, int negotiated, bool handles_bgr24, bool takes_rgb24);

// Whether packed codes `a` and `b` keep every byte in the same place (BGRA and
// BGR0: byte 3 is carried over either way), so a frame of one is one of the other.
bool same_bytes(int a, int b);

// A picture addressed through byte strides, as numpy keeps it:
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

// Copies `rows` rows of `width` pixels of `samples` samples of `sample_bytes`
// bytes each into rows `to_linesize` apart, the pixels packed. (The strides
// of `from` stay in bytes.)
void copy_pixels(const StridedPicture& from, int samples, int sample_bytes, std::uint8_t* to,
                 std::ptrdiff_t to_linesize, int width, int rows);

// Copies a 2-D array of `rows` x `columns` samples of `sample_bytes` bytes
// into rows `columns` samples apart.
void copy_plane(const StridedPicture& from, int sample_bytes, std::uint8_t* to, int columns, int rows);

}  // namespace bandfx::python
