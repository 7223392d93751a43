// SPDX-License-Identifier: MIT
// "Sketch": its routine and descriptor (its block is the amount block), and the
// internals shared with the tests: the luma tables of the packed paths and
// their blend table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

#include "effects/descriptor.h"
#include "effects/tone/amount_block.h"
#include "runtime/cpu.h"

namespace bandfx {

void sketch_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
               bool whole_frame);

inline constexpr char kSketchName[] = "Sketch";
extern const EffectDescriptor kSketchEffect;

// Luma of a packed pixel: red[R] + green[G] + blue[B], an integer in 0..254.
// The BT.601 weights 0.299, 0.587 and 0.114 scaled by 1024 and rounded give
// 306, 601 and 117 (summing to 1024); each product is floored on its own, so
// white gives 76 + 149 + 29 = 254.
struct LumaTables {
  std::array<std::int32_t, 256> red, green, blue;
};

constexpr LumaTables make_luma_tables() {
  LumaTables t{};
  for (int i = 0; i < 256; ++i) {
    t.red[i] = (i * 306) >> 10;
    t.green[i] = (i * 601) >> 10;
    t.blue[i] = (i * 117) >> 10;
  }
  return t;
}

// Constant data: in place from load, never written, so frame calls on any
// thread read them without a guard, negotiated or not.
inline constexpr LumaTables kLumaTables = make_luma_tables();

// The brightness offsets for amount s, once per call: trunc(400s - 200) for
// planar frames (-200 at strength 0, 0 at 5000, +200 at 10000) and
// trunc(400(1 - s) - 200) for packed ones (+200, 0, -200). Held to +-2000,
// beyond which every line value clamps alike; NaN gives -2000.
int sketch_planar_offset(double s);
int sketch_packed_offset(double s);

// The fast paths blend by an integer form of the weight where its products
// show one; otherwise a packed band of more than kSketchTablePixels pixels
// blends through a table built once per call (smaller bands would spend more
// on it than it saves): entry m * 256 + p is the blend of line value m with
// colour byte p. build_sketch_blend_table fills it with the operations of `level`
// (kScalar: the plain blend); every level gives the same bytes.
inline constexpr std::size_t kSketchTablePixels = 32768;
inline constexpr std::size_t kSketchBlendTableBytes = 256 * 256;
void build_sketch_blend_table(CpuLevel level, double weight, std::uint8_t* table);

}  // namespace bandfx
