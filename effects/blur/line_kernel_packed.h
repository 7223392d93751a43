// SPDX-License-Identifier: MIT
// The line kernel over packed 4:2:2 rows (YUYV422, UYVY422), read and written
// where their samples lie: Y every 2 bytes, U and V every 4. Each sample is
// the sum the planar 4:2:2 path gives it (luma by the luma plane's taps and
// line, U and V by the chroma plane's), so the bytes are that path's repacked,
// without a conversion to the planes and back.
//
// The row is walked in chunks of kPairs pixel pairs: the luma columns' tap
// table (2 bytes a column) and the chroma columns' (4 bytes a column) come
// from the geometry as the planar path's do; a vector path cuts the chunk into
// blocks of 32 output bytes (8 pairs) whose tap bytes it can load at once.
#pragma once

#include <algorithm>
#include <cstdint>

#include "effects/blur/line_kernel.h"
#include "frame/frame_access.h"
#include "runtime/cpu.h"
#include "runtime/scratch.h"

namespace bandfx::blur {

namespace packed {

inline constexpr int kPairs = detail::kChunk / 2;  // a chunk: 2048 luma columns, 1024 chroma columns
inline constexpr int kBlockPairs = 8;              // 32 bytes
inline constexpr int kMaxBlocks = kPairs / kBlockPairs + 1;

// The bytes of Y0 (Y1 is two further), U and V in a pair: 0, 1, 3 in YUYV;
// 1, 0, 2 in UYVY.
struct Placing {
  int y, u, v;
};

// 32 output bytes from pair `pair` of the chunk on, and where each tap's bytes
// for them are (offsets in the tap's source row):
//  - kRun: every luma byte j of the block reads byte luma[t] + j, every chroma
//    byte chroma[t] + j (taps that move one column per column, Motion Blur
//    away from the edges): two loads per tap; `count` such blocks one after
//    the other, each 32 bytes on at every tap;
//  - kJoint: each half's 16 bytes read within the 32 bytes from start[t][0][h],
//    byte j at start + index[t][0][j] (Zoom Blur, whose luma and chroma taps
//    stay close): one window per tap;
//  - kSplit: as kJoint, luma bytes from window 0 and chroma bytes from window
//    1 (taps where luma and chroma lie apart but each spreads little);
//  - kPlain: anything else, pair by pair.
struct Block {
  enum Kind : std::uint8_t { kRun, kJoint, kSplit, kPlain } kind;
  int pair;
  int count;
  std::int32_t luma[kTaps], chroma[kTaps];
  std::int32_t start[kTaps][2][2];
  alignas(32) std::uint8_t index[kTaps][2][32];
};

// One chunk: the tap tables (tap-major, kChunk entries a tap: luma column i of
// the chunk at luma_cols[t * kChunk + i], chroma column m at chroma_cols[...]),
// its pairs, how many of them hold both pixels (an odd width's last pair holds
// one, whose second luma byte is left as it is), and the blocks.
struct Plan {
  const std::int32_t* luma_cols = nullptr;
  const std::int32_t* chroma_cols = nullptr;
  int pairs = 0, whole = 0;
  int block_count = 0;
  Block blocks[kMaxBlocks];
};

// Plans a chunk (row_bytes: picture bytes of a source row).
using PlanFn = void (*)(const std::int32_t* luma_cols, const std::int32_t* chroma_cols, int pairs, int whole,
                        int row_bytes, Placing at, Plan& plan);
// One chunk of one destination row (dst at the chunk's first pair; src[t] tap
// row t from its first byte), and the same chunk of the next row to fetch
// ahead (null in the band's last row).
using StripFn = void (*)(std::uint8_t* dst, const std::uint8_t* const src[kTaps], const Plan& plan, Placing at,
                         const std::uint8_t* next_dst, const std::uint8_t* next_src);

struct PackedRows {
  PlanFn plan;
  StripFn strip;
};

// The plain functions, then those the processor has faster versions of.
PackedRows packed_rows(CpuLevel level);
void packed_init_avx2(PackedRows& rows);

// Pairs [begin, end) of a chunk, one sum a sample, as filter_run sums a plane.
inline void filter_pairs(std::uint8_t* dst, const std::uint8_t* const src[kTaps], const Plan& plan, Placing at,
                         int begin, int end) {
  const auto sum = [&](const KernelLine& line, const std::int32_t* cols, int byte) {
    std::int32_t s = 0;
#pragma GCC unroll 9
    for (int t = 0; t < kTaps; ++t) s += line.weight[t] * src[t][cols[t * detail::kChunk] + byte];
    return static_cast<std::uint8_t>(std::clamp(s >> line.shift, line.lo, line.hi));
  };
  for (int m = begin; m < end; ++m) {
    std::uint8_t* out = dst + 4 * static_cast<std::ptrdiff_t>(m);
    const std::int32_t* luma = plan.luma_cols + 2 * m;
    out[at.y] = sum(kLumaLine, luma, at.y);
    if (m < plan.whole) out[at.y + 2] = sum(kLumaLine, luma + 1, at.y);
    out[at.u] = sum(kChromaLine, plan.chroma_cols + m, at.u);
    out[at.v] = sum(kChromaLine, plan.chroma_cols + m, at.v);
  }
}

// The tables of one call: scratch memory, not the stack.
struct PackedScratch {
  int tap_rows[detail::kRowCache][kTaps];
  double terms[detail::kChunk];
  alignas(32) std::int32_t luma[kTaps * detail::kChunk];
  alignas(32) std::int32_t chroma[kTaps * detail::kChunk];
  Plan plan;
};

}  // namespace packed

// Filters a packed 4:2:2 call (sample views of Y, U and V in plane 0). The
// chroma is full height, so its rows, rule and height are the luma's and both
// take the same tap rows. False, with nothing written, when there is no
// memory for the tables.
template <class Geometry>
[[nodiscard]] bool apply_packed_422(CpuLevel level, const FrameCall& call, const Geometry& geometry) {
  using namespace packed;
  const Scratch<PackedScratch> scratch;
  if (!scratch) return false;
  PackedScratch& s = *scratch;
  if (call.rows.empty()) return true;
  // The views start at their component's byte; the pair starts at the lowest.
  const std::uint8_t* src_base = std::min({call.src[0].data, call.src[1].data, call.src[2].data});
  std::uint8_t* dst_base = std::min({call.dst[0].data, call.dst[1].data, call.dst[2].data});
  const Placing at{static_cast<int>(call.src[0].data - src_base), static_cast<int>(call.src[1].data - src_base),
                   static_cast<int>(call.src[2].data - src_base)};
  const SrcPlane src{src_base, call.src[0].stride, call.chroma_width, call.height};
  const DstPlane dst{dst_base, call.dst[0].stride, call.chroma_width, call.height};
  const LineRows fns = line_rows(level);
  const PackedRows rows = packed_rows(level);
  const PlaneGeometry luma{call.width, call.height, call.rows, call.rule};
  const PlaneGeometry chroma{call.chroma_width, call.chroma_height, call.chroma_rows, call.chroma_rule};
  auto luma_columns = geometry.columns(luma);
  auto chroma_columns = geometry.columns(chroma);
  const detail::BandTapRows band_rows(s.tap_rows, call.rows.count, geometry.rows(luma));
  const int row_bytes = 4 * call.chroma_width;
  for (int k0 = 0; k0 < call.chroma_width; k0 += kPairs) {
    const int pairs = std::min(kPairs, call.chroma_width - k0);
    const int luma_count = std::min(2 * pairs, call.width - 2 * k0);
    luma_columns.fill(fns, luma_count, ColumnTable{call.width, 2, s.luma, s.terms});
    chroma_columns.fill(fns, pairs, ColumnTable{call.chroma_width, 4, s.chroma, s.terms});
    rows.plan(s.luma, s.chroma, pairs, luma_count / 2, row_bytes, at, s.plan);
    const std::ptrdiff_t offset = 4 * static_cast<std::ptrdiff_t>(k0);
    auto walk = band_rows.pass();
    for (int y = call.rows.first; y < call.rows.end(); ++y) {
      int own[kTaps];
      const int* tap_rows = walk(y - call.rows.first, own);
      const std::uint8_t* taps[kTaps];
      for (int t = 0; t < kTaps; ++t) taps[t] = src.row(tap_rows[t]);
      const bool next = y + 1 < call.rows.end();
      rows.strip(dst.row(y) + offset, taps, s.plan, at, next ? dst.row(y + 1) + offset : nullptr,
                 next ? src.row(y + 1) + offset : nullptr);
    }
  }
  return true;
}

// The blurs' kernel: packed 4:2:2 byte rows where they lie, every other
// layout by apply_line_kernel.
template <class Geometry>
[[nodiscard]] bool apply_blur_kernel(CpuLevel level, const FrameCall& call, const Geometry& geometry) {
  if (call.interleaved && call.src[0].step == 2 && call.sample_bytes == 1)
    return apply_packed_422(level, call, geometry);
  return apply_line_kernel(level, call, geometry);
}

}  // namespace bandfx::blur
