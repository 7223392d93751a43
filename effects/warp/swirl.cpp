// SPDX-License-Identifier: MIT
// "Swirl": turns every pixel inside the radius about the centre by an angle
// that is largest at the centre (angle / 45 radians) and falls to zero at the
// rim with the square of the distance from it. A positive angle turns the
// content clockwise on screen.
#include "effects/warp/swirl.h"

#include "effects/routines.h"
#include "effects/warp/swirl_mapping.h"
#include "runtime/simd.h"

namespace bandfx {

namespace {

warp::WarpPaths<warp::SwirlMapping> swirl_paths(CpuLevel level) {
  return dispatch_table(level, warp::WarpPaths<warp::SwirlMapping>{}, BANDFX_AVX2_INIT(warp::swirl_init_avx2));
}

// Only the angle is guarded: a radius of 0 or less turns nothing and
// leaves the sampler's stepped copy.
bool swirl_guard(const SwirlBlock& b) { return b.angle < warp::kGuardLimit; }

warp::SwirlMapping swirl_mapping(const SwirlBlock& b) {
  return warp::SwirlMapping{{b.center_x, b.center_y, b.radius}, b.angle / 360.0};
}

}  // namespace

void swirl_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
              bool whole_frame) {
  warp::run_warp<SwirlBlock>(swirl_paths(level), dst, src, block, first_row, row_count, whole_frame,
                             swirl_guard, swirl_mapping);
}

void record_swirl(const BandCall& call, SamplePlan& plan) {
  warp::record_warp<SwirlBlock, warp::SwirlMapping>(call, plan, swirl_guard, swirl_mapping);
}

namespace {

void* make_swirl_block(double s, int* size) { return emit_block(SwirlBlock{0.5, 0.5, 1.0, s * 360.0}, size); }

constexpr EffectField kFields[] = {
    BANDFX_CENTER_FIELDS(SwirlBlock, "swirl"),
    BANDFX_FIELD(SwirlBlock, radius, kDouble, kFraction, 0.0, 2.0, false,
                 "Distance from the centre within which pixels turn, in fractions of the frame's width and "
                 "height (1 covers the whole frame)"),
    // Angles of 0 and below leave the picture as it is.
    BANDFX_FIELD(SwirlBlock, angle, kDouble, kDegrees, 0.0, 360.0, true,
                 "Twist in degrees (the turn at the centre is angle / 45 radians); follows the strength "
                 "(strength x 360) unless set to another value", FieldGuard::kBelowMinimum),
};

}  // namespace

const EffectDescriptor kSwirlEffect = {
    .name = kSwirlName,
    .summary = "Twists the picture around a centre point",
    .kind = EffectKind::kDistort,
    .strength_text = "angle 360·s (8 radians of turn at the centre at 10000)",
    .negotiation = Negotiation::kThreeFormats,
    .routine = band_routine<swirl_at>,
    .make_block = make_swirl_block,
    .block_size = sizeof(SwirlBlock),
    .fields = kFields,
    .field_count = std::size(kFields),
    .chroma = ChromaRule::kFromLuma,
    .record_plan = record_swirl,
};

}  // namespace bandfx
