// SPDX-License-Identifier: MIT
// "Sketch" internals: the three stages of a row and the table of their
// functions that sketch_rows fills for a CPU level.
//   luma   packed pixels -> one luma byte each (the tables of sketch.h)
//   lines  three luma (or planar luma) rows -> line values held to a range
//   blend  line values and colour bytes -> the packed output
// The plain functions are the reference; the AVX2 ones (sketch_avx2.cpp)
// finish every row's leftover pixels with them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/tone/clamp.h"
#include "effects/tone/sketch.h"
#include "frame/sample_depth.h"
#include "runtime/cpu.h"

namespace bandfx::sketch {

// The line value at column x of the row triple; l and r are the left and right columns.
inline int line_value(const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b, int x, int l, int r,
                      int offset) {
  return 6 * c[x] - a[l] - a[r] - b[l] - b[r] + offset;
}

// The same over samples of D (the planar luma of words read held to the
// depth; a packed frame's luma row is already in range).
template <class D>
inline int line_value_of(const typename D::Sample* a, const typename D::Sample* c, const typename D::Sample* b, int x,
                         int l, int r, int offset) {
  return 6 * D::read(c[x]) - D::read(a[l]) - D::read(a[r]) - D::read(b[l]) - D::read(b[r]) + offset;
}

// Line values of a row of samples of D, held to lo..hi.
template <class D>
void line_row_of(typename D::Sample* out, const typename D::Sample* a, const typename D::Sample* c,
                 const typename D::Sample* b, int width, int offset, int lo, int hi) {
  using S = typename D::Sample;
  auto held = [lo, hi](int v) { return static_cast<S>(v < lo ? lo : (v > hi ? hi : v)); };
  const int last = width - 1;
  out[0] = held(line_value_of<D>(a, c, b, 0, 0, last > 0 ? 1 : 0, offset));
  for (int x = 1; x < last; ++x) out[x] = held(line_value_of<D>(a, c, b, x, x - 1, x + 1, offset));
  if (last > 0) out[last] = held(line_value_of<D>(a, c, b, last, last - 1, last, offset));
}

// The byte orders of the packed formats, each with its own luma row: where red
// and blue sit (green is byte 1; byte 3 of the 4-byte formats is copied).
enum class Order : int { kRgb3, kBgr3, kRgb4, kBgr4 };
inline constexpr int kOrders = 4;

// l * d for every difference d = p - m in -255..255: the products of the
// blend, computed once per call and looked up per byte.
struct BlendProducts {
  double of[511];
  explicit BlendProducts(double weight) {
    for (int d = -255; d <= 255; ++d) of[d + 255] = weight * d;
  }
  // out = trunc(m + l * (p - m)) held to 0..255 (a NaN from a hostile weight gives 0).
  std::uint8_t operator()(int m, int p) const {
    return static_cast<std::uint8_t>(clamp_trunc<0, 255>(static_cast<double>(m) + of[p - m + 255]));
  }
};

// An integer form of the blend for weights l in 0..1:
//     out = (K * p + J * m + c) >> S (a floor), J = 2^S - K,
// with K near l * 2^S. Each entry t of the call's blend table asks
// t * 2^S <= K * p + J * m + c < (t + 1) * 2^S, a range of offsets c; when
// the ranges of all 65536 entries meet, any c in them gives every entry, so the
// form never changes a byte. S is 22 (all sums below 2^31 in magnitude), or
// kShortShift where a K of that precision already reproduces the table (the
// weight 0.5 among them), whose sums then fit 16-bit lanes.
inline constexpr int kLinearShift = 22;
inline constexpr int kShortShift = 7;
struct LinearBlend {
  int k = 0, j = 0, c = 0;
  int shift = kLinearShift;
};

// The search for an integer form of weight l, shared by the ways of testing
// one: the short shift first (K in 1..127, c in 0..127, for the 16-bit rows),
// then kLinearShift, each with K near l * 2^S. `offset(k, shift, c)` sets c to
// the middle of the offsets that give every entry, or returns false when none
// does. K = 2^S itself is never taken: for S = 22 it leaves the weight 1 to
// 2^22 - 1, so that K >> 7 fits in 16 bits.
template <class Offset>
bool search_linear(double weight, Offset offset, LinearBlend& form) {
  if (!(weight >= 0.0 && weight <= 1.0)) return false;
  for (int shift : {kShortShift, kLinearShift}) {
    const int one = 1 << shift;
    const int below = static_cast<int>(weight * one);
    for (int k : {below, below + 1, below - 1, below + 2}) {
      if (k < 0 || k >= one) continue;
      int c = 0;
      if (!offset(k, shift, c)) continue;
      if (shift == kShortShift && (k < 1 || c < 0 || c > 127)) continue;
      form = {k, one - k, c, shift};
      return true;
    }
  }
  return false;
}

// An integer form found from the 511 products alone, with no table: true when
// one gives every entry of the call's table (see sketch_rows.cpp).
bool find_linear_from_products(const BlendProducts& products, double weight, LinearBlend& form);

// The blend of a call: its weight l and products, and on the fast levels the
// blend table (entry m * 256 + p) and the integer form when one was found.
struct Blend {
  double weight;
  const BlendProducts* products;
  const std::uint8_t* table;
  LinearBlend form;
};

using LumaRow = void (*)(std::uint8_t* out, const std::uint8_t* src, int width);
// A row of packed 4:2:2 (YUYV, UYVY) as the planar path renders its planes:
// pixel pair x (bytes 2x and 2x + 1) holds luma sample x at byte 2x +
// luma_byte and a chroma sample at the other; luma x < width gets its line
// value held to lo..hi, every chroma byte of the row's `pairs` pairs the
// neutral 128 (an odd width's last luma byte, which has no pixel, is left).
using PackedLineRow = void (*)(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c,
                               const std::uint8_t* b, int width, int pairs, int luma_byte, int offset, int lo,
                               int hi);
// Line values of a row, held to lo..hi.
using LineRow = void (*)(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b,
                         int width, int offset, int lo, int hi);
// `width` pixels of out from the pixels of in and their line values m.
// m may be read up to kLinePadding bytes past its width.
using BlendRow = void (*)(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* m, int width,
                          const Blend& blend);
inline constexpr std::size_t kLinePadding = 32;

struct SketchRows {
  LumaRow luma[kOrders];
  LineRow lines;
  PackedLineRow packed_lines;
  BlendRow blend[2];         // 3- and 4-byte pixels: m + l * (p - m) as the products give it
  BlendRow blend_table[2];   // through the blend table; null: the level has none
  BlendRow blend_linear[2];  // by the integer form; null: the level has none
  BlendRow blend_short[2];   // by the integer form of shift kShortShift
  void (*build_table)(std::uint8_t* table, double weight);
  // Whether an integer form gives every entry of the table; null: none tried.
  bool (*find_linear)(double weight, const std::uint8_t* table, LinearBlend& form);
};

// The luma of `width` packed pixels of samples of D in the order kOrder: the
// tables' entries, (v * 306) >> 10 and so on, at any depth (words held first).
template <class D, Order kOrder>
void luma_row_of(typename D::Sample* out, const typename D::Sample* src, int width) {
  constexpr int kSamples = kOrder == Order::kRgb3 || kOrder == Order::kBgr3 ? 3 : 4;
  constexpr bool kBlueFirst = kOrder == Order::kBgr3 || kOrder == Order::kBgr4;
  constexpr int kRed = kBlueFirst ? 2 : 0, kBlue = kBlueFirst ? 0 : 2;
  const LumaTables& t = kLumaTables;
  for (int x = 0; x < width; ++x) {
    const typename D::Sample* px = src + static_cast<std::ptrdiff_t>(x) * kSamples;
    if constexpr (D::kDeep) {
      out[x] = static_cast<typename D::Sample>(((D::read(px[kRed]) * 306) >> 10) + ((D::read(px[1]) * 601) >> 10) +
                                               ((D::read(px[kBlue]) * 117) >> 10));
    } else {
      out[x] = static_cast<std::uint8_t>(t.red[px[kRed]] + t.green[px[1]] + t.blue[px[kBlue]]);
    }
  }
}

// `width` pixels of out from the pixels of in (samples of D, read held to the
// depth) and their line values m, each colour sample through of(m, p);
// sample 3 of 4-sample pixels copied.
template <class D, int kSamples, class Of>
inline void blend_pixels(typename D::Sample* out, const typename D::Sample* in, const typename D::Sample* m, int width,
                         const Of& of) {
  using S = typename D::Sample;
  for (int x = 0; x < width; ++x, out += kSamples, in += kSamples) {
    out[0] = of(m[x], D::read(in[0]));
    out[1] = of(m[x], D::read(in[1]));
    out[2] = of(m[x], D::read(in[2]));
    if constexpr (kSamples == 4) out[3] = static_cast<S>(D::read(in[3]));
  }
}

// The blend of words: out = trunc(m + l * (p - m)) held to 0 .. max, the
// product formed as the byte path's products are (l times the difference).
template <class D, int kSamples>
void blend_words(typename D::Sample* out, const typename D::Sample* in, const typename D::Sample* m, int width,
                 double weight) {
  blend_pixels<D, kSamples>(out, in, m, width, [weight](int mv, int p) {
    return static_cast<typename D::Sample>(clamp_trunc<0, D::kMax>(static_cast<double>(mv) + weight * (p - mv)));
  });
}

// The stage functions of words of depth D: the plain ones are the templates
// above; a processor's init (sketch_words_init_avx2, sketch_words_avx2.cpp)
// overrides the entries it has faster versions of.
template <class D>
struct WordRowsOf {
  using S = typename D::Sample;
  void (*luma[kOrders])(S* out, const S* src, int width);
  void (*lines)(S* out, const S* a, const S* c, const S* b, int width, int offset, int lo, int hi);
  void (*blend[2])(S* out, const S* in, const S* m, int width, double weight);  // 3- and 4-sample pixels
};

template <class D>
WordRowsOf<D> sketch_word_rows(CpuLevel level);
template <class D>
void sketch_words_init_avx2(WordRowsOf<D>& rows);

// The plain functions.
template <Order kOrder>
void luma_row(std::uint8_t* out, const std::uint8_t* src, int width);
void line_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b, int width,
              int offset, int lo, int hi);
void packed_line_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b,
                     int width, int pairs, int luma_byte, int offset, int lo, int hi);
// Pairs [from, to) of packed_line_row.
void packed_line_pairs(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b,
                       int width, int luma_byte, int offset, int lo, int hi, int from, int to);
template <int kBytes>
void blend_row(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* m, int width, const Blend& blend);
template <int kBytes>
void table_row(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* m, int width, const Blend& blend);

SketchRows sketch_rows(CpuLevel level);
void sketch_init_avx2(SketchRows& rows);

}  // namespace bandfx::sketch
