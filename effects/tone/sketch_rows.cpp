// SPDX-License-Identifier: MIT
// "Sketch": the plain stage functions of a row, the reference of every faster
// one, and the table of them for a CPU level.
#include <cstddef>
#include <cstdint>

#include "effects/tone/sketch_rows.h"
#include "frame/simd.h"

namespace bandfx::sketch {

template <Order kOrder>
void luma_row(std::uint8_t* out, const std::uint8_t* src, int width) {
  constexpr int kBytes = kOrder == Order::kRgb3 || kOrder == Order::kBgr3 ? 3 : 4;
  constexpr bool kBlueFirst = kOrder == Order::kBgr3 || kOrder == Order::kBgr4;
  constexpr int kRed = kBlueFirst ? 2 : 0, kBlue = kBlueFirst ? 0 : 2;
  const LumaTables& t = kLumaTables;
  for (int x = 0; x < width; ++x) {
    const std::uint8_t* px = src + static_cast<std::ptrdiff_t>(x) * kBytes;
    out[x] = static_cast<std::uint8_t>(t.red[px[kRed]] + t.green[px[1]] + t.blue[px[kBlue]]);
  }
}
template void luma_row<Order::kRgb3>(std::uint8_t*, const std::uint8_t*, int);
template void luma_row<Order::kBgr3>(std::uint8_t*, const std::uint8_t*, int);
template void luma_row<Order::kRgb4>(std::uint8_t*, const std::uint8_t*, int);
template void luma_row<Order::kBgr4>(std::uint8_t*, const std::uint8_t*, int);

void line_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b, int width,
              int offset, int lo, int hi) {
  auto held = [lo, hi](int v) { return static_cast<std::uint8_t>(v < lo ? lo : (v > hi ? hi : v)); };
  const int last = width - 1;
  out[0] = held(line_value(a, c, b, 0, 0, last > 0 ? 1 : 0, offset));
  for (int x = 1; x < last; ++x) out[x] = held(line_value(a, c, b, x, x - 1, x + 1, offset));
  if (last > 0) out[last] = held(line_value(a, c, b, last, last - 1, last, offset));
}

namespace {

template <int kBytes, class Of>
inline void blend_pixels(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* m, int width, const Of& of) {
  for (int x = 0; x < width; ++x, out += kBytes, in += kBytes) {
    out[0] = of(m[x], in[0]);
    out[1] = of(m[x], in[1]);
    out[2] = of(m[x], in[2]);
    if constexpr (kBytes == 4) out[3] = in[3];
  }
}

void build_table(std::uint8_t* table, double weight) {
  const BlendProducts products(weight);
  for (int m = 0; m < 256; ++m)
    for (int p = 0; p < 256; ++p) table[m * 256 + p] = products(m, p);
}

}  // namespace

template <int kBytes>
void blend_row(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* m, int width, const Blend& blend) {
  blend_pixels<kBytes>(out, in, m, width, *blend.products);
}
template void blend_row<3>(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, int, const Blend&);
template void blend_row<4>(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, int, const Blend&);

template <int kBytes>
void table_row(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* m, int width, const Blend& blend) {
  const std::uint8_t* t = blend.table;
  blend_pixels<kBytes>(out, in, m, width, [t](int mv, int p) { return t[mv * 256 + p]; });
}
template void table_row<3>(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, int, const Blend&);
template void table_row<4>(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, int, const Blend&);

SketchRows sketch_rows(CpuLevel level) {
  SketchRows rows{
      {luma_row<Order::kRgb3>, luma_row<Order::kBgr3>, luma_row<Order::kRgb4>, luma_row<Order::kBgr4>},
      line_row,
      {blend_row<3>, blend_row<4>},
      {nullptr, nullptr},
      {nullptr, nullptr},
      {nullptr, nullptr},
      build_table,
      nullptr,
  };
#if BANDFX_X86
  if (level >= CpuLevel::kAvx2) sketch_init_avx2(rows);
#else
  (void)level;
#endif
  return rows;
}

}  // namespace bandfx::sketch

namespace bandfx {
void build_sketch_blend_table(CpuLevel level, double weight, std::uint8_t* table) {
  sketch::sketch_rows(level).build_table(table, weight);
}
}  // namespace bandfx
