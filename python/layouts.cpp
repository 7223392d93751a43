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

int work_code(const Order& order, int negotiated) {
  const bool array_packed = order.channels != 0;
  const bool answer_packed = roles_of(negotiated).bytes != 0;
  return array_packed && !answer_packed ? order.code : negotiated;
}

void convert_packed(const StridedPicture& from, int from_code, std::uint8_t* to, std::ptrdiff_t to_linesize,
                    int to_code, int width, int height) {
  const ByteRoles in = roles_of(from_code), out = roles_of(to_code);
  // For each destination byte, the source byte it takes, or -1 for the filler.
  std::array<int, 4> take{};
  take[out.red] = in.red;
  take[out.green] = in.green;
  take[out.blue] = in.blue;
  if (out.bytes == 4) take[3] = in.bytes == 4 ? 3 : -1;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * out.bytes;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* s = from.data + y * from.row;
    std::uint8_t* d = to + y * to_linesize;
    if (from_code == to_code && from.pixel == out.bytes && from.sample == 1) {
      std::memcpy(d, s, row_bytes);
      continue;
    }
    for (int x = 0; x < width; ++x, s += from.pixel, d += out.bytes)
      for (int k = 0; k < out.bytes; ++k) d[k] = take[k] < 0 ? 255 : s[take[k] * from.sample];
  }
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
