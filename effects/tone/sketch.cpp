// "Sketch": a grey line drawing. The line value of a sample with luma c is
//     6c - c(above-left) - c(above-right) - c(below-left) - c(below-right) + offset
// in 32-bit integers, so flat areas become an even tone (2c + offset) and edges
// light or dark strokes. Planar frames get the line value as luma (16..235) and
// neutral chroma; packed frames blend the line value (0..255) with each colour
// byte by the strength.
//
// Neighbours: left and right are the adjacent columns, the sample's own column
// in the first and last column. Above and below are the frame's rows above and
// below, also when they lie outside the band (packed frames compute the luma of
// those rows too), so a frame gives the same bytes whether it is processed
// whole or in bands; only the frame's own first and last rows use themselves.
#include "effects/tone/sketch.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "effects/routines.h"
#include "effects/tone/clamp.h"
#include "frame/frame_access.h"
#include "frame/pass_through.h"
#include "interface/param_blocks.h"

namespace bandfx {
namespace {

void* heap_allocate(std::size_t bytes) { return std::malloc(bytes); }

std::atomic<ScratchAllocator> scratch_allocator{&heap_allocate};

// trunc(t) for the offset. The four diagonal taps and the centre alone span
// -1020..1530, so any offset beyond +-2000 clamps every line value to the same
// bound as +-2000 does; holding t there keeps the conversion and the 32-bit
// sums defined for hostile amounts (a NaN gives the lower bound) and changes
// nothing for ordinary ones.
int saturated_offset(double t) {
  t = t >= -2000.0 ? t : -2000.0;
  t = t <= 2000.0 ? t : 2000.0;
  return static_cast<int>(t);
}

// The line value at column x of the row triple; l and r are the left and right columns.
inline int line_value(const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b, int x, int l, int r,
                      int offset) {
  return 6 * c[x] - a[l] - a[r] - b[l] - b[r] + offset;
}

template <int Lo, int Hi>
inline int clamp_to(int v) {
  return v < Lo ? Lo : (v > Hi ? Hi : v);
}

// ---- planar: integer throughout ----

void planar_line_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b, int width,
                     int offset) {
  const int last = width - 1;
  out[0] = static_cast<std::uint8_t>(clamp_to<16, 235>(line_value(a, c, b, 0, 0, last > 0 ? 1 : 0, offset)));
  for (int x = 1; x < last; ++x)
    out[x] = static_cast<std::uint8_t>(clamp_to<16, 235>(line_value(a, c, b, x, x - 1, x + 1, offset)));
  if (last > 0) out[last] = static_cast<std::uint8_t>(clamp_to<16, 235>(line_value(a, c, b, last, last - 1, last, offset)));
}

void sketch_planar(const FrameCall& call, double s) {
  copy_alpha_band(call);
  // Neutral chroma over the chroma band; source chroma is not read.
  for (int p = 1; p <= 2; ++p)
    for (int y = call.chroma_rows.first; y < call.chroma_rows.end(); ++y)
      std::memset(call.dst[p].row(y), 128, static_cast<std::size_t>(call.chroma_width));
  const int offset = sketch_planar_offset(s);
  const SrcPlane& src = call.src[0];
  for (int y = call.rows.first; y < call.rows.end(); ++y) {
    const std::uint8_t* above = src.row(y > 0 ? y - 1 : y);
    const std::uint8_t* below = src.row(y < call.height - 1 ? y + 1 : y);
    planar_line_row(call.dst[0].row(y), above, src.row(y), below, call.width, offset);
  }
}

// ---- packed: scratch luma rows, then the blend ----

// Byte roles of a packed format: bytes per pixel and where red and blue sit
// (green is always byte 1; byte 3 of the 4-byte formats is copied).
template <int Bytes, bool kBlueFirst>
struct PackedLayout {
  static constexpr int kBytes = Bytes;
  static constexpr int kRed = kBlueFirst ? 2 : 0;
  static constexpr int kBlue = kBlueFirst ? 0 : 2;
};

template <class L>
void luma_row(std::uint8_t* out, const std::uint8_t* src, int width) {
  const LumaTables& t = kLumaTables;
  for (int x = 0; x < width; ++x) {
    const std::uint8_t* px = src + static_cast<std::ptrdiff_t>(x) * L::kBytes;
    out[x] = static_cast<std::uint8_t>(t.red[px[L::kRed]] + t.green[px[1]] + t.blue[px[L::kBlue]]);
  }
}

// l * d for every difference d = p - m in -255..255: the products of the
// blend, computed once per call and looked up per byte.
struct BlendProducts {
  double of[511];
  explicit BlendProducts(double weight) {
    for (int d = -255; d <= 255; ++d) of[d + 255] = weight * d;
  }
};

// out = trunc(m + l * (p - m)) held to 0..255 (a NaN from a hostile weight gives 0).
inline std::uint8_t blend(int m, int p, const BlendProducts& products) {
  return static_cast<std::uint8_t>(clamp_trunc<0, 255>(static_cast<double>(m) + products.of[p - m + 255]));
}

template <class L>
inline void blend_pixel(std::uint8_t* out, const std::uint8_t* in, int m, const BlendProducts& products) {
  out[0] = blend(m, in[0], products);
  out[1] = blend(m, in[1], products);
  out[2] = blend(m, in[2], products);
  if constexpr (L::kBytes == 4) out[3] = in[3];
}

template <class L>
void packed_line_row(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* a, const std::uint8_t* c,
                     const std::uint8_t* b, int width, int offset, const BlendProducts& products) {
  constexpr std::ptrdiff_t B = L::kBytes;
  const int last = width - 1;
  auto pixel = [&](int x, int l, int r) {
    const int m = clamp_to<0, 255>(line_value(a, c, b, x, l, r, offset));
    blend_pixel<L>(out + x * B, in + x * B, m, products);
  };
  pixel(0, 0, last > 0 ? 1 : 0);
  for (int x = 1; x < last; ++x) pixel(x, x - 1, x + 1);
  if (last > 0) pixel(last, last - 1, last);
}

template <class L>
void sketch_packed(const FrameCall& call, double s, AVFrame* dst, const AVFrame* src) {
  const int width = call.width;
  // The luma of the band plus the frame row above and below it where they exist.
  const int lo = call.rows.first > 0 ? call.rows.first - 1 : 0;
  const int hi = call.rows.end() < call.height ? call.rows.end() + 1 : call.height;
  const std::size_t rows = static_cast<std::size_t>(hi - lo);
  const std::size_t pitch = static_cast<std::size_t>(width);
  std::uint8_t* luma = nullptr;
  if (rows <= SIZE_MAX / pitch) luma = static_cast<std::uint8_t*>(scratch_allocator.load()(rows * pitch));
  if (luma == nullptr) {
    // No scratch rows: the band passes through unchanged (nothing for BGR24,
    // which the pass-through copy does not handle).
    pass_through_copy(dst, src, call.rows.first, call.rows.count);
    return;
  }
  auto luma_at = [&](int y) { return luma + static_cast<std::size_t>(y - lo) * pitch; };
  for (int y = lo; y < hi; ++y) luma_row<L>(luma_at(y), call.src[0].row(y), width);

  const int offset = sketch_packed_offset(s);
  const BlendProducts products(1.0 - s);
  for (int y = call.rows.first; y < call.rows.end(); ++y) {
    const std::uint8_t* above = luma_at(y > 0 ? y - 1 : y);
    const std::uint8_t* below = luma_at(y < call.height - 1 ? y + 1 : y);
    packed_line_row<L>(call.dst[0].row(y), call.src[0].row(y), above, luma_at(y), below, width, offset, products);
  }
  std::free(luma);
}

}  // namespace

