// SPDX-License-Identifier: MIT
#include "python/layouts.h"

#include <array>
#include <cstring>

#include "frame/pixel_format.h"

namespace bandfx::python {
namespace {

constexpr std::array<Order, 7> kOrders{{
    {"rgb", kRGB24, 3},
    {"bgr", kBGR24, 3},
    {"rgba", kRGBA, 4},
    {"bgra", kBGRA, 4},
    {"rgbx", kRGB0, 4},
    {"bgrx", kBGR0, 4},
    {"yuv420p", kYUV420P, 0},
}};

// Where a packed code keeps its red, green and blue bytes; byte 3 is alpha or
// filler in every 4-byte code.
struct ByteRoles {
  int bytes;
  int red, green, blue;
};

constexpr ByteRoles roles_of(int code) {
  switch (code) {
    case kRGB24: return {3, 0, 1, 2};
    case kBGR24: return {3, 2, 1, 0};
    case kRGBA:
    case kRGB0: return {4, 0, 1, 2};
    case kBGRA:
    case kBGR0: return {4, 2, 1, 0};
    default: return {0, 0, 0, 0};
  }
}

}  // namespace

std::span<const Order> orders() { return kOrders; }

const Order* find_order(std::string_view name) {
  for (const Order& o : kOrders)
    if (name == o.name) return &o;
  return nullptr;
}

const Order* default_order(int channels) {
  for (const Order& o : kOrders)
    if (o.channels == channels) return &o;
  return nullptr;
}

bool same_bytes(int a, int b) {
  const ByteRoles x = roles_of(a), y = roles_of(b);
  return x.bytes != 0 && x.bytes == y.bytes && x.red == y.red;
}

int work_code(const Order& order, int negotiated, bool handles_bgr24) {
  const bool array_packed = order.channels != 0;
  const bool answer_packed = roles_of(negotiated).bytes != 0;
  if (!array_packed || answer_packed) return negotiated;
  return order.code == kBGR24 && !handles_bgr24 ? kRGB24 : order.code;
}

namespace {

// Destination byte k takes source byte take[k], or 255 where take[k] < 0.
using ByteMap = std::array<int, 4>;

// One packed pixel into another order. Its bytes are all read before any is
// written, so `d` may lie over `s` (the conversion in place).
template <int kIn, int kOut, bool kSwap>
void convert_pixel(const std::uint8_t* s, std::uint8_t* d) {
  std::uint8_t p[kIn], q[kOut];
  std::memcpy(p, s, kIn);
  q[0] = p[kSwap ? 2 : 0];
  q[1] = p[1];
  q[2] = p[kSwap ? 0 : 2];
  if constexpr (kOut == 4) q[3] = kIn == 4 ? p[3] : 255;
  std::memcpy(d, q, kOut);
}

// Rows whose source pixels are packed, with the byte counts and whether red
// and blue change places known to the compiler, so the copy vectorises.
template <int kIn, int kOut, bool kSwap>
void convert_rows(const StridedPicture& from, std::uint8_t* to, std::ptrdiff_t to_linesize, int width, int height) {
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* s = from.data + y * from.row;
    std::uint8_t* d = to + y * to_linesize;
    for (int x = 0; x < width; ++x, s += kIn, d += kOut) convert_pixel<kIn, kOut, kSwap>(s, d);
  }
}

template <int kIn, int kOut>
void convert_rows(bool swap, const StridedPicture& from, std::uint8_t* to, std::ptrdiff_t to_linesize, int width,
                  int height) {
  if (swap) convert_rows<kIn, kOut, true>(from, to, to_linesize, width, height);
  else convert_rows<kIn, kOut, false>(from, to, to_linesize, width, height);
}

}  // namespace

void convert_packed(const StridedPicture& from, int from_code, std::uint8_t* to, std::ptrdiff_t to_linesize,
                    int to_code, int width, int height) {
  const ByteRoles in = roles_of(from_code), out = roles_of(to_code);
  ByteMap take{};
  take[out.red] = in.red;
  take[out.green] = in.green;
  take[out.blue] = in.blue;
  if (out.bytes == 4) take[3] = in.bytes == 4 ? 3 : -1;
  const bool packed = from.pixel == in.bytes && from.sample == 1;
  if (packed && from_code == to_code) {
    const std::size_t row_bytes = static_cast<std::size_t>(width) * out.bytes;
    for (int y = 0; y < height; ++y) std::memcpy(to + y * to_linesize, from.data + y * from.row, row_bytes);
    return;
  }
  if (packed) {
    const bool swap = in.red != out.red;
    if (in.bytes == 3 && out.bytes == 4) return convert_rows<3, 4>(swap, from, to, to_linesize, width, height);
    if (in.bytes == 4 && out.bytes == 4) return convert_rows<4, 4>(swap, from, to, to_linesize, width, height);
    if (in.bytes == 4 && out.bytes == 3) return convert_rows<4, 3>(swap, from, to, to_linesize, width, height);
    if (in.bytes == 3 && out.bytes == 3) return convert_rows<3, 3>(swap, from, to, to_linesize, width, height);
  }
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* s = from.data + y * from.row;
    std::uint8_t* d = to + y * to_linesize;
    for (int x = 0; x < width; ++x, s += from.pixel, d += out.bytes)
      for (int k = 0; k < out.bytes; ++k) d[k] = take[k] < 0 ? 255 : s[take[k] * from.sample];
  }
}

void convert_packed_in_place(std::uint8_t* data, int from_code, int to_code, std::ptrdiff_t linesize, int width,
                             int height) {
  const ByteRoles in = roles_of(from_code), out = roles_of(to_code);
  if (in.red == out.red) return;  // byte 3 is carried over: the bytes are the order's already
  // convert_pixel reads a pixel whole before writing it, so the rows may be
  // their own destination.
  const StridedPicture rows{data, linesize, in.bytes, 1};
  if (in.bytes == 4) convert_rows<4, 4, true>(rows, data, linesize, width, height);
  else convert_rows<3, 3, true>(rows, data, linesize, width, height);
}

void copy_plane(const StridedPicture& from, std::uint8_t* to, int columns, int rows) {
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* s = from.data + y * from.row;
    std::uint8_t* d = to + static_cast<std::ptrdiff_t>(y) * columns;
    if (from.pixel == 1) {
      std::memcpy(d, s, static_cast<std::size_t>(columns));
      continue;
    }
    for (int x = 0; x < columns; ++x) d[x] = s[x * from.pixel];
  }
}

}  // namespace bandfx::python
