// "Bulge": magnifies around the centre as a lens would. Inside the radius every
// pixel shows the content along its own ray at its distance times f = m * m,
// m = 1 - amount * (radius - r) / radius: smallest at the centre and 1 at the
// rim, so the magnified area meets the unmoved picture without a seam.
#include "effects/routines.h"
#include "effects/warp/warp_sampler.h"
#include "interface/param_blocks.h"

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
};

}  // namespace

void bulge(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count) {
  warp::run_warp<RadialBlock>(
      dst, src, block, first_row, row_count,
      [](const RadialBlock& b) { return b.radius < warp::kGuardLimit || b.amount < warp::kGuardLimit; },
      [](const RadialBlock& b) { return BulgeMapping{{b.center_x, b.center_y, b.radius}, b.amount}; });
}

}  // namespace bandfx
