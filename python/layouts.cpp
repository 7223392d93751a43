// SPDX-License-Identifier: MIT
#include "python/layouts.h"

#include <array>
#include <climits>
#include <cstring>
#include <numeric>

#include "frame/pixel_format.h"

namespace bandfx::python {
namespace {

// The module's own spellings of the packed layouts it named before it took
// every layout, and of the word layouts (FFmpeg's names less "le": they are
// all little-endian); every other order is the layout's own name.
const char* module_name(const Layout& layout) {
  switch (layout.code) {
    case kRGB24: return "rgb";
    case kBGR24: return "bgr";
    case kRGB0: return "rgbx";
    case kBGR0: return "bgrx";
    case kYUV420P10: return "yuv420p10";
    case kYUV420P12: return "yuv420p12";
    case kYUV420P16: return "yuv420p16";
    case kYUVA420P10: return "yuva420p10";
    case kYUVA420P16: return "yuva420p16";
    case kYUV422P10: return "yuv422p10";
    case kYUV422P12: return "yuv422p12";
    case kYUV422P16: return "yuv422p16";
    case kYUVA422P10: return "yuva422p10";
    case kYUVA422P12: return "yuva422p12";
    case kYUVA422P16: return "yuva422p16";
    case kYUV444P10: return "yuv444p10";
    case kYUV444P12: return "yuv444p12";
    case kYUV444P16: return "yuv444p16";
    case kYUVA444P10: return "yuva444p10";
    case kYUVA444P12: return "yuva444p12";
    case kYUVA444P16: return "yuva444p16";
    case kGRAY10: return "gray10";
    case kGRAY16: return "gray16";
    case kP010: return "p010";
    case kP016: return "p016";
    case kRGB48:
    case kRGB48D10:
    case kRGB48D12: return "rgb48";
    case kBGR48: return "bgr48";
    case kRGBA64: return "rgba64";
    case kBGRA64: return "bgra64";
    case kGBRP10: return "gbrp10";
    case kGBRP12: return "gbrp12";
    case kGBRP16: return "gbrp16";
    default: return layout.name;
  }
}

Order order_of(const Layout& l) {
  const bool packed = l.family == Family::kPacked3 || l.family == Family::kPacked4;
  Order o{module_name(l), l.code, ArrayForm::kStacked, 0, false, l.depth};
  if (l.repack == Repack::kPlanarRGB) {
    // PyAV's array of planar RGB is H x W x 3 in R, G, B order: the packed
    // words of the work layout, which the effects take as the array lies.
    o.code = l.work;
    o.form = ArrayForm::kPacked;
    o.channels = 3;
  } else if (packed) {
    o.form = ArrayForm::kPacked;
    o.channels = l.packed_bytes / l.sample_bytes;
    o.negotiated = is_interface_code(l.code);
  } else if (l.repack == Repack::kYUYV || l.repack == Repack::kUYVY) {
    o.form = ArrayForm::kPacked;  // two bytes a pixel: luma, then U or V in turn
    o.channels = 2;
  } else if (l.chroma && l.shift_x == 0 && l.shift_y == 0 && l.repack == Repack::kNone) {
    o.form = ArrayForm::kPlanesFirst;
    o.channels = l.planes;
  }
  return o;
}

struct OrderTable {
  std::array<Order, kEveryLayoutCount> list{};
  OrderTable() {
    std::size_t n = 0;
    for (const bool negotiated : {true, false})
      for (int i = 0; i < kLayoutCount; ++i) {
        const Order o = order_of(all_layouts()[i]);
        if (o.negotiated == negotiated) list[n++] = o;
      }
    for (int i = 0; i < kDeepLayoutCount; ++i) list[n++] = order_of(deep_layouts()[i]);
  }
};

const OrderTable& order_table() {
  static const OrderTable table;
  return table;
}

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
    // work_code relies on the 0 to recognise a planar answer. convert_packed does not test for it,
    // so both of its codes must be packed ones.
    default: return {0, 0, 0, 0};
  }
}

}  // namespace

std::span<const Order> orders() { return order_table().list; }

const Order* find_order(std::string_view name) {
  for (const Order& o : orders())
    if (name == o.name) return &o;
  return nullptr;
}

