// SPDX-License-Identifier: MIT
// "Ground Glass": every destination sample takes the source sample at a random
// offset of -radius .. radius - 1 in each direction, clamped to its plane, so
// edges break into grain while colours stay as they were. "Comicbook" and
// "Stretch" run this routine too; their null blocks give the pass-through copy.
//
// Two draws per written sample, horizontal then vertical: packed pixels or luma
// first, row by row from the top of the band and left to right, then the chroma
// band in the same order, one pair of draws per chroma position so U and V
// move together. Alpha is copied, never displaced.
//
// The draws come from the calling thread's generator (what filter_video_frame
// uses), a test's sequence, or, seeded, from a generator started afresh at every
// row from (seed, plane, row): the grain is then a function of the seed and the
// sample's position alone, the same bytes for any split of the frame and any
// number of threads.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "effects/warp/ground_glass.h"

#include "effects/routines.h"
#include "effects/warp/draws.h"
#include "frame/frame_access.h"
#include "frame/pass_through.h"
#include "frame/sample_depth.h"
#include "runtime/prefetch.h"

namespace bandfx {

namespace {

// The draws of one call from the thread's generator, held in a local for the
// whole call so that a draw costs a few register operations.
class GeneratorDraws {
 public:
  GeneratorDraws() : home_(thread_draw_state()), local_(home_) {}
  ~GeneratorDraws() { home_ = local_; }
  GeneratorDraws(const GeneratorDraws&) = delete;
  GeneratorDraws& operator=(const GeneratorDraws&) = delete;

  void begin_row(int /*plane*/, int /*row*/) {}
  void pair(int& first, int& second) { local_.draw_pair(first, second); }
  void two_pairs(int& first0, int& second0, int& first1, int& second1) {
    local_.draw_two_pairs(first0, second0, first1, second1);
  }

 private:
  DrawState& home_;
  DrawState local_;
};

// Seeded draws: each row of each plane (0: packed pixels or luma, 1: the U and
// V pair) starts its own generator from the seed and its position, so what a
// row draws does not depend on which rows were drawn before it.
class SeededDraws {
 public:
  explicit SeededDraws(std::uint64_t seed) : seed_(seed) {}
  void begin_row(int plane, int row) {
    local_ = seeded_draw_state(static_cast<std::uint64_t>(plane) << 32 | static_cast<std::uint32_t>(row), seed_);
  }
  void pair(int& first, int& second) { local_.draw_pair(first, second); }
  void two_pairs(int& first0, int& second0, int& first1, int& second1) {
    local_.draw_two_pairs(first0, second0, first1, second1);
  }

 private:
  std::uint64_t seed_;
  DrawState local_;
};

// The draws of one call from a test's sequence.
class SourceDraws {
 public:
  explicit SourceDraws(const DrawSource& source) : source_(source) {}
  void begin_row(int /*plane*/, int /*row*/) {}
  void pair(int& first, int& second) {
    first = source_.draw(source_.context) & kDrawMax;
    second = source_.draw(source_.context) & kDrawMax;
  }
  void two_pairs(int& first0, int& second0, int& first1, int& second1) {
    pair(first0, second0);
    pair(first1, second1);
  }

