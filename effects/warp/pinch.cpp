// "Pinch": inside the radius every pixel shows the content along its own ray
// from the centre at its distance times k = 1 + 2 * amount * (0.5 - r). The
// ring r = 0.5 stays in place whatever the radius; inside it the picture is
// drawn toward the centre, beyond it pushed outward.
#include "effects/routines.h"
#include "effects/warp/warp_routine.h"
#include "interface/param_blocks.h"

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

void pinch(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count) {
  pinch_at(detected_cpu_level(), dst, src, block, first_row, row_count);
}

}  // namespace bandfx