const Order* default_order(int channels, bool words) {
  const int rgb = words ? kRGB48 : kRGB24, rgba = words ? kRGBA64 : kRGBA;
  for (const Order& o : orders())
    if (o.form == ArrayForm::kPacked && o.channels == channels && (o.code == rgb || o.code == rgba)) return &o;
  return nullptr;
}

int sample_bytes(const Order& order) { return layout_of(order.code).sample_bytes; }

const Order* order_at_depth(const Order& order, int depth) {
  if (order.depth == depth) return &order;
  for (const Order& o : orders())
    if (o.depth == depth && std::string_view(o.name) == order.name) return &o;
  std::string base = order.name;
  const std::string digits = std::to_string(order.depth);
  if (order.depth != 8) {
    if (!base.ends_with(digits)) return nullptr;
    base.resize(base.size() - digits.size());
  }
  const Order* o = find_order(depth == 8 ? base : base + std::to_string(depth));
  return o != nullptr && o->depth == depth ? o : nullptr;
}

const Order* word_order_spelled(std::string_view name, bool& big_endian) {
  big_endian = name.ends_with("be");
  if (!big_endian && !name.ends_with("le")) return nullptr;
  const Order* o = find_order(name.substr(0, name.size() - 2));
  return o != nullptr && o->depth != 8 ? o : nullptr;
}

int width_step(const Order& order) { return 1 << layout_of(order.code).shift_x; }
int height_step(const Order& order) { return 1 << layout_of(order.code).shift_y; }

namespace {

// Bytes of all planes of a width x height frame.
long long frame_bytes(int code, int width, int height) {
  long long total = 0;
  for (int p = 0; p < plane_count(code); ++p) {
    const PlaneExtent e = plane_extent(code, p, width, height);
    total += e.row_bytes() * e.rows;
  }
  return total;
}

// Samples of all planes of a width x height frame (a word sample is one).
long long frame_samples(int code, int width, int height) {
  return frame_bytes(code, width, height) / layout_of(code).sample_bytes;
}

// A kStacked layout's samples per pixel as a fraction n / 4 (from a 2 x 2
// frame): 4 for grey, 6 for 4:2:0, 8 for 4:2:2, 10 and 12 with alpha.
long long quarter_samples(int code) { return frame_samples(code, 2, 2); }

}  // namespace

ArrayShape array_shape(const Order& order, int width, int height) {
  switch (order.form) {
    case ArrayForm::kPacked: return {3, {height, width, order.channels}};
    case ArrayForm::kPlanesFirst: return {3, {order.channels, height, width}};
    case ArrayForm::kStacked: break;
  }
  return {2, {frame_samples(order.code, width, height) / width, width, 0}};
}

long long stacked_height(const Order& order, long long rows, long long width) {
  const long long quarter = quarter_samples(order.code);
  if (rows <= 0 || width <= 0 || rows > INT_MAX || width > INT_MAX || (rows * 4) % quarter != 0) return -1;
  const long long height = rows * 4 / quarter;
  if (height > INT_MAX || width % width_step(order) != 0 || height % height_step(order) != 0) return -1;
  // The planes fill the rows exactly (a 4:2:2 frame of odd height ends a
  // chroma plane mid-row, which the rows still hold whole).
  return frame_samples(order.code, static_cast<int>(width), static_cast<int>(height)) == rows * width ? height : -1;
}

namespace {

// "(H * 3 / 2)", "(H * 2)", "H": the rows of a kStacked array.
std::string stacked_rows_text(const Order& order) {
  const long long quarter = quarter_samples(order.code);
  const long long g = std::gcd(quarter, 4LL), num = quarter / g, den = 4 / g;
  if (num == 1 && den == 1) return "H";
  return "(H * " + std::to_string(num) + (den == 1 ? "" : " / " + std::to_string(den)) + ")";
}

std::string size_rule(const Order& order) {
  const bool w = width_step(order) > 1, h = height_step(order) > 1;
  return h && w ? ", H and W even" : w ? ", W even" : h ? ", H even" : "";
}

}  // namespace

std::string shape_short(const Order& order) {
  switch (order.form) {
    case ArrayForm::kPacked: return "H x W x " + std::to_string(order.channels);
    case ArrayForm::kPlanesFirst: return std::to_string(order.channels) + " x H x W";
    case ArrayForm::kStacked: break;
  }
  return stacked_rows_text(order) + " x W";
}

