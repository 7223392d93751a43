// SPDX-License-Identifier: MIT
// The nine-tap line kernel of "Zoom Blur" and "Motion Blur".
//
// Every destination sample becomes a weighted sum of nine source samples, the
// taps t = -4 .. +4, that lie on a line through the sample; tap 0 is the sample
// itself. The two blurs differ only in where the taps lie, so each supplies a
// tap geometry and this header does the rest: the weights, the integer sums,
// the clamps, the per-format handling of planes and bytes, and the band walk.
//
// A tap geometry is a type with two members, both taking the PlaneGeometry of
// the plane (or the U/V pair) being filtered:
//   columns(g) -> a walker whose fill(rows, count, table) writes the tap table
//                 of the next `count` columns (left to right, starting at
//                 column 0) through one of the row table's column functions;
//   rows(g)    -> a walker whose next(out) writes the nine tap rows of the next
//                 band row (top down, starting at g.band.first; a running term
//                 starts at g.rule.first and is advanced to the band's row).
// In both blurs the tap columns of a column are the same in every row (Zoom
// Blur restarts its column term in every row), so they are resolved once per
// call into a table, a chunk of columns at a time; the tap rows are resolved
// once per destination row.
//
// The row code is a table of function pointers (LineRows) filled once per call
// by line_rows(level): the plain functions here and in line_kernel.cpp, which
// line_init_avx2 (line_kernel_avx2.cpp, x86-64 only) overrides for bytes and
// line_words_init_avx2 (line_kernel_words_avx2.cpp) for words.
#pragma once

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#include "frame/frame_access.h"
#include "frame/pixel_format.h"
#include "frame/sample_depth.h"
#include "runtime/cpu.h"
#include "runtime/scratch.h"
#include "runtime/simd.h"