int sketch_planar_offset(double s) { return saturated_offset(400.0 * s - 200.0); }
int sketch_packed_offset(double s) { return saturated_offset(400.0 * (1.0 - s) - 200.0); }

ScratchAllocator set_sketch_scratch_allocator(ScratchAllocator allocator) {
  return scratch_allocator.exchange(allocator != nullptr ? allocator : &heap_allocate);
}

// The tables are constant data (kLumaTables), in place before any call, so
// negotiation has nothing left to fill and frame calls never race a build.
void build_sketch_luma_tables() {}

void sketch(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count) {
  if (dst == nullptr || src == nullptr) return;
  if (block == nullptr) {
    pass_through_copy(dst, src, first_row, row_count);
    return;
  }
  // Sketch is the one routine that also handles BGR24: family_of, not handled_family.
  FrameCall call;
  if (!begin_call(dst, src, first_row, row_count, family_of(src->format), call)) return;
  if (call.rows.empty()) return;
  const double s = read_block<AmountBlock>(block).amount;

  switch (src->format) {
    case kYUV420P:
    case kYUVA420P:
      sketch_planar(call, s);
      break;
    case kRGB24:
      sketch_packed<PackedLayout<3, false>>(call, s, dst, src);
      break;
    case kBGR24:
      sketch_packed<PackedLayout<3, true>>(call, s, dst, src);
      break;
    case kRGBA:
    case kRGB0:
      sketch_packed<PackedLayout<4, false>>(call, s, dst, src);
      break;
    case kBGRA:
    case kBGR0:
      sketch_packed<PackedLayout<4, true>>(call, s, dst, src);
      break;
    default:
      break;
  }
}

}  // namespace bandfx
