// SPDX-License-Identifier: MIT
// "Sketch": the plain stage functions of a row, the reference of every faster
// one, and the table of them for a CPU level.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "effects/tone/sketch_rows.h"
#include "runtime/simd.h"

namespace bandfx::sketch {

template <Order kOrder>
void luma_row(std::uint8_t* out, const std::uint8_t* src, int width) {
  luma_row_of<Bytes8, kOrder>(out, src, width);
}
template void luma_row<Order::kRgb3>(std::uint8_t*, const std::uint8_t*, int);
template void luma_row<Order::kBgr3>(std::uint8_t*, const std::uint8_t*, int);
template void luma_row<Order::kRgb4>(std::uint8_t*, const std::uint8_t*, int);
template void luma_row<Order::kBgr4>(std::uint8_t*, const std::uint8_t*, int);

void line_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b, int width,
              int offset, int lo, int hi) {
  line_row_of<Bytes8>(out, a, c, b, width, offset, lo, hi);
}

void packed_line_pairs(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b,
                       int width, int luma_byte, int offset, int lo, int hi, int from, int to) {
  auto held = [lo, hi](int v) { return static_cast<std::uint8_t>(v < lo ? lo : (v > hi ? hi : v)); };
  const int last = width - 1;
  // Luma sample x at byte 2x of the rows counted from luma_byte.
  const std::uint8_t *ya = a + luma_byte, *yc = c + luma_byte, *yb = b + luma_byte;
  for (int x = from; x < to; ++x) {
    out[2 * x + 1 - luma_byte] = 128;
    if (x > last) continue;
    const int l = x > 0 ? x - 1 : x, r = x < last ? x + 1 : x;
    out[2 * x + luma_byte] = held(6 * yc[2 * x] - ya[2 * l] - ya[2 * r] - yb[2 * l] - yb[2 * r] + offset);
  }
}

void packed_line_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b,
                     int width, int pairs, int luma_byte, int offset, int lo, int hi) {
  packed_line_pairs(out, a, c, b, width, luma_byte, offset, lo, hi, 0, pairs);
}

namespace {

void build_table(std::uint8_t* table, double weight) {
  const BlendProducts products(weight);
  for (int m = 0; m < 256; ++m)
    for (int p = 0; p < 256; ++p) table[m * 256 + p] = products(m, p);
}

}  // namespace

template <int kBytes>
void blend_row(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* m, int width, const Blend& blend) {
  blend_pixels<Bytes8, kBytes>(out, in, m, width, *blend.products);
}
template void blend_row<3>(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, int, const Blend&);
template void blend_row<4>(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, int, const Blend&);

template <int kBytes>
void table_row(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* m, int width, const Blend& blend) {
  const std::uint8_t* t = blend.table;
  blend_pixels<Bytes8, kBytes>(out, in, m, width, [t](int mv, int p) { return t[mv * 256 + p]; });
}
template void table_row<3>(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, int, const Blend&);
template void table_row<4>(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, int, const Blend&);

// For a weight l in 0..1, entry (m, p) of the table is trunc(m + x) held to
// 0..255, x = l * d rounded (d = p - m). x lies between 0 and d, so m + x lies
// between m and p: no hold acts and truncation is the floor. Let f = floor(x);
// m + f is exact, and the rounded sum stays below m + f + 1 as long as x is
// more than half a unit of m + x (2^-45 below 512) short of f + 1. When every
// product keeps 2^-40 from it, entry (m, p) is m + f(d), and the form
// m + ((K d + c) >> S) matches it where f(d) * 2^S <= K d + c < (f(d) + 1) * 2^S:
// the offset ranges of the table's 65536 entries are those of the 511 differences.
bool find_linear_from_products(const BlendProducts& products, double weight, LinearBlend& form) {
  if (!(weight >= 0.0 && weight <= 1.0)) return false;
  std::int64_t floors[511];
  for (int i = 0; i < 511; ++i) {
    const double x = products.of[i];
    const double f = std::floor(x);
    if (!(x - f < 1.0 - 0x1p-40)) return false;
    floors[i] = static_cast<std::int64_t>(f);
  }
  const auto offset = [&floors](int k, int shift, int& c) {
    std::int64_t low = INT64_MIN, high = INT64_MAX;
    for (int d = -255; d <= 255; ++d) {
      const std::int64_t least = (floors[d + 255] << shift) - static_cast<std::int64_t>(k) * d;
      low = std::max(low, least);
      high = std::min(high, least + (std::int64_t{1} << shift) - 1);
    }
    if (low > high) return false;
    c = static_cast<int>(low + (high - low) / 2);
    return true;
  };
  return search_linear(weight, offset, form);
}

SketchRows sketch_rows(CpuLevel level) {
  SketchRows rows{
      {luma_row<Order::kRgb3>, luma_row<Order::kBgr3>, luma_row<Order::kRgb4>, luma_row<Order::kBgr4>},
      line_row,
      packed_line_row,
      {blend_row<3>, blend_row<4>},
      {nullptr, nullptr},
      {nullptr, nullptr},
      {nullptr, nullptr},
      build_table,
      nullptr,
  };
  return dispatch_table(level, rows, BANDFX_AVX2_INIT(sketch_init_avx2));
}

template <class D>
WordRowsOf<D> sketch_word_rows(CpuLevel level) {
  WordRowsOf<D> rows{
      {luma_row_of<D, Order::kRgb3>, luma_row_of<D, Order::kBgr3>, luma_row_of<D, Order::kRgb4>,
       luma_row_of<D, Order::kBgr4>},
      line_row_of<D>,
      {blend_words<D, 3>, blend_words<D, 4>},
  };
  return dispatch_table(level, rows, BANDFX_AVX2_INIT(sketch_words_init_avx2<D>));
}
template WordRowsOf<Words10> sketch_word_rows<Words10>(CpuLevel);
template WordRowsOf<Words12> sketch_word_rows<Words12>(CpuLevel);
template WordRowsOf<Words16> sketch_word_rows<Words16>(CpuLevel);

}  // namespace bandfx::sketch

namespace bandfx {
void build_sketch_blend_table(CpuLevel level, double weight, std::uint8_t* table) {
  sketch::sketch_rows(level).build_table(table, weight);
}
}  // namespace bandfx