namespace bandfx::blur {

inline constexpr int kTaps = 9;  // t = -4 .. +4 at indices 0 .. 8

// Both blurs pass the band through when `amount` is below this (zero and
// negative amounts included; NaN is not below it and runs the effect).
inline constexpr double kMinAmount = 0.00001;

// One line of the weight table. The weights are deliberately not mirrored
// about tap 0: they run 19, 15, 11, 6 from the farthest negative tap inwards
// and again from the nearest positive tap outwards. Each line sums to
// 1 << shift, so a flat plane keeps its value before the clamp; the shift is
// an arithmetic shift without a rounding offset (the floor of the quotient).
struct KernelLine {
  int weight[kTaps];
  int shift;
  int lo, hi;  // the clamp of the plane
};

// Packed bytes (0..255) and Y (16..235, the nominal BT.601 luma range): sum 128.
inline constexpr KernelLine kPackedLine{{19, 15, 11, 6, 26, 19, 15, 11, 6}, 7, 0, 255};
inline constexpr KernelLine kLumaLine{{19, 15, 11, 6, 26, 19, 15, 11, 6}, 7, 16, 235};
// U and V (16..240, the nominal BT.601 chroma range): sum 256.
inline constexpr KernelLine kChromaLine{{19, 30, 11, 12, 102, 38, 15, 23, 6}, 8, 16, 240};

// How one plane is laid out: bytes per pixel, how many of them are filtered
// (the rest, byte 3 of 4-byte pixels, is copied from the same source pixel),
// and which kernel line filters them.
template <int kBytes, int kFiltered, const KernelLine& kLine>
struct PlaneLayout {
  static constexpr int bytes = kBytes;
  static constexpr int filtered = kFiltered;
  static constexpr const KernelLine& line = kLine;
};
using Packed3Layout = PlaneLayout<3, 3, kPackedLine>;
using Packed4Layout = PlaneLayout<4, 3, kPackedLine>;
using LumaLayout = PlaneLayout<1, 1, kLumaLine>;
using ChromaLayout = PlaneLayout<1, 1, kChromaLine>;
// U and V in pairs (NV12, NV21): both bytes of a 2-byte sample by the chroma line.
using ChromaPairsLayout = PlaneLayout<2, 2, kChromaLine>;

// A layout of 16-bit samples of depth D: Base's samples, each a word; its
// clamp is the line's at the depth (Depth::bound).
template <class D, class B>
struct WordLayout {
  using Depth = D;
  using Base = B;
  static constexpr int samples = Base::bytes;  // words per pixel
  static constexpr int bytes = Base::bytes * 2;
  static constexpr int filtered = Base::filtered;
  static constexpr const KernelLine& line = Base::line;
};
template <class L>
concept Words = requires { typename L::Depth; };

// The plane a tap geometry is asked about: its size in samples, the rows of
// the band in it (absolute plane rows, already cut to the plane) and the rows
// whose call places them (FrameCall::rule: the band itself, or the plane).
struct PlaneGeometry {
  int width = 0;
  int height = 0;
  Band band;
  Band rule;
};

// A tap position -> a sample index clamped to 0 .. size - 1, i.e.
// clamp(trunc(position), 0, size - 1). Positions at or past the last sample,
// +inf included, give size - 1; positions at or below 0, -inf and NaN give 0;
// only positions strictly inside (0, size - 1) are converted, so the
// conversion never sees a value that does not fit (no undefined behaviour).
inline int clamp_tap(double position, int size) {
  if (position >= static_cast<double>(size - 1)) return size - 1;
  if (position > 0.0) return static_cast<int>(position);
  return 0;
}

// trunc(v) as a 32-bit integer, saturated: values past the int range give
// INT_MAX or INT_MIN and NaN gives 0. In-range values truncate as usual.
inline int saturating_trunc(double v) {
  if (v != v) return 0;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

namespace detail {

// Column chunk of the tap table: 9 taps x 2048 columns x 4 bytes = 72 KiB. A
// strip runs down the band a chunk wide; wide strips keep the rows' loads long
// enough for the processor's prefetchers (256 columns cost a third more at
// 4K, and 1024 cut each 1080p plane in two: 4:4:4 then took 1.2-1.4x the
// time of RGB24). The table is tap-major, table[t * kChunk + i], so that a
// vector reads the offsets of one tap in consecutive columns.
inline constexpr int kChunk = 2048;

// The three colour bytes of a packed pixel spread over 16-bit lanes of one
// 64-bit word: byte 0 in bits 0-15, byte 2 in bits 16-31, byte 1 in bits
// 32-47. The packed weights sum to 128, so a lane of a weighted sum holds at
// most 255 * 128 = 32640 and never carries into the next: one multiply per
// tap gives the three sums the bytes would have one by one.
template <int kBytes>
inline std::uint64_t colour_lanes(const std::uint8_t* pixel) {
  if constexpr (kBytes == 4 && std::endian::native == std::endian::little) {
    // One load of the whole pixel (byte 3 is masked off).
    std::uint32_t word;
    std::memcpy(&word, pixel, sizeof word);
    return (word & 0x00FF00FFu) | static_cast<std::uint64_t>(word & 0x0000FF00u) << 24;
  } else {
    return pixel[0] | static_cast<std::uint64_t>(pixel[2]) << 16 | static_cast<std::uint64_t>(pixel[1]) << 32;
  }
}

// One run of `count` pixels of one destination row. src[t] is the start of
// tap row t, cols the first column's entry in tap 0's row of the chunk's tap
// table (tap t's entry kChunk * t further), self the source pixel under the first
// destination pixel (byte 3 of 4-byte pixels comes from there).
template <class Layout>
inline void filter_run(std::uint8_t* dst, const std::uint8_t* const src[kTaps], const std::uint8_t* self,
                       const std::int32_t* cols, int count) {
  constexpr const KernelLine& L = Layout::line;
  for (int i = 0; i < count; ++i, ++cols, dst += Layout::bytes, self += Layout::bytes) {
    if constexpr (Layout::filtered == 3) {
      static_assert(L.shift == 7 && L.lo == 0 && L.hi == 255, "lanes hold sums of weights totalling 128");
      std::uint64_t sum = 0;
#pragma GCC unroll 9
      for (int t = 0; t < kTaps; ++t)
        sum += static_cast<std::uint64_t>(L.weight[t]) * colour_lanes<Layout::bytes>(src[t] + cols[t * kChunk]);
      // Each lane shifted is already 0..255 (positive weights summing to
      // 1 << shift), so the packed clamp cannot bind.
      dst[0] = static_cast<std::uint8_t>((sum & 0xFFFF) >> L.shift);
      dst[1] = static_cast<std::uint8_t>(((sum >> 32) & 0xFFFF) >> L.shift);
      dst[2] = static_cast<std::uint8_t>(((sum >> 16) & 0xFFFF) >> L.shift);
      if constexpr (Layout::bytes == 4) dst[3] = self[3];
    } else {
      static_assert(Layout::filtered == Layout::bytes && Layout::bytes <= 2);
      for (int b = 0; b < Layout::filtered; ++b) {
        std::int32_t sum = 0;
#pragma GCC unroll 9
        for (int t = 0; t < kTaps; ++t) sum += L.weight[t] * src[t][cols[t * kChunk] + b];
        dst[b] = static_cast<std::uint8_t>(std::clamp(sum >> L.shift, L.lo, L.hi));
      }
    }
  }
}

// The same over words: each filtered sample of each pixel its own sum (the
// lanes of the byte path would carry), the alpha word from the same source
// pixel. The weights sum to 256 at most, so a sum of 16-bit samples fits.
template <class Layout>
inline void filter_words(std::uint8_t* dst, const std::uint8_t* const src[kTaps], const std::uint8_t* self,
                         const std::int32_t* cols, int count) {
  using D = typename Layout::Depth;
  using W = typename D::Sample;
  constexpr const KernelLine& L = Layout::line;
  constexpr int lo = D::bound(L.lo), hi = D::bound(L.hi);
  W* out = reinterpret_cast<W*>(dst);
  const W* own = reinterpret_cast<const W*>(self);
  for (int i = 0; i < count; ++i, ++cols, out += Layout::samples, own += Layout::samples) {
    for (int c = 0; c < Layout::filtered; ++c) {
      std::int32_t sum = 0;
#pragma GCC unroll 9
      for (int t = 0; t < kTaps; ++t)
        sum += L.weight[t] * D::read(reinterpret_cast<const W*>(src[t] + cols[t * kChunk])[c]);
      out[c] = static_cast<W>(std::clamp(sum >> L.shift, lo, hi));
    }
    if constexpr (Layout::samples == 4) out[3] = static_cast<W>(D::read(own[3]));
  }
}

// A chunk's tap table as the vector path reads it, cut into pieces of the
// strip (the chunk's part of a row), each filtered one way:
//  - a run: columns whose nine tap offsets all advance by exactly one pixel per
//    column, so each tap reads consecutive source bytes (Motion Blur away from
//    the edges): whole vectors, one load per tap;
//  - a window: 32 output bytes whose tap bytes, for each tap and each 16-byte
//    half, lie within 32 consecutive bytes of the tap row (Zoom Blur's offsets
//    change only every few columns): two loads per half and a byte shuffle;
//  - plain: anything else (short gaps, windows whose taps spread wider), the
//    columns through filter_run.
// The pieces come from the table itself, so they hold for any tap geometry and
// any rounding of its positions; pieces may overlap and then write the same
// bytes twice.
struct Piece {
  enum Kind : std::uint8_t { kRun, kWindow, kPlain } kind;
  int begin, end;  // columns of the chunk (kWindow: the vector's first output byte in begin)
  int window;      // kWindow: index into ChunkPlan::windows
};
struct Window {
  std::int32_t start[kTaps][2];  // byte in the tap row where each half's 32 bytes start
  alignas(32) std::uint8_t index[kTaps][32];  // each output byte's tap byte, from its half's start
};
inline constexpr int kMaxRuns = 8;
inline constexpr int kMaxWindows = kChunk * 4 / 32 + kMaxRuns + 1;  // one per 32 bytes, plus a last per gap
inline constexpr int kMaxPieces = kMaxWindows + 2 * kMaxRuns + 1;
struct ChunkPlan {
  int count = 0;
  const std::int32_t* cols = nullptr;  // the tap table, count columns of it in use
  int piece_count = 0;
  int window_count = 0;
  Piece pieces[kMaxPieces];
  Window windows[kMaxWindows];
};

// The tap rows of a band are resolved once for all chunks and planes: in the
// call's scratch for bands of up to kRowCache rows, in memory of their own for
// taller ones (whole frames), or, when the heap refuses that, again for each
// chunk.
inline constexpr int kRowCache = 128;

struct FreeRows {
  void operator()(int (*p)[kTaps]) const { std::free(p); }
};
using RowMemory = std::unique_ptr<int[][kTaps], FreeRows>;

// A band's tap rows, resolved once where there is memory for them (`cached`,
// or null), and each row's from a fresh copy of the band's walk otherwise.
template <class Walk>
class BandTapRows {
 public:
  BandTapRows(int (*scratch)[kTaps], int count, const Walk& walk) : walk_(walk), cached_(scratch) {
    if (count > kRowCache) {
      own_.reset(static_cast<int(*)[kTaps]>(scratch_allocate(sizeof(int[kTaps]) * count)));
      cached_ = own_.get();
    }
    if (cached_ != nullptr) {
      Walk rows = walk;
      for (int r = 0; r < count; ++r) rows.next(cached_[r]);
    }
  }
  // A pass over the band's rows, first to last: row r's taps, through `own`
  // when they are not cached.
  class Pass {
   public:
    explicit Pass(const BandTapRows& band) : band_(band), walk_(band.walk_) {}
    const int* operator()(int r, int (&own)[kTaps]) {
      if (band_.cached_ != nullptr) return band_.cached_[r];
      walk_.next(own);
      return own;
    }

   private:
    const BandTapRows& band_;
    Walk walk_;
  };
  Pass pass() const { return Pass(*this); }

 private:
  Walk walk_;
  int (*cached_)[kTaps];
  RowMemory own_;
};

// The tables of one call, some 190 KiB: scratch memory, not the stack.
struct LineScratch {
  int tap_rows[kRowCache][kTaps];
  double terms[kChunk];  // a geometry's per-column term, on its way into the table
  alignas(32) std::int32_t table[kTaps * kChunk];
  ChunkPlan plan;
};

// One strip: a chunk's part of one destination row. Arguments as filter_run's
// (the tap table in plan.cols), and the same strip of the next band row for a
// path that fetches ahead (null in the band's last row).
using StripFn = void (*)(std::uint8_t* dst, const std::uint8_t* const src[kTaps], const std::uint8_t* self,
                         const ChunkPlan& plan, const std::uint8_t* next_dst, const std::uint8_t* next_self);

template <class Layout>
void strip_words(std::uint8_t* dst, const std::uint8_t* const src[kTaps], const std::uint8_t* self,
                 const ChunkPlan& plan, const std::uint8_t*, const std::uint8_t*);

using PlanFn = void (*)(const std::int32_t* cols, int count, int bytes, int row_bytes, ChunkPlan& plan);

}  // namespace detail

// The strips of one depth of words, one per plane layout.
struct WordStrips {
  detail::StripFn packed3, packed4, luma, chroma, chroma_pairs;

  template <class Base>
  detail::StripFn of() const {
    if constexpr (std::is_same_v<Base, Packed3Layout>) return packed3;
    else if constexpr (std::is_same_v<Base, Packed4Layout>) return packed4;
    else if constexpr (std::is_same_v<Base, LumaLayout>) return luma;
    else if constexpr (std::is_same_v<Base, ChromaPairsLayout>) return chroma_pairs;
    else return chroma;
  }
};

// The line kernel's row functions for one CPU level.
struct LineRows {
  // The tap table of `count` columns from column x of a plane `size` samples
  // wide with `bytes` bytes per sample: entry (t, i) is
  // clamp_tap(position, size) * bytes for the position
  //   shifted: double(x + i) + dx[t]
  //   spread:  double(x + i) + double(t - 4) * term[i]
  void (*shifted)(int x, int count, const double* dx, int size, int bytes, std::int32_t* table);
  void (*spread)(int x, int count, const double* term, int size, int bytes, std::int32_t* table);
  // Cuts a chunk's table (count columns of `bytes` bytes; rows of the plane
  // hold row_bytes picture bytes) into the pieces the strips read.
  detail::PlanFn plan;
  detail::StripFn packed3, packed4, luma, chroma, chroma_pairs;
  // Words: the plan of pixels wider than 4 bytes (the word pixels of packed
  // RGB), and the strips of each depth.
  detail::PlanFn plan_wide;
  WordStrips words10, words12, words16;

  template <class Layout>
  detail::PlanFn plan_of() const {
    return Layout::bytes > 4 ? plan_wide : plan;
  }

  template <class Layout>
  detail::StripFn strip() const {
    if constexpr (Words<Layout>) {
      constexpr int bits = Layout::Depth::kBits;
      const WordStrips& w = bits == 10 ? words10 : bits == 12 ? words12 : words16;
      return w.of<typename Layout::Base>();
    }
    else if constexpr (std::is_same_v<Layout, Packed3Layout>) return packed3;
    else if constexpr (std::is_same_v<Layout, Packed4Layout>) return packed4;
    else if constexpr (std::is_same_v<Layout, LumaLayout>) return luma;
    else if constexpr (std::is_same_v<Layout, ChromaPairsLayout>) return chroma_pairs;
    else return chroma;
  }
};

// Where a geometry's columns.fill writes: the plane's width and bytes per
// sample, the tap table and room for kChunk doubles of its own.
struct ColumnTable {
  int size, bytes;
  std::int32_t* table;
  double* terms;
};

// The plain functions, then those the processor has faster versions of.
LineRows line_rows(CpuLevel level);
void line_init_avx2(LineRows& rows);
void line_words_init_avx2(LineRows& rows);

namespace detail {

// The plain strip of words: the tap table as it is.
template <class Layout>
void strip_words(std::uint8_t* dst, const std::uint8_t* const src[kTaps], const std::uint8_t* self,
                 const ChunkPlan& plan, const std::uint8_t*, const std::uint8_t*) {
  filter_words<Layout>(dst, src, self, plan.cols, plan.count);
}

// Filters the band of kPlanes planes that share one geometry and one set of
// tap positions (one packed plane or Y; or U and V together).
template <class Layout, int kPlanes, class Geometry>
void filter_planes(const LineRows& fns, const DstPlane* const dst[kPlanes], const SrcPlane* const src[kPlanes],
                   const PlaneGeometry& g, const Geometry& geometry, LineScratch& scratch) {
  if (g.band.empty() || g.width < 1 || g.height < 1) return;
  const StripFn strip = fns.strip<Layout>();
  auto columns = geometry.columns(g);
  // The same rows for every chunk and plane.
  const BandTapRows band_rows(scratch.tap_rows, g.band.count, geometry.rows(g));
  for (int x0 = 0; x0 < g.width; x0 += kChunk) {
    const int count = std::min(kChunk, g.width - x0);
    columns.fill(fns, count, ColumnTable{g.width, Layout::bytes, scratch.table, scratch.terms});
    fns.plan_of<Layout>()(scratch.table, count, Layout::bytes, g.width * Layout::bytes, scratch.plan);
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(x0) * Layout::bytes;
    for (int p = 0; p < kPlanes; ++p) {
      auto rows = band_rows.pass();
      for (int y = g.band.first; y < g.band.end(); ++y) {
        int own[kTaps];
        const int* tap_rows = rows(y - g.band.first, own);
        const std::uint8_t* tap_src[kTaps];
        for (int t = 0; t < kTaps; ++t) tap_src[t] = src[p]->row(tap_rows[t]);
        const bool next = y + 1 < g.band.end();
        strip(dst[p]->row(y) + offset, tap_src, src[p]->row(y) + offset, scratch.plan,
              next ? dst[p]->row(y + 1) + offset : nullptr, next ? src[p]->row(y + 1) + offset : nullptr);
      }
    }
  }
}

template <class Layout, class Geometry>
void filter_single(const LineRows& fns, const FrameCall& call, int p, const PlaneGeometry& g,
                   const Geometry& geometry, LineScratch& scratch) {
  const DstPlane* dst[1] = {&call.dst[p]};
  const SrcPlane* src[1] = {&call.src[p]};
  filter_planes<Layout, 1>(fns, dst, src, g, geometry, scratch);
}

}  // namespace detail

// Filters every plane of a resolved call (begin_call) with the tap positions
// of `geometry`: one switch on the family and the row functions of `level`,
// both chosen once, outside every loop. YUVA420P copies its alpha band first;
// U and V share the tap rows and columns of the chroma plane and each is
// addressed with its own line size. False, with nothing written, when there is
// no memory for the call's tables: the caller then passes the band through.
namespace detail {

// The planes of a call in the layouts of one sample type: Layouts<Base> is
// Base itself for bytes, its WordLayout for words.
template <template <class> class Of, class Geometry>
void filter_call(const LineRows& fns, const FrameCall& call, const Geometry& geometry, LineScratch& scratch) {
  const PlaneGeometry main{call.width, call.height, call.rows, call.rule};
  switch (call.family) {
    case Family::kPacked3:
      filter_single<Of<Packed3Layout>>(fns, call, 0, main, geometry, scratch);
      break;
    case Family::kPacked4:
      filter_single<Of<Packed4Layout>>(fns, call, 0, main, geometry, scratch);
      break;
    case Family::kPlanar: {
      copy_alpha_band(call);
      filter_single<Of<LumaLayout>>(fns, call, 0, main, geometry, scratch);
      if (!call.chroma) break;
      const PlaneGeometry chroma{call.chroma_width, call.chroma_height, call.chroma_rows, call.chroma_rule};
      if (call.interleaved) {
        // U and V in pairs (NV12, NV21): one plane of 2-byte samples.
        const std::ptrdiff_t back = std::min(call.src[2].data - call.src[1].data, std::ptrdiff_t{0});
        const SrcPlane src_pairs{call.src[1].data + back, call.src[1].stride, call.chroma_width, call.chroma_height};
        const DstPlane dst_pairs{call.dst[1].data + back, call.dst[1].stride, call.chroma_width, call.chroma_height};
        const DstPlane* dst[1] = {&dst_pairs};
        const SrcPlane* src[1] = {&src_pairs};
        filter_planes<Of<ChromaPairsLayout>, 1>(fns, dst, src, chroma, geometry, scratch);
        break;
      }
      const DstPlane* dst[2] = {&call.dst[1], &call.dst[2]};
      const SrcPlane* src[2] = {&call.src[1], &call.src[2]};
      filter_planes<Of<ChromaLayout>, 2>(fns, dst, src, chroma, geometry, scratch);
      break;
    }
    case Family::kUnsupported:
      break;
  }
}

template <class Base>
using ByteLayout = Base;
template <class Base>
using Words10Layout = WordLayout<Words10, Base>;
template <class Base>
using Words12Layout = WordLayout<Words12, Base>;
template <class Base>
using Words16Layout = WordLayout<Words16, Base>;

}  // namespace detail

template <class Geometry>
[[nodiscard]] bool apply_line_kernel(CpuLevel level, const FrameCall& call, const Geometry& geometry) {
  const Scratch<detail::LineScratch> scratch;
  if (!scratch) return false;
  const LineRows fns = line_rows(level);
  if (call.sample_bytes == 1) {
    detail::filter_call<detail::ByteLayout>(fns, call, geometry, *scratch);
    return true;
  }
  switch (call.depth) {
    case 10: detail::filter_call<detail::Words10Layout>(fns, call, geometry, *scratch); break;
    case 12: detail::filter_call<detail::Words12Layout>(fns, call, geometry, *scratch); break;
    case 16: detail::filter_call<detail::Words16Layout>(fns, call, geometry, *scratch); break;
    default: break;
  }
  return true;
}

}  // namespace bandfx::blur
