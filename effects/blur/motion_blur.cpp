// SPDX-License-Identifier: MIT
// "Motion Blur": the nine taps of a sample lie evenly spaced, `amount`
// samples apart, on a line through the sample at `angle` degrees (0 is
// horizontal; rows grow downwards, so positive angles turn clockwise). The
// displacement of each tap is the same for every sample of a plane, so the
// tap rows depend only on the row and the tap columns only on the column.
#include <cmath>
#include <cstdint>

#include "effects/blur/motion_blur.h"

#include "effects/blur/line_kernel_packed.h"
#include "effects/routines.h"
#include "frame/frame_access.h"
#include "frame/pass_through.h"

namespace bandfx {

namespace {

// The angle is turned into radians with this ten-digit value of pi, not the
// full-precision one: at 90 degrees cos theta is then about 3e-10 rather than
// 6e-17, which moves the negative taps one column to the left.
constexpr double kPi10 = 3.141592653;

// Nine fixed displacements, counted in samples of whatever plane is filtered
// (so the chroma smear is twice as long as the luma smear in picture terms).
struct MotionGeometry {
  double dy[blur::kTaps];
  double dx[blur::kTaps];

  struct Columns {
    const double* dx;
    int x;
    void fill(const blur::LineRows& fns, int count, const blur::ColumnTable& out) {
      fns.shifted(x, count, dx, out.size, out.bytes, out.table);
      x += count;
    }
  };

  struct Rows {
    const double* dy;
    int y, height;
    void next(int* out) {
      for (int t = 0; t < blur::kTaps; ++t) out[t] = blur::clamp_tap(static_cast<double>(y) + dy[t], height);
      ++y;
    }
  };

  Columns columns(const blur::PlaneGeometry&) const { return Columns{dx, 0}; }
  Rows rows(const blur::PlaneGeometry& g) const { return Rows{dy, g.band.first, g.height}; }
};

}  // namespace

void motion_blur_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row,
                    int row_count, bool whole_frame) {
  if (!admit_or_pass_through(dst, src, block, first_row, row_count, whole_frame)) return;
  const MotionBlurBlock b = read_block<MotionBlurBlock>(block);
  if (b.amount < blur::kMinAmount) {
    pass_through_copy(dst, src, first_row, row_count, whole_frame);
    return;
  }
  FrameCall call;
  if (!begin_call(dst, src, first_row, row_count, handled_family(src->format), call, whole_frame, /*words=*/true,
                  /*sample_views=*/true))
    return;
  const double theta = (b.angle * kPi10) / 180;
  const double sy = std::sin(theta) * b.amount;
  const double sx = std::cos(theta) * b.amount;
  MotionGeometry geometry;
  for (int t = -4; t <= 4; ++t) {
    geometry.dy[t + 4] = static_cast<double>(t) * sy;
    geometry.dx[t + 4] = static_cast<double>(t) * sx;
  }
  if (!blur::apply_blur_kernel(level, call, geometry)) pass_through_copy(dst, src, first_row, row_count, whole_frame);
}

namespace {

void* make_motion_blur_block(double s, int* size) { return emit_block(MotionBlurBlock{s * 4.0, 0.0}, size); }

constexpr EffectField kFields[] = {
    BANDFX_FIELD(MotionBlurBlock, amount, kDouble, kPixels, 0.0, 50.0, true,
                 "Distance between the blur's nine taps in pixels; follows the strength (strength x 4) unless set "
                 "to another value", FieldGuard::kBelowMinimum),
    BANDFX_FIELD(MotionBlurBlock, angle, kDouble, kDegrees, -180.0, 180.0, false,
                 "Direction of the smear in degrees"),
};

}  // namespace

const EffectDescriptor kMotionBlurEffect = {
    .name = kMotionBlurName,
    .summary = "Smears the picture along one direction, as a camera pan does",
    .kind = EffectKind::kBlur,
    .strength_text = "taps 4·s samples apart",
    .negotiation = Negotiation::kThreeFormats,
    .routine = band_routine<motion_blur_at>,
    .make_block = make_motion_blur_block,
    .block_size = sizeof(MotionBlurBlock),
    .fields = kFields,
    .field_count = std::size(kFields),
    .sample_views = SampleViews::kAll,
};

}  // namespace bandfx
