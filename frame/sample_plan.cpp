// SPDX-License-Identifier: MIT
#include "frame/sample_plan.h"

#include <algorithm>
#include <cstring>

#include "frame/pass_through.h"
#include "frame/simd.h"

namespace bandfx {

// Each side is limited so that row and column fit the 16-bit halves of a place, and the widened
// product then limits memory. A 4096 x 4096 frame has 16777216 pixels, exactly kMaxPixels, and
// still fits.
bool SamplePlan::fits(int format, int width, int height) {
  if (copy_family(format) == Family::kUnsupported) return false;
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
  return static_cast<long long>(width) * height <= kMaxPixels;
}

// The size_t casts widen the products before multiplying. Row flags start at 0, so a new plan is
// not complete until every row has been marked.
SamplePlan::SamplePlan(int format, int width, int height)
    : format_(format), width_(width), height_(height), planar_(is_planar(copy_family(format))) {
  places_.resize(static_cast<std::size_t>(width) * height);
  if (planar_) chroma_places_.resize(static_cast<std::size_t>(chroma_size(width)) * chroma_size(height));
  recorded_.assign(static_cast<std::size_t>(height), 0);
}

// Each row has its own byte, so bands marking different rows at once touch separate memory; packed
// bits would share it.
void SamplePlan::mark_recorded(Band rows) {
  const Band r = clip_band(rows.first, rows.count, height_);
  if (!r.empty()) std::fill_n(recorded_.begin() + r.first, r.count, std::uint8_t{1});
}

// The flags are read without locking, so recording must have finished, and been synchronised with
// this thread, before the call.
bool SamplePlan::complete() const {
  return std::all_of(recorded_.begin(), recorded_.end(), [](std::uint8_t v) { return v != 0; });
}

namespace {

// Places are used without a bounds check, so each must lie inside the source plane. With Bytes 3,
// place 0x00020005 reads 3 bytes from byte 15 of row 2.
template <int Bytes>
void gather_row_plain(std::uint8_t* out, const SrcPlane& src, const std::uint32_t* places, int width) {
  for (int i = 0; i < width; ++i) {
    const std::uint32_t p = places[i];
    const std::ptrdiff_t column = SamplePlan::column_of(p);
    std::memcpy(out + static_cast<std::ptrdiff_t>(i) * Bytes, src.row(SamplePlan::row_of(p)) + column * Bytes, Bytes);
  }
}

}  // namespace

GatherRows gather_rows(CpuLevel level) {
  // The table starts with the plain versions, so an entry the AVX2 setup does not replace still
  // works.
  GatherRows rows{gather_row_plain<1>, gather_row_plain<3>, gather_row_plain<4>};
#if BANDFX_X86
  if (level >= CpuLevel::kAvx2) gather_init_avx2(rows);
#else
  (void)level;
#endif
  return rows;
}

bool replay_plan(const SamplePlan& plan, AVFrame* dst, const AVFrame* src, int first_row, int row_count,
                 CpuLevel level) {
  if (dst == nullptr || src == nullptr || src->format != plan.format()) return false;
  FrameCall call;
  // Passing true starts the rule at frame row 0, so chroma follows even frame rows wherever the
  // band begins.
  if (!begin_call(dst, src, first_row, row_count, copy_family(src->format), call, true)) return false;
  if (!plan.matches(call, src->format)) return false;
  copy_alpha_band(call);
  const GatherRows gather = gather_rows(level);
  for (int r = call.rows.first; r < call.rows.end(); ++r) {
    const std::uint32_t* places = plan.places(r);
    switch (call.family) {
      case Family::kPacked3:
        gather.bytes3(call.dst[0].row(r), call.src[0], places, call.width);
        break;
      case Family::kPacked4:
        gather.bytes4(call.dst[0].row(r), call.src[0], places, call.width);
        break;
      case Family::kPlanar420:
      case Family::kPlanar420A:
        gather.bytes1(call.dst[0].row(r), call.src[0], places, call.width);
        // For band [3, 6) only row 4 passes, writing chroma row 2, the same row chroma_band gives.
        if (call.writes_chroma(r)) {
          const int cr = call.chroma_row_of(r);
          // U and V share one list of places, as both planes have the same size.
          const std::uint32_t* chroma = plan.chroma_places(cr);
          gather.bytes1(call.dst[1].row(cr), call.src[1], chroma, call.chroma_width);
          gather.bytes1(call.dst[2].row(cr), call.src[2], chroma, call.chroma_width);
        }
        break;
      case Family::kUnsupported:
        return false;
    }
  }
  return true;
}

}  // namespace bandfx