std::string shape_words(const Order& order) {
  if (order.form == ArrayForm::kStacked)
    return "a 2-D array of " + shape_short(order) + (order.depth == 8 ? " bytes" : " words") + size_rule(order);
  return (order.form == ArrayForm::kPacked ? "an " : "a ") + shape_short(order) + " array" + size_rule(order);
}

bool same_bytes(int a, int b) {
  const ByteRoles x = roles_of(a), y = roles_of(b);
  return x.bytes != 0 && x.bytes == y.bytes && x.red == y.red;
}

WorkFormat work_format(const Order& order, int negotiated, bool handles_bgr24, bool takes_rgb24) {
  const bool array_packed = order.form == ArrayForm::kPacked;
  if (array_packed && takes_rgb24) {
    const int code = order.channels == 3 ? kRGB24 : kBGRA;
    return {code, code};
  }
  const bool answer_packed = roles_of(negotiated).bytes != 0;
  if (!array_packed || answer_packed) return {negotiated, order.code};
  return {order.code == kBGR24 && !handles_bgr24 ? kRGB24 : order.code, order.code};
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

// Turns the run-time `swap` into a template argument once per call, keeping the test out of the
// pixel loop.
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
  // For RGB24 into BGRA this gives take = {2, 1, 0, -1}, so the source bytes 10, 20, 30 come out
  // as 30, 20, 10, 255.
  ByteMap take{};
  take[out.red] = in.red;
  take[out.green] = in.green;
  take[out.blue] = in.blue;
  if (out.bytes == 4) take[3] = in.bytes == 4 ? 3 : -1;
  const bool packed = from.pixel == in.bytes && from.sample == 1;
  if (packed && from_code == to_code) {
    // Just the pixels are copied, so any padding between rows is left alone on both sides.
    const std::size_t row_bytes = static_cast<std::size_t>(width) * out.bytes;
    for (int y = 0; y < height; ++y) std::memcpy(to + y * to_linesize, from.data + y * from.row, row_bytes);
    return;
  }
  if (packed) {
    // Green is byte 1 in every packed code, so a differing red position means that red and blue
    // trade places.
    const bool swap = in.red != out.red;
    if (in.bytes == 3 && out.bytes == 4) return convert_rows<3, 4>(swap, from, to, to_linesize, width, height);
    if (in.bytes == 4 && out.bytes == 4) return convert_rows<4, 4>(swap, from, to, to_linesize, width, height);
    if (in.bytes == 4 && out.bytes == 3) return convert_rows<4, 3>(swap, from, to, to_linesize, width, height);
    if (in.bytes == 3 && out.bytes == 3) return convert_rows<3, 3>(swap, from, to, to_linesize, width, height);
  }
  // Reached when the source pixels are spread out or reversed. A view with its channels flipped
  // has sample -1, and take[k] * from.sample then steps backwards from the pixel's first channel.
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

void copy_pixels(const StridedPicture& from, int samples, int sample_bytes, std::uint8_t* to,
                 std::ptrdiff_t to_linesize, int width, int rows) {
  const int bytes = samples * sample_bytes;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * bytes;
  const bool packed = from.pixel == bytes && (from.sample == sample_bytes || samples == 1);
  if (packed && from.row == to_linesize && static_cast<std::size_t>(to_linesize) == row_bytes) {
    std::memcpy(to, from.data, row_bytes * static_cast<std::size_t>(rows));  // rows back to back on both sides
    return;
  }
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* s = from.data + y * from.row;
    std::uint8_t* d = to + y * to_linesize;
    if (packed) {
      std::memcpy(d, s, row_bytes);
      continue;
    }
    if (sample_bytes == 1) {
      for (int x = 0; x < width; ++x, s += from.pixel)
        for (int k = 0; k < samples; ++k) *d++ = s[k * from.sample];
      continue;
    }
    for (int x = 0; x < width; ++x, s += from.pixel)
      for (int k = 0; k < samples; ++k, d += sample_bytes) std::memcpy(d, s + k * from.sample, sample_bytes);
  }
}

void copy_plane(const StridedPicture& from, int sample_bytes, std::uint8_t* to, int columns, int rows) {
  copy_pixels(from, 1, sample_bytes, to, static_cast<std::ptrdiff_t>(columns) * sample_bytes, columns, rows);
}

}  // namespace bandfx::python
