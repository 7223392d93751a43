// SPDX-License-Identifier: MIT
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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "effects/routines.h"
#include "effects/tone/sketch_rows.h"
#include "frame/frame_access.h"
#include "frame/pass_through.h"
#include "frame/sample_depth.h"
#include "runtime/prefetch.h"
#include "runtime/scratch.h"

namespace bandfx {
namespace sketch {
namespace {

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

// What the routine needs of a format, looked up once: its family, the byte
// order of a packed one, and whether a refused allocation can give the
// pass-through copy (not for BGR24, which that copy does not handle).
struct Format {
  Family family = Family::kUnsupported;
  Order order = Order::kRgb3;
  bool copies = false;
};

Format format_of(int code) {
  switch (code) {
    case kRGB24:
      return {Family::kPacked3, Order::kRgb3, true};
    case kBGR24:
      return {Family::kPacked3, Order::kBgr3, false};
    case kRGBA:
    case kRGB0:
      return {Family::kPacked4, Order::kRgb4, true};
    case kBGRA:
    case kBGR0:
      return {Family::kPacked4, Order::kBgr4, true};
    case kRGB48:
    case kRGB48D10:
    case kRGB48D12:
      return {Family::kPacked3, Order::kRgb3, true};
    case kBGR48:
      return {Family::kPacked3, Order::kBgr3, true};
    case kRGBA64:
      return {Family::kPacked4, Order::kRgb4, true};
    case kBGRA64:
      return {Family::kPacked4, Order::kBgr4, true};
    default:  // every planar layout, grey and those in sample views included: the line values need luma only
      if (is_planar(family_of(code)) || layout_of(code).interleaved()) return {Family::kPlanar, Order::kRgb3, true};
      return {};
  }
}

// Packed 4:2:2: the planar path's samples in one pass over each row, which
// holds the luma view's samples (`luma`) and, between them, the chroma views'.
void sketch_packed_422(const FrameCall& call, const Placement& luma, double s, const SketchRows& rows) {
  const SrcPlane& y = call.src[0];
  const int offset = sketch_planar_offset(s);
  for (int r = call.rows.first; r < call.rows.end(); ++r) {
    const std::uint8_t* above = y.row(r > 0 ? r - 1 : r) - luma.offset;
    const std::uint8_t* below = y.row(r < call.height - 1 ? r + 1 : r) - luma.offset;
    rows.packed_lines(call.dst[0].row(r) - luma.offset, above, y.row(r) - luma.offset, below, call.width,
                      2 * call.chroma_width, luma.offset, offset, 16, 235);
  }
}

// Planar: line values as luma, neutral chroma over the chroma band at the
// chroma planes' width (source chroma is not read; grey has none). Samples of
// D, their line rows `lines`; the offset, range and grey at D's depth.
template <class D>
void sketch_planar(const FrameCall& call, double s,
                   void (*lines)(typename D::Sample*, const typename D::Sample*, const typename D::Sample*,
                                 const typename D::Sample*, int, int, int, int)) {
  using S = typename D::Sample;
  copy_alpha_band(call);
  // Chroma in pairs (NV12, NV21, bytes only): U and V fill their plane's rows together.
  const bool pairs = call.interleaved;
  const std::ptrdiff_t back = pairs ? std::min(call.dst[2].data - call.dst[1].data, std::ptrdiff_t{0}) : 0;
  // The band's first chroma row filled, the others copied from it (a fill of
  // words is a loop of word stores, a copy is the library's).
  const std::size_t chroma_samples = static_cast<std::size_t>(call.chroma_width) * (pairs ? 2 : 1);
  for (int p = 1; p <= (pairs ? 1 : 2) && call.chroma && !call.chroma_rows.empty(); ++p) {
    const S* first = D::row(call.dst[p], call.chroma_rows.first) + back;
    std::fill_n(D::row(call.dst[p], call.chroma_rows.first) + back, chroma_samples, static_cast<S>(D::value(128)));
    for (int y = call.chroma_rows.first + 1; y < call.chroma_rows.end(); ++y)
      std::memcpy(D::row(call.dst[p], y) + back, first, chroma_samples * sizeof(S));
  }
  const int offset = D::value(sketch_planar_offset(s));
  const SrcPlane& src = call.src[0];
  for (int y = call.rows.first; y < call.rows.end(); ++y) {
    const S* above = D::row(src, y > 0 ? y - 1 : y);
    const S* below = D::row(src, y < call.height - 1 ? y + 1 : y);
    lines(D::row(call.dst[0], y), above, D::row(src, y), below, call.width, offset, D::bound(16), D::bound(235));
  }
}

// Packed words: the byte path's stages on the word functions, the luma of
// the band and of the frame rows above and below it in a ring of three rows
// (row y in slot y % 3), each filled once, then a row of line values; the
// offset at D's depth.
template <class D, Order kOrder>
void sketch_packed_words(const FrameCall& call, double s, const WordRowsOf<D>& rows) {
  using S = typename D::Sample;
  constexpr int kSamples = kOrder == Order::kRgb3 || kOrder == Order::kBgr3 ? 3 : 4;
  const int width = call.width;
  const std::size_t pitch = static_cast<std::size_t>(width);
  S* scratch = 4 <= SIZE_MAX / sizeof(S) / pitch ? static_cast<S*>(scratch_allocate(4 * pitch * sizeof(S))) : nullptr;
  if (scratch == nullptr) {
    copy_rows(call.dst[0], call.src[0], call.rows);
    hold_band(call.dst[0], call.rows, width * kSamples, call.sample_bytes, call.depth);
    return;
  }
  S* lines = scratch + 3 * pitch;
  const auto luma_at = [&](int y) { return scratch + static_cast<std::size_t>(y % 3) * pitch; };
  const int offset = D::value(sketch_packed_offset(s));
  int filled = call.rows.first > 0 ? call.rows.first - 1 : 0;
  for (int y = call.rows.first; y < call.rows.end(); ++y) {
    for (; filled < std::min(y + 2, call.height); ++filled) {
      // A frame of words often lies beyond the cache: the next row asked for
      // while this one's luma is taken.
      if (filled + 1 < call.height)
        prefetch_bytes(call.src[0].row(filled + 1), static_cast<std::ptrdiff_t>(pitch * kSamples * sizeof(S)));
      rows.luma[static_cast<int>(kOrder)](luma_at(filled), D::row(call.src[0], filled), width);
    }
    rows.lines(lines, luma_at(y > 0 ? y - 1 : y), luma_at(y), luma_at(y < call.height - 1 ? y + 1 : y), width,
               offset, 0, D::kMax);
    rows.blend[kSamples - 3](D::row(call.dst[0], y), D::row(call.src[0], y), lines, width, 1.0 - s);
  }
  std::free(scratch);
}

template <class D>
void sketch_words(CpuLevel level, const FrameCall& call, const Format& f, double s) {
  const WordRowsOf<D> rows = sketch_word_rows<D>(level);
  switch (f.order) {
    case Order::kRgb3: return call.family == Family::kPlanar ? sketch_planar<D>(call, s, rows.lines)
                                                              : sketch_packed_words<D, Order::kRgb3>(call, s, rows);
    case Order::kBgr3: return sketch_packed_words<D, Order::kBgr3>(call, s, rows);
    case Order::kRgb4: return sketch_packed_words<D, Order::kRgb4>(call, s, rows);
    case Order::kBgr4: return sketch_packed_words<D, Order::kBgr4>(call, s, rows);
  }
}

// Packed: the luma of the band plus the frame row above and below it where
// they exist, in a ring of three scratch rows (row y in slot (y - lo) % 3),
// filled just ahead of the line rows that read them so that each source row is
// read again while it is still in cache; then the row's line values, then the
// blend. On the fast levels the blend takes the integer form where the
// products alone show one, in a band of any size; failing that, a band of more
// than kSketchTablePixels pixels blends through a table built for the call, in
// the same allocation (and by an integer form where the table shows one).
void sketch_packed(const FrameCall& call, const Format& f, double s, const SketchRows& rows) {
  const int width = call.width;
  const int lo = call.rows.first > 0 ? call.rows.first - 1 : 0;
  const int hi = call.rows.end() < call.height ? call.rows.end() + 1 : call.height;
  const std::size_t ring = hi - lo < 3 ? static_cast<std::size_t>(hi - lo) : 3;
  const std::size_t pitch = static_cast<std::size_t>(width);
  const int bytes = f.family == Family::kPacked4 ? 1 : 0;
  const BlendProducts products(1.0 - s);
  Blend blend{1.0 - s, &products, nullptr, {}};
  BlendRow blend_row = rows.blend[bytes];
  const bool direct = rows.blend_short[bytes] != nullptr && find_linear_from_products(products, 1.0 - s, blend.form);
  if (direct) blend_row = blend.form.shift == kShortShift ? rows.blend_short[bytes] : rows.blend_linear[bytes];
  const bool tabled = !direct && rows.blend_table[bytes] != nullptr &&
                      static_cast<std::size_t>(call.rows.count) * pitch > kSketchTablePixels;
  const std::size_t table_bytes = tabled ? kSketchBlendTableBytes : 0;
  // The luma ring, then the row of line values, padded for the blends' vector reads.
  std::uint8_t* scratch = nullptr;
  if (ring + 1 <= (SIZE_MAX - table_bytes - kLinePadding) / pitch)
    scratch = static_cast<std::uint8_t*>(scratch_allocate(table_bytes + (ring + 1) * pitch + kLinePadding));
  if (scratch == nullptr) {
    if (f.copies) copy_rows(call.dst[0], call.src[0], call.rows);
    return;
  }
  std::uint8_t* luma = scratch + table_bytes;
  std::uint8_t* lines = luma + ring * pitch;
  std::memset(lines + pitch, 0, kLinePadding);
  auto luma_at = [&](int y) { return luma + static_cast<std::size_t>((y - lo) % 3) * pitch; };

  if (tabled) {
    rows.build_table(scratch, 1.0 - s);
    blend.table = scratch;
    blend_row = rows.blend_table[bytes];
    if (rows.find_linear != nullptr && rows.find_linear(1.0 - s, scratch, blend.form))
      blend_row = blend.form.shift == kShortShift ? rows.blend_short[bytes] : rows.blend_linear[bytes];
  }
  const LumaRow luma_row = rows.luma[static_cast<int>(f.order)];
  const int offset = sketch_packed_offset(s);
  int filled = lo;
  for (int y = call.rows.first; y < call.rows.end(); ++y) {
    for (; filled < (y + 2 < hi ? y + 2 : hi); ++filled) luma_row(luma_at(filled), call.src[0].row(filled), width);
    const std::uint8_t* above = luma_at(y > 0 ? y - 1 : y);
    const std::uint8_t* below = luma_at(y < call.height - 1 ? y + 1 : y);
    rows.lines(lines, above, luma_at(y), below, width, offset, 0, 255);
    blend_row(call.dst[0].row(y), call.src[0].row(y), lines, width, blend);
  }
  std::free(scratch);
}

}  // namespace
}  // namespace sketch

int sketch_planar_offset(double s) { return sketch::saturated_offset(400.0 * s - 200.0); }
int sketch_packed_offset(double s) { return sketch::saturated_offset(400.0 * (1.0 - s) - 200.0); }

void sketch_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
               bool whole_frame) {
  using namespace sketch;
  if (!admit_or_pass_through(dst, src, block, first_row, row_count, whole_frame)) return;
  const Format f = format_of(src->format);
  FrameCall call;
  if (!begin_call(dst, src, first_row, row_count, f.family, call, whole_frame, /*words=*/true, /*sample_views=*/true))
    return;
  if (call.rows.empty()) return;
  const double s = read_block<AmountBlock>(block).amount;
  if (call.sample_bytes == 2) {
    // Words: the stage functions of words of the level.
    with_depth(call.sample_bytes, call.depth, [&](auto d) {
      if constexpr (decltype(d)::kDeep) sketch_words<decltype(d)>(level, call, f, s);
    });
    return;
  }
  const SketchRows rows = sketch_rows(level);
  if (call.family == Family::kPacked3 || call.family == Family::kPacked4)
    sketch_packed(call, f, s, rows);
  else if (call.interleaved && layout_of(src->format).samples[0].step == 2)
    sketch_packed_422(call, layout_of(src->format).samples[0], s, rows);
  else
    sketch_planar<Bytes8>(call, s, rows.lines);
}

namespace {

void* make_sketch_block(double s, int* size) { return emit_block(AmountBlock{s}, size); }

constexpr EffectField kFields[] = {
    BANDFX_FIELD(AmountBlock, amount, kDouble, kPlain, 0.0, 1.0, true,
                 "Brightness offset and blend weight of the line drawing; follows the strength (equal to it) "
                 "unless set to another value"),
};

}  // namespace

const EffectDescriptor kSketchEffect = {
    .name = kSketchName,
    .summary = "Pencil line drawing blended over the picture",
    .kind = EffectKind::kStylize,
    .strength_text = "brightness offset and, in packed formats, blend weight from s",
    .negotiation = Negotiation::kPlanarOnly,
    .routine = band_routine<sketch_at>,
    .make_block = make_sketch_block,
    .block_size = sizeof(AmountBlock),
    .fields = kFields,
    .field_count = std::size(kFields),
    .handles_bgr24 = true,
    .chroma = ChromaRule::kNeutral,
    .sample_views = SampleViews::kAll,
};

}  // namespace bandfx
