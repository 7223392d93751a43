// SPDX-License-Identifier: MIT
// "Pinch": inside the radius every pixel shows the content along its own ray
// from the centre at its distance times k = 1 + 2 * amount * (0.5 - r). The
// ring r = 0.5 stays in place whatever the radius; inside it the picture is
// drawn toward the centre, beyond it pushed outward.
#include "effects/warp/pinch.h"

#include "effects/routines.h"
#include "effects/warp/pinch_mapping.h"
#include "runtime/simd.h"

namespace bandfx {

namespace {

warp::WarpPaths<warp::PinchMapping> pinch_paths(CpuLevel level) {
  return dispatch_table(level, warp::WarpPaths<warp::PinchMapping>{}, BANDFX_AVX2_INIT(warp::pinch_init_avx2));
}

bool pinch_guard(const RadialBlock& b) { return b.radius < warp::kGuardLimit || b.amount < warp::kGuardLimit; }

warp::PinchMapping pinch_mapping(const RadialBlock& b) {
  return warp::PinchMapping{{b.center_x, b.center_y, b.radius}, b.amount};
}

}  // namespace

void pinch_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
              bool whole_frame) {
  warp::run_warp<RadialBlock>(pinch_paths(level), dst, src, block, first_row, row_count, whole_frame,
                              pinch_guard, pinch_mapping);
}

void record_pinch(const BandCall& call, SamplePlan& plan) {
  warp::record_warp<RadialBlock, warp::PinchMapping>(call, plan, pinch_guard, pinch_mapping);
}

namespace {

void* make_pinch_block(double s, int* size) { return emit_block(RadialBlock{0.5, 0.5, 1.0, s}, size); }

constexpr EffectField kFields[] = {
    BANDFX_CENTER_FIELDS(RadialBlock, "pinch"),
    BANDFX_FIELD(RadialBlock, radius, kDouble, kFraction, 0.0, 2.0, false,
                 "Distance from the centre within which pixels move, in fractions of the frame's width and "
                 "height", FieldGuard::kBelowMinimum),
    // Amounts of 0 and below leave the picture as it is.
    BANDFX_FIELD(RadialBlock, amount, kDouble, kPlain, 0.0, 1.0, true,
                 "Pinch strength; follows the strength (equal to it) unless set to another value",
                 FieldGuard::kBelowMinimum),
};

}  // namespace

const EffectDescriptor kPinchEffect = {
    .name = kPinchName,
    .summary = "Squeezes the picture towards a centre point",
    .kind = EffectKind::kDistort,
    .strength_text = "amount s",
    .negotiation = Negotiation::kThreeFormats,
    .routine = band_routine<pinch_at>,
    .make_block = make_pinch_block,
    .block_size = sizeof(RadialBlock),
    .fields = kFields,
    .field_count = std::size(kFields),
    .chroma = ChromaRule::kFromLuma,
    .record_plan = record_pinch,
};

}  // namespace bandfx
