// "Pinch": inside the radius every pixel shows the content along its own ray
// from the centre at its distance times k = 1 + 2 * amount * (0.5 - r). The
// ring r = 0.5 stays in place whatever the radius; inside it the picture is
// drawn toward the centre, beyond it pushed outward.
#include "effects/warp/pinch.h"

#include "effects/routines.h"
#include "effects/warp/warp_routine.h"

namespace bandfx {

namespace {

struct PinchMapping : warp::Geometry {
  double amount;

  warp::Point operator()(double dx, double dy, double r) const {
    const double p = 0.5 - r;
    const double k = (p + p) * amount + 1.0;
    return {k * dx + center_x, k * dy + center_y};
  }

  // The same operations in four lanes: the same positions.
  static constexpr bool kApproximate = false;
  static constexpr bool kTurns = false;

  [[gnu::always_inline]] BANDFX_AVX2 warp::Mapped4 map4(__m256d dx, __m256d dy, __m256d r) const {
    const __m256d p = _mm256_sub_pd(_mm256_set1_pd(0.5), r);
    const __m256d k = _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(p, p), _mm256_set1_pd(amount)), _mm256_set1_pd(1.0));
    return warp::exact4(_mm256_add_pd(_mm256_mul_pd(k, dx), _mm256_set1_pd(center_x)),
                        _mm256_add_pd(_mm256_mul_pd(k, dy), _mm256_set1_pd(center_y)));
  }
};

}  // namespace

void pinch_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
              bool whole_frame) {
  warp::run_warp<RadialBlock>(
      level, dst, src, block, first_row, row_count, whole_frame,
      [](const RadialBlock& b) { return b.radius < warp::kGuardLimit || b.amount < warp::kGuardLimit; },
      [](const RadialBlock& b) { return PinchMapping{{b.center_x, b.center_y, b.radius}, b.amount}; });
}

namespace {

void* make_pinch_block(double s, int* size) { return emit_block(RadialBlock{0.5, 0.5, 1.0, s}, size); }

constexpr EffectField kFields[] = {
    BANDFX_CENTER_FIELDS(RadialBlock, "pinch"),
    BANDFX_FIELD(RadialBlock, radius, kDouble, kFraction, 0.0, 2.0, false,
                 "Distance from the centre within which pixels move, in fractions of the frame's width and "
                 "height"),
    // Amounts of 0 and below leave the picture as it is.
    BANDFX_FIELD(RadialBlock, amount, kDouble, kPlain, 0.0, 1.0, true,
                 "Pinch strength; follows the strength (equal to it) unless set to another value"),
};

}  // namespace

const EffectDescriptor kPinchEffect = {
    kPinchName, "Squeezes the picture towards a centre point", Negotiation::kThreeFormats, band_routine<pinch_at>,
    make_pinch_block, sizeof(RadialBlock), kFields, std::size(kFields),
    /*split_invariant=*/false, /*passes_through=*/false,
};

}  // namespace bandfx
