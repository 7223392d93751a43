// SPDX-License-Identifier: MIT
// The row loops of the packed 4:2:2 conversions (frame/repack.cpp): the plain
// ones, the reference, and the table of them for a CPU level, whose AVX2
// entries (repack_avx2.cpp) end every row on the plain ones.
#pragma once

#include <cstdint>

#include "runtime/cpu.h"

namespace bandfx::repack {

using Byte = std::uint8_t;

// Y0 U Y1 V (YUYV) or U Y0 V Y1 (UYVY) over `pairs` whole pixel pairs <->
// the three planes' rows; Y0, U, Y1, V are the bytes' places in a pair.
template <int Y0, int U, int Y1, int V>
void split_quads(const Byte* __restrict p, Byte* __restrict yy, Byte* __restrict uu, Byte* __restrict vv, int pairs) {
  for (int k = 0; k < pairs; ++k) {
    yy[2 * k] = p[4 * k + Y0];
    yy[2 * k + 1] = p[4 * k + Y1];
    uu[k] = p[4 * k + U];
    vv[k] = p[4 * k + V];
  }
}

template <int Y0, int U, int Y1, int V>
void join_quads(Byte* __restrict p, const Byte* __restrict yy, const Byte* __restrict uu, const Byte* __restrict vv,
                int pairs) {
  for (int k = 0; k < pairs; ++k) {
    p[4 * k + Y0] = yy[2 * k];
    p[4 * k + Y1] = yy[2 * k + 1];
    p[4 * k + U] = uu[k];
    p[4 * k + V] = vv[k];
  }
}

using SplitRow = void (*)(const Byte* p, Byte* yy, Byte* uu, Byte* vv, int pairs);
using JoinRow = void (*)(Byte* p, const Byte* yy, const Byte* uu, const Byte* vv, int pairs);

// Index 0 YUYV, 1 UYVY.
struct QuadRows {
  SplitRow split[2];
  JoinRow join[2];
};

QuadRows quad_rows(CpuLevel level);
void quad_init_avx2(QuadRows& rows);

}  // namespace bandfx::repack
