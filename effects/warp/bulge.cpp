// SPDX-License-Identifier: MIT
// "Bulge": magnifies around the centre as a lens would. Inside the radius every
// pixel shows the content along its own ray at its distance times f = m * m,
// m = 1 - amount * (radius - r) / radius: smallest at the centre and 1 at the
// rim, so the magnified area meets the unmoved picture without a seam.
#include "effects/warp/bulge.h"

#include "effects/routines.h"
#include "effects/warp/bulge_mapping.h"
#include "runtime/simd.h"

namespace bandfx {

namespace {

warp::WarpPaths<warp::BulgeMapping> bulge_paths(CpuLevel level) {
  return dispatch_table(level, warp::WarpPaths<warp::BulgeMapping>{}, BANDFX_AVX2_INIT(warp::bulge_init_avx2));
}

bool bulge_guard(const RadialBlock& b) { return b.radius < warp::kGuardLimit || b.amount < warp::kGuardLimit; }

warp::BulgeMapping bulge_mapping(const RadialBlock& b) {
  return warp::BulgeMapping{{b.center_x, b.center_y, b.radius}, b.amount};
}

}  // namespace

void bulge_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
              bool whole_frame) {
  warp::run_warp<RadialBlock>(bulge_paths(level), dst, src, block, first_row, row_count, whole_frame,
                              bulge_guard, bulge_mapping);
}

namespace {

void* make_bulge_block(double s, int* size) { return emit_block(RadialBlock{0.5, 0.5, 0.25, s}, size); }

constexpr EffectField kFields[] = {
    BANDFX_CENTER_FIELDS(RadialBlock, "bulge"),
    BANDFX_FIELD(RadialBlock, radius, kDouble, kFraction, 0.0, 2.0, false,
                 "Distance from the centre within which pixels move, in fractions of the frame's width and "
                 "height", FieldGuard::kBelowMinimum),
    // Amounts of 0 and below leave the picture as it is.
    BANDFX_FIELD(RadialBlock, amount, kDouble, kPlain, 0.0, 1.0, true,
                 "Magnification strength; follows the strength (equal to it) unless set to another value",
                 FieldGuard::kBelowMinimum),
};

}  // namespace

const EffectDescriptor kBulgeEffect = {
    .name = kBulgeName,
    .summary = "Magnifies the picture around a centre point like a lens",
    .kind = EffectKind::kDistort,
    .strength_text = "amount s within a quarter of the frame",
    .negotiation = Negotiation::kThreeFormats,
    .routine = band_routine<bulge_at>,
    .make_block = make_bulge_block,
    .block_size = sizeof(RadialBlock),
    .fields = kFields,
    .field_count = std::size(kFields),
    .chroma = ChromaRule::kFromLuma,
    .sample_views = SampleViews::kPacked422,
};

}  // namespace bandfx