 private:
  const DrawSource& source_;
};

// A position moved by one draw. In 64 bits, so that neither the displacement
// nor the sum can overflow; clamped to 0 .. size - 1 where the square around
// the position reaches past the plane's edge (kClamp).
template <bool kClamp>
inline int pick(int at, std::int32_t radius, int r, int size) {
  const std::int64_t p = at + displacement(radius, r);
  if constexpr (kClamp) {
    if (p < 0) return 0;
    if (p >= size) return size - 1;
  }
  return static_cast<int>(p);
}

// Samples [x0, x1) of destination row y, kStep bytes apart (kBytes, or a
// sample view's step). kClampX and kClampY say whether the picks of these
// samples can leave the plane sideways or vertically.
template <class D, int kBytes, int kPlanes, int kStep, bool kClampX, bool kClampY, class Draws>
inline void displace_span(std::uint8_t* const* out, const SrcPlane* src, int y, int x0, int x1, int w, int h,
                          std::int32_t radius, Draws& draws) {
  for (int x = x0; x < x1; ++x) {
    int r1, r2;
    draws.pair(r1, r2);
    const int sx = pick<kClampX>(x, radius, r1, w);
    const int sy = pick<kClampY>(y, radius, r2, h);
    for (int p = 0; p < kPlanes; ++p) {
      move_pixel<D, kBytes>(out[p] + static_cast<std::ptrdiff_t>(x) * kStep,
                            src[p].row(sy) + static_cast<std::ptrdiff_t>(sx) * kStep);
    }
  }
}

// Picks reach x - radius .. x + radius - 1, so columns radius .. w - radius
// stay inside the row: [first, end). The columns left and right of them are
// clamped.
struct InnerColumns {
  int first, end;
  InnerColumns(std::int32_t radius, int w)
      : first(radius < w ? radius : w), end(w - radius + 1 > first ? w - radius + 1 : first) {}
};

template <class D, int kBytes, int kPlanes, int kStep, bool kClampY, class Draws>
inline void displace_row(std::uint8_t* const* out, const SrcPlane* src, int y, int w, int h, std::int32_t radius,
                         Draws& draws) {
  const InnerColumns inner(radius, w);
  displace_span<D, kBytes, kPlanes, kStep, true, kClampY>(out, src, y, 0, inner.first, w, h, radius, draws);
  displace_span<D, kBytes, kPlanes, kStep, false, kClampY>(out, src, y, inner.first, inner.end, w, h, radius, draws);
  displace_span<D, kBytes, kPlanes, kStep, true, kClampY>(out, src, y, inner.end, w, w, h, radius, draws);
}

// Radii up to this take the picks' rows from a table made per row (below);
// larger ones, which only custom blocks give, clamp every pick as it comes.
inline constexpr std::int32_t kRowTableRadius = 64;

// Samples [x0, x1) of destination row y, their rows from the row's table:
// entry b of rows[p], for the vertical draw's b = (radius * r2) >> 14 (0 ..
// 2 radius - 1), is the byte offset from the source row y to row y + b - radius
// clamped to the plane. A pick then costs one multiply fewer, and rows near
// the top and bottom need no clamp of their own.
template <class D, int kBytes, int kPlanes, int kStep, bool kClampX, class Draws>
inline void displace_span_rows(std::uint8_t* const* out, const std::uint8_t* const* in, const std::ptrdiff_t* const* rows,
                               int x0, int x1, int w, std::int32_t radius, Draws& draws) {
  const std::ptrdiff_t rad = radius;
  const auto put = [&](std::ptrdiff_t x, int r1, int r2) {
    std::ptrdiff_t sx = x + ((rad * r1) >> 14) - rad;
    if constexpr (kClampX) sx = sx < 0 ? 0 : (sx >= w ? w - 1 : sx);
    const std::ptrdiff_t b = (rad * r2) >> 14;
    for (int p = 0; p < kPlanes; ++p) move_pixel<D, kBytes>(out[p] + x * kStep, in[p] + rows[p][b] + sx * kStep);
  };
  std::ptrdiff_t x = x0;
  for (; x + 1 < x1; x += 2) {
    int r1, r2, r3, r4;
    draws.two_pairs(r1, r2, r3, r4);
    put(x, r1, r2);
    put(x + 1, r3, r4);
  }
  if (x < x1) {
    int r1, r2;
    draws.pair(r1, r2);
    put(x, r1, r2);
  }
}

// Displaces `rows` of kPlanes planes that share their geometry (packed pixels
// or luma: one plane; chroma: U and V with one pick each), kBytes bytes a sample,
// kStep bytes from one sample to the next (more than kBytes in sample views).
// w and h bound the picks; each sample's bytes move together. `plane` names the
// planes for seeded draws.
template <class D, int kBytes, int kPlanes, class Draws, int kStep = kBytes>
void displace(const DstPlane* dst, const SrcPlane* src, Band rows, int w, int h, std::int32_t radius, int plane,
              Draws& draws) {
  if (radius <= kRowTableRadius) {
    std::ptrdiff_t table[kPlanes][2 * kRowTableRadius];
    const std::ptrdiff_t* row_tables[kPlanes];
    for (int p = 0; p < kPlanes; ++p) row_tables[p] = table[p];
    const InnerColumns inner(radius, w);
    for (int y = rows.first; y < rows.end(); ++y) {
      draws.begin_row(plane, y);
      std::uint8_t* out[kPlanes];
      const std::uint8_t* in[kPlanes];
      for (int p = 0; p < kPlanes; ++p) {
        out[p] = dst[p].row(y);
        in[p] = src[p].row(y);
        // The same for every row but the radius rows at each end of the plane.
        for (int b = 0; b < 2 * radius; ++b) {
          const std::int64_t sy = std::clamp<std::int64_t>(static_cast<std::int64_t>(y) + b - radius, 0, h - 1);
          table[p][b] = static_cast<std::ptrdiff_t>(sy - y) * src[p].stride;
        }
      }
      // The source row the next row's picks reach first, asked for ahead:
      // the picks hop among 2 radius rows, where the processor's prefetchers
      // see no stream, and a frame of words often lies beyond the cache.
      if (y + radius < h)
        for (int p = 0; p < kPlanes; ++p) prefetch_bytes(src[p].row(y + radius), static_cast<std::ptrdiff_t>(w) * kStep);
      displace_span_rows<D, kBytes, kPlanes, kStep, true>(out, in, row_tables, 0, inner.first, w, radius, draws);
      displace_span_rows<D, kBytes, kPlanes, kStep, false>(out, in, row_tables, inner.first, inner.end, w, radius,
                                                           draws);
      displace_span_rows<D, kBytes, kPlanes, kStep, true>(out, in, row_tables, inner.end, w, w, radius, draws);
    }
    return;
  }
  for (int y = rows.first; y < rows.end(); ++y) {
    draws.begin_row(plane, y);
    std::uint8_t* out[kPlanes];
    for (int p = 0; p < kPlanes; ++p) out[p] = dst[p].row(y);
    // Rows radius .. h - radius pick only rows of the plane.
    if (y >= radius && static_cast<std::int64_t>(y) + radius <= h) {
      displace_row<D, kBytes, kPlanes, kStep, false>(out, src, y, w, h, radius, draws);
    } else {
      displace_row<D, kBytes, kPlanes, kStep, true>(out, src, y, w, h, radius, draws);
    }
  }
}

// The call in samples of D (bytes or words): the draws are the same at every
// depth, only the bytes a pick moves differ.
template <class D, class Draws>
void run_depth(const FrameCall& call, std::int32_t radius, Draws& draws) {
  constexpr int b = static_cast<int>(sizeof(typename D::Sample));
  switch (call.family) {
    case Family::kPacked3:
      displace<D, 3 * b, 1>(&call.dst[0], &call.src[0], call.rows, call.width, call.height, radius, 0, draws);
      return;
    case Family::kPacked4:
      displace<D, 4 * b, 1>(&call.dst[0], &call.src[0], call.rows, call.width, call.height, radius, 0, draws);
      return;
    case Family::kPlanar:
      if (call.interleaved) {
        // Packed 4:2:2 (bytes): luma samples 2 bytes apart, U and V 4, in the
        // planar order of draws (every luma row, then the chroma rows).
        displace<D, 1, 1, Draws, 2>(&call.dst[0], &call.src[0], call.rows, call.width, call.height, radius, 0,
                                    draws);
        displace<D, 1, 2, Draws, 4>(&call.dst[1], &call.src[1], call.chroma_rows, call.chroma_width,
                                    call.chroma_height, radius, 1, draws);
        return;
      }
      copy_alpha_band(call);
      displace<D, b, 1>(&call.dst[0], &call.src[0], call.rows, call.width, call.height, radius, 0, draws);
      if (call.chroma)
        displace<D, b, 2>(&call.dst[1], &call.src[1], call.chroma_rows, call.chroma_width, call.chroma_height,
                          radius, 1, draws);
      return;
    case Family::kUnsupported:
      return;
  }
}

template <class Draws>
void run(const FrameCall& call, std::int32_t radius, Draws& draws) {
  with_depth(call.sample_bytes, call.depth, [&](auto d) { run_depth<decltype(d)>(call, radius, draws); });
}

}  // namespace

void ground_glass_at(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
                     bool whole_frame, GrainSource grain) {
  if (!admit_or_pass_through(dst, src, block, first_row, row_count, whole_frame)) return;
  const std::int32_t radius = read_block<GroundGlassBlock>(block).radius;
  // W / 2 and H / 2 round toward zero: a 40- or 41-wide frame admits radii up
  // to 19, and a frame 3 or fewer samples wide or high always gets the copy.
  if (radius <= 0 || radius >= src->width / 2 || radius >= src->height / 2) {
    pass_through_copy(dst, src, first_row, row_count, whole_frame);
    return;
  }
  const Layout& layout = layout_of(src->format);
  FrameCall call;
  if (!begin_call(dst, src, first_row, row_count, handled_family(src->format), call, whole_frame, true,
                  /*sample_views=*/layout.interleaved() && !layout.chroma_in_pairs()))
    return;

  if (grain.seeded) {
    SeededDraws draws(grain.seed);
    run(call, radius, draws);
  } else if (const DrawSource* source = draw_source_for_testing()) {
    SourceDraws draws(*source);
    run(call, radius, draws);
  } else {
    GeneratorDraws draws;
    run(call, radius, draws);
  }
}

void ground_glass(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count) {
  ground_glass_at(dst, src, block, first_row, row_count, false, {});
}

// The routine has no fast path; a seeded call draws the seeded grain.
void ground_glass_routine(const BandCall& call) {
  ground_glass_at(call.dst, call.src, call.block, call.first_row, call.row_count, call.whole_frame,
                  {call.seeded, call.seed});
}

namespace {

// |strength| <= 2^31 keeps |s * 20| below 4.3e6, so the truncation always fits.
void* make_ground_glass_block(double s, int* size) {
  return emit_block(GroundGlassBlock{static_cast<std::int32_t>(s * 20.0)}, size);
}

constexpr EffectField kFields[] = {
    BANDFX_FIELD(GroundGlassBlock, radius, kInt32, kPixels, 0.0, 100.0, true,
                 "Largest random displacement in pixels, truncated to a whole number; 0 or less, or half the "
                 "frame's width or height and more, passes the frame through; follows the strength "
                 "(strength x 20) unless set to another value", FieldGuard::kRadiusInFrame),
};

}  // namespace

// Random anyway: whatever the split, the grain differs from call to call.
const EffectDescriptor kGroundGlassEffect = {
    .name = kGroundGlassName,
    .summary = "Frosted glass: every pixel is taken from a random spot near it",
    .kind = EffectKind::kDistort,
    .strength_text = "radius trunc(20·s) samples; below 500 the frame passes unchanged",
    .negotiation = Negotiation::kThreeFormats,
    .routine = ground_glass_routine,
    .make_block = make_ground_glass_block,
    .block_size = sizeof(GroundGlassBlock),
    .fields = kFields,
    .field_count = std::size(kFields),
    .draws_grain = true,
    .sample_views = SampleViews::kPacked422,
};

}  // namespace bandfx
