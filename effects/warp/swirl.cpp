// "Swirl": turns every pixel inside the radius about the centre by an angle
// that is largest at the centre (angle / 45 radians) and falls to zero at the
// rim with the square of the distance from it. A positive angle turns the
// content clockwise on screen.
#include <cmath>

#include "effects/routines.h"
#include "effects/warp/warp_sampler.h"
#include "interface/param_blocks.h"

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
};

}  // namespace

void swirl(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count) {
  warp::run_warp<SwirlBlock>(
      dst, src, block, first_row, row_count,
      // Only the angle is guarded: a radius of 0 or less turns nothing and
      // leaves the sampler's stepped copy.
      [](const SwirlBlock& b) { return b.angle < warp::kGuardLimit; },
      [](const SwirlBlock& b) { return TurnMapping{{b.center_x, b.center_y, b.radius}, b.angle / 360.0}; });
}

}  // namespace bandfx
