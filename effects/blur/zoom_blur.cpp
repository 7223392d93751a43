// SPDX-License-Identifier: MIT
// "Zoom Blur": the nine taps of a sample lie on the line from the sample
// towards the zoom centre, tap t at t * amount percent of the way there, so
// streaks are short near the centre and grow towards the frame's edges.
#include <cstdint>

#include "effects/blur/zoom_blur.h"

#include "effects/blur/line_kernel_packed.h"
#include "effects/routines.h"
#include "frame/frame_access.h"
#include "frame/pass_through.h"

namespace bandfx {

namespace {

// Tap positions towards a centre. The row and column terms are running
// doubles, advanced by one subtraction of `amount` / 100 per row and per
// sample; the rounding this accumulates is part of the result. The column term
// restarts at (px * amount) / 100 in every row, so a column's taps are the same
// in every row; the row term starts afresh at the first row of the call's rule
// (the band itself, or row 0 of a band of the whole frame, whose term is then
// taken down to the band's first row by the same subtractions).
struct ZoomGeometry {
  double center_x, center_y, amount, step;

  // The centre in samples of the plane: trunc(W * center_x), trunc(H * center_y).
  int centre_column(const blur::PlaneGeometry& g) const { return blur::saturating_trunc(g.width * center_x); }
  int centre_row(const blur::PlaneGeometry& g) const { return blur::saturating_trunc(g.height * center_y); }

  struct Columns {
    double term, step;
    int x;
    void fill(const blur::LineRows& fns, int count, const blur::ColumnTable& out) {
      for (int i = 0; i < count; ++i) {
        out.terms[i] = term;
        term = term - step;
      }
      fns.spread(x, count, out.terms, out.size, out.bytes, out.table);
      x += count;
    }
  };

  struct Rows {
    double term, step;
    int y, height;
    void next(int* out) {
      for (int t = -4; t <= 4; ++t) {
        const double position = static_cast<double>(y) + static_cast<double>(t) * term;
        out[t + 4] = blur::clamp_tap(position, height);
      }
      term = term - step;
      ++y;
    }
  };

  Columns columns(const blur::PlaneGeometry& g) const {
    const double term = (static_cast<double>(centre_column(g)) * amount) / 100;
    return Columns{term, step, 0};
  }

  Rows rows(const blur::PlaneGeometry& g) const {
    // py - r0 in 64 bits: exact even for a saturated centre.
    const long long offset = static_cast<long long>(centre_row(g)) - g.rule.first;
    double term = (static_cast<double>(offset) * amount) / 100;
    for (int y = g.rule.first; y < g.band.first; ++y) term = term - step;
    return Rows{term, step, g.band.first, g.height};
  }
};

}  // namespace

void zoom_blur_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row,
                  int row_count, bool whole_frame) {
  if (!admit_or_pass_through(dst, src, block, first_row, row_count, whole_frame)) return;
  const ZoomBlurBlock b = read_block<ZoomBlurBlock>(block);
  if (b.amount < blur::kMinAmount) {
    pass_through_copy(dst, src, first_row, row_count, whole_frame);
    return;
  }
  FrameCall call;
  if (!begin_call(dst, src, first_row, row_count, handled_family(src->format), call, whole_frame, /*words=*/true,
                  /*sample_views=*/true))
    return;
  const ZoomGeometry geometry{b.center_x, b.center_y, b.amount, b.amount / 100};
  if (!blur::apply_blur_kernel(level, call, geometry)) pass_through_copy(dst, src, first_row, row_count, whole_frame);
}

namespace {

void* make_zoom_blur_block(double s, int* size) { return emit_block(ZoomBlurBlock{0.5, 0.5, s * 4.0}, size); }

constexpr EffectField kFields[] = {
    BANDFX_CENTER_FIELDS(ZoomBlurBlock, "zoom"),
    BANDFX_FIELD(ZoomBlurBlock, amount, kDouble, kPercent, 0.0, 10.0, true,
                 "Spacing of the blur's nine taps in percent of the distance to the centre; follows the "
                 "strength (strength x 4) unless set to another value", FieldGuard::kBelowMinimum),
};

}  // namespace

const EffectDescriptor kZoomBlurEffect = {
    .name = kZoomBlurName,
    .summary = "Radial streaks, as if the camera zoomed during the exposure",
    .kind = EffectKind::kBlur,
    .strength_text = "tap step 4·s percent of the distance to the centre",
    .negotiation = Negotiation::kThreeFormats,
    .routine = band_routine<zoom_blur_at>,
    .make_block = make_zoom_blur_block,
    .block_size = sizeof(ZoomBlurBlock),
    .fields = kFields,
    .field_count = std::size(kFields),
    .sample_views = SampleViews::kAll,
};

}  // namespace bandfx
