// "Bulge": magnifies around the centre as a lens would. Inside the radius every
// pixel shows the content along its own ray at its distance times f = m * m,
// m = 1 - amount * (radius - r) / radius: smallest at the centre and 1 at the
// rim, so the magnified area meets the unmoved picture without a seam.
#include "effects/warp/bulge.h"

#include "effects/routines.h"
#include "effects/warp/warp_routine.h"

namespace bandfx {

namespace {

struct BulgeMapping : warp::Geometry {
  double amount;

  warp::Point operator()(double dx, double dy, double r) const {
    double t = (radius - r) / radius;
    t = t * amount;
    const double m = 1.0 - t;
    const double f = m * m;
    return {f * dx + center_x, f * dy + center_y};
  }

  // The same operations in four lanes: the same positions.
  static constexpr bool kApproximate = false;
  static constexpr bool kTurns = false;

  [[gnu::always_inline]] BANDFX_AVX2 warp::Mapped4 map4(__m256d dx, __m256d dy, __m256d r) const {
    const __m256d rad = _mm256_set1_pd(radius);
    __m256d t = _mm256_div_pd(_mm256_sub_pd(rad, r), rad);
    t = _mm256_mul_pd(t, _mm256_set1_pd(amount));
    const __m256d m = _mm256_sub_pd(_mm256_set1_pd(1.0), t);
    const __m256d f = _mm256_mul_pd(m, m);
    return warp::exact4(_mm256_add_pd(_mm256_mul_pd(f, dx), _mm256_set1_pd(center_x)),
                        _mm256_add_pd(_mm256_mul_pd(f, dy), _mm256_set1_pd(center_y)));
  }
};

}  // namespace

void bulge_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
              bool whole_frame) {
  warp::run_warp<RadialBlock>(
      level, dst, src, block, first_row, row_count, whole_frame,
      [](const RadialBlock& b) { return b.radius < warp::kGuardLimit || b.amount < warp::kGuardLimit; },
      [](const RadialBlock& b) { return BulgeMapping{{b.center_x, b.center_y, b.radius}, b.amount}; });
}

namespace {

void* make_bulge_block(double s, int* size) { return emit_block(RadialBlock{0.5, 0.5, 0.25, s}, size); }

constexpr EffectField kFields[] = {
    BANDFX_CENTER_FIELDS(RadialBlock, "bulge"),
    BANDFX_FIELD(RadialBlock, radius, kDouble, kFraction, 0.0, 2.0, false,
                 "Distance from the centre within which pixels move, in fractions of the frame's width and "
                 "height"),
    // Amounts of 0 and below leave the picture as it is.
    BANDFX_FIELD(RadialBlock, amount, kDouble, kPlain, 0.0, 1.0, true,
                 "Magnification strength; follows the strength (equal to it) unless set to another value"),
};

}  // namespace

const EffectDescriptor kBulgeEffect = {
    kBulgeName, "Magnifies the picture around a centre point like a lens", Negotiation::kThreeFormats,
    band_routine<bulge_at>, make_bulge_block, sizeof(RadialBlock), kFields, std::size(kFields),
    /*split_invariant=*/false, /*passes_through=*/false,
};

}  // namespace bandfx
