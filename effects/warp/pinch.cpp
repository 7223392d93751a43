// "Pinch": inside the radius every pixel shows the content along its own ray
// from the centre at its distance times k = 1 + 2 * amount * (0.5 - r). The
// ring r = 0.5 stays in place whatever the radius; inside it the picture is
// drawn toward the centre, beyond it pushed outward.
#include "effects/routines.h"
#include "effects/warp/warp_sampler.h"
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
};

}  // namespace

void pinch(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count) {
  warp::run_warp<RadialBlock>(
      dst, src, block, first_row, row_count,
      [](const RadialBlock& b) { return b.radius < warp::kGuardLimit || b.amount < warp::kGuardLimit; },
      [](const RadialBlock& b) { return PinchMapping{{b.center_x, b.center_y, b.radius}, b.amount}; });
}

}  // namespace bandfx
