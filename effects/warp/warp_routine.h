// SPDX-License-Identifier: MIT
// The warp routines' common body: the routine contract's checks, the guard,
// the pass-through copy, and the sampler on the path for the CPU level.
#pragma once

#include <optional>

extern "C" {
#include <libavutil/frame.h>
}

#include "effects/routines.h"
#include "effects/warp/warp_recording.h"
#include "effects/warp/warp_sampler.h"
#include "frame/frame_access.h"
#include "frame/pass_through.h"
#include "frame/pixel_format.h"
#include "runtime/cpu.h"
#include "runtime/scratch.h"

namespace bandfx::warp {

// The sampler's layouts for each family, and the same layouts writing down a
// sample plan (warp_recording.h).
struct PlainLayouts {
  template <int Bytes>
  detail::PackedLayout<Bytes> packed(const FrameCall& call) const {
    return detail::PackedLayout<Bytes>(call);
  }
  template <int ShiftX>
  detail::PlanarLayout<ShiftX> planar(const FrameCall& call) const {
    return detail::PlanarLayout<ShiftX>(call);
  }
};

// The same over words of depth D.
template <class D>
struct WordLayouts {
  template <int Bytes>
  detail::PackedLayout<Bytes, D> packed(const FrameCall& call) const {
    return detail::PackedLayout<Bytes, D>(call);
  }
  template <int ShiftX>
  detail::PlanarLayout<ShiftX, D> planar(const FrameCall& call) const {
    return detail::PlanarLayout<ShiftX, D>(call);
  }
};

template <class D = Bytes8>
struct RecordingLayouts {
  SamplePlan* plan;
  template <int Bytes>
  detail::RecordingPackedLayout<Bytes, D> packed(const FrameCall& call) const {
    return detail::RecordingPackedLayout<Bytes, D>(call, *plan);
  }
  template <int ShiftX>
  detail::RecordingPlanarLayout<ShiftX, D> planar(const FrameCall& call) const {
    return detail::RecordingPlanarLayout<ShiftX, D>(call, *plan);
  }
};

// Walks the band of a resolved call in its family's layout from `layouts`
// with the row pieces of `Rows`, after copying the alpha band; planar chroma
// of full width (4:4:4) has a layout of its own. False for an unhandled
// family (nothing written).
template <class Rows, class Layouts, class Mapping>
bool walk_family(const FrameCall& call, const Mapping& map, detail::StepTable& steps, const Layouts& layouts) {
  switch (call.family) {
    case Family::kPacked3:
      detail::walk_band<Rows>(layouts.template packed<3>(call), call, map, steps);
      return true;
    case Family::kPacked4:
      detail::walk_band<Rows>(layouts.template packed<4>(call), call, map, steps);
      return true;
    case Family::kPlanar:
      if (call.interleaved) {  // packed 4:2:2 (bytes, no alpha)
        detail::walk_band<Rows>(detail::Packed422Layout(call), call, map, steps);
        return true;
      }
      copy_alpha_band(call);
      if (call.chroma && call.shift_x == 0) {
        detail::walk_band<Rows>(layouts.template planar<0>(call), call, map, steps);
      } else {
        detail::walk_band<Rows>(layouts.template planar<1>(call), call, map, steps);
      }
      return true;
    case Family::kUnsupported:
      break;
  }
  return false;
}

// Runs the warp over the band with `map`, once the routine's checks and guard
// have passed: resolves the call from the source frame (an unhandled format,
// an empty frame or a plane it cannot address writes nothing), copies the
// alpha band, then walks the band in the family's layout with the row pieces
// of `Rows`. Without memory for the step table the band passes through.
template <class Rows, class Mapping>
void warp_sample(AVFrame* dst, const AVFrame* src, int first_row, int row_count, bool whole_frame,
                 const Mapping& map) {
  const Layout& layout = layout_of(src->format);
  const bool views = Mapping::kPacked422InPlace && layout.interleaved() && !layout.chroma_in_pairs();
  FrameCall call;
  if (!begin_call(dst, src, first_row, row_count, handled_family(src->format), call, whole_frame, true, views))
    return;
  const Scratch<detail::StepTable> steps;
  if (!steps) {
    pass_through_copy(dst, src, first_row, row_count, whole_frame);
    return;
  }
  if (call.sample_bytes == 1) {
    walk_family<Rows>(call, map, *steps, PlainLayouts{});
    return;
  }
  with_depth(call.sample_bytes, call.depth, [&](auto d) {
    using D = decltype(d);
    if constexpr (D::kDeep) walk_family<Rows>(call, map, *steps, WordLayouts<D>{});
  });
}

// The sampler paths of one mapping: the plain one, which a processor's init
// (`<effect>_init_avx2`, in the effect's `_avx2.cpp`) overrides with a faster
// one giving the same bytes.
template <class Mapping>
struct WarpPaths {
  using Sample = void (*)(AVFrame* dst, const AVFrame* src, int first_row, int row_count, bool whole_frame,
                          const Mapping& map);
  Sample sample = warp_sample<detail::PlainRows, Mapping>;
};

// The contract's checks and the guard, shared by the routine and its
// recorder: null frames write nothing; a null block, or a block for which
// `guard_holds` is true, gives the pass-through copy of the band; otherwise
// the mapping `make_mapping` builds from the block (its per-call constants
// computed there, once), for the sampler to run with.
template <class Block, class Mapping, class Guard, class MakeMapping>
std::optional<Mapping> warp_mapping(AVFrame* dst, const AVFrame* src, const void* block, int first_row,
                                    int row_count, bool whole_frame, Guard guard_holds, MakeMapping make_mapping) {
  if (!admit_or_pass_through(dst, src, block, first_row, row_count, whole_frame)) return std::nullopt;
  const Block b = read_block<Block>(block);
  if (guard_holds(b)) {
    pass_through_copy(dst, src, first_row, row_count, whole_frame);
    return std::nullopt;
  }
  return make_mapping(b);
}

// A warp routine on the sampler `paths` (chosen once per call, for the call's
// CPU level), after warp_mapping's checks; whole_frame places the band as
// part of one call over the whole frame (FrameCall::rule).
template <class Block, class Mapping, class Guard, class MakeMapping>
void run_warp(const WarpPaths<Mapping>& paths, AVFrame* dst, const AVFrame* src, const void* block, int first_row,
              int row_count, bool whole_frame, Guard guard_holds, MakeMapping make_mapping) {
  if (const auto map = warp_mapping<Block, Mapping>(dst, src, block, first_row, row_count, whole_frame,
                                                    guard_holds, make_mapping)) {
    paths.sample(dst, src, first_row, row_count, whole_frame, *map);
  }
}

// The warp routine recording `plan` while it renders the band as part of the
// whole frame (BandCall::whole_frame is taken as set): the same bytes as
// run_warp, on the plain row pieces. Rows are marked recorded only when the
// sampler wrote them: a guard's pass-through copy, an unhandled format or
// frames the plan was not made for leave the plan as it was.
template <class Block, class Mapping, class Guard, class MakeMapping>
void record_warp(const BandCall& c, SamplePlan& plan, Guard guard_holds, MakeMapping make_mapping) {
  const auto map = warp_mapping<Block, Mapping>(c.dst, c.src, c.block, c.first_row, c.row_count, true,
                                                guard_holds, make_mapping);
  if (!map) return;
  FrameCall call;
  if (!begin_call(c.dst, c.src, c.first_row, c.row_count, handled_family(c.src->format), call, true, true)) return;
  const Scratch<detail::StepTable> steps;
  if (!steps || !plan.matches(call, c.src->format)) {
    warp_sample<detail::PlainRows>(c.dst, c.src, c.first_row, c.row_count, true, *map);
    return;
  }
  // Words record the same places as bytes; the replay holds them to the depth.
  with_depth(call.sample_bytes, call.depth, [&](auto d) {
    if (walk_family<detail::PlainRows>(call, *map, *steps, RecordingLayouts<decltype(d)>{&plan}))
      plan.mark_recorded(call.rows);
  });
}

}  // namespace bandfx::warp
