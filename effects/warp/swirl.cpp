// "Swirl": turns every pixel inside the radius about the centre by an angle
// that is largest at the centre (angle / 45 radians) and falls to zero at the
// rim with the square of the distance from it. A positive angle turns the
// content clockwise on screen.
#include <cmath>

#include "effects/warp/swirl.h"

#include "effects/routines.h"
#include "effects/warp/warp_routine.h"

namespace bandfx {

namespace {

struct TurnMapping : warp::Geometry {
  double g;  // angle / 360, once per call

  warp::Point operator()(double dx, double dy, double r) const {
    double t = (radius - r) / radius;
    t = t * t;
    const double theta = (t * g) * 8.0;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    return {(c * dx + s * dy) + center_x, (c * dy - s * dx) + center_y};
  }

  // The same operations in four lanes, with sine and cosine from sincos4: each
  // within kSinCosError of the library's. The sampler takes the angles of a
  // slice (angle4), then their sines and cosines, then the positions (turn4),
  // each in a pass of its own. A position (c dx + s dy) + cx then lies within
  // (kSinCosError + a few roundings) * (|dx| + |dy| + |cx|) of the plain one;
  // the tolerance takes 2^-38 for the factor, four times that bound.
  static constexpr bool kApproximate = true;
  static constexpr bool kTurns = true;

  [[gnu::always_inline]] BANDFX_AVX2 __m256d angle4(__m256d r) const {
    const __m256d rad = _mm256_set1_pd(radius);
    __m256d t = _mm256_div_pd(_mm256_sub_pd(rad, r), rad);
    t = _mm256_mul_pd(t, t);
    return _mm256_mul_pd(_mm256_mul_pd(t, _mm256_set1_pd(g)), _mm256_set1_pd(8.0));
  }

  // The positions from the sines s and cosines c of the angles.
  [[gnu::always_inline]] BANDFX_AVX2 warp::Mapped4 turn4(__m256d dx, __m256d dy, __m256d s, __m256d c) const {
    warp::Mapped4 m;
    m.x = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c, dx), _mm256_mul_pd(s, dy)), _mm256_set1_pd(center_x));
    m.y = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(c, dy), _mm256_mul_pd(s, dx)), _mm256_set1_pd(center_y));
    const __m256d sign_bit = _mm256_set1_pd(-0.0);
    const __m256d reach = _mm256_add_pd(_mm256_andnot_pd(sign_bit, dx), _mm256_andnot_pd(sign_bit, dy));
    const __m256d factor = _mm256_set1_pd(0x1p-38);
    static_assert(warp::kSinCosError <= 0x1p-40);
    m.tolerance_x = _mm256_mul_pd(_mm256_add_pd(reach, _mm256_set1_pd(std::fabs(center_x))), factor);
    m.tolerance_y = _mm256_mul_pd(_mm256_add_pd(reach, _mm256_set1_pd(std::fabs(center_y))), factor);
    m.valid = _mm256_setzero_pd();  // the sampler has the lanes sincos4 takes
    return m;
  }
};

}  // namespace

void swirl_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
              bool whole_frame) {
  warp::run_warp<SwirlBlock>(
      level, dst, src, block, first_row, row_count, whole_frame,
      // Only the angle is guarded: a radius of 0 or less turns nothing and
      // leaves the sampler's stepped copy.
      [](const SwirlBlock& b) { return b.angle < warp::kGuardLimit; },
      [](const SwirlBlock& b) { return TurnMapping{{b.center_x, b.center_y, b.radius}, b.angle / 360.0}; });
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
                 "(strength x 360) unless set to another value"),
};

}  // namespace

const EffectDescriptor kSwirlEffect = {
    kSwirlName, "Twists the picture around a centre point", Negotiation::kThreeFormats, band_routine<swirl_at>,
    make_swirl_block, sizeof(SwirlBlock), kFields, std::size(kFields),
    /*split_invariant=*/false, /*passes_through=*/false,
};

}  // namespace bandfx
