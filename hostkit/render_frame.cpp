// SPDX-License-Identifier: MIT
#include "hostkit/render_frame.h"

#include "frame/pixel_format.h"

namespace bandfx::hostkit {

void render_frame(BandPool& pool, const EffectDescriptor& effect, AVFrame* dst, const AVFrame* src,
                  const void* block, const RenderOptions& options, int bands, SamplePlans* plans) {
  const std::vector<RowBand> split = frame_bands(src->width, src->height, is_planar(family_of(src->format)), bands);
  if (split.empty()) return;
  const SamplePlans::Use use = plans != nullptr ? plans->use(effect, src, block) : SamplePlans::Use{};
  pool.run(split.size(), [&](std::size_t i) {
    const RowBand& band = split[i];
    if (use.replay && replay_plan(*use.replay, dst, src, band.first_row, band.row_count, options.level)) return;
    if (use.record) {
      record_band(effect, dst, src, block, band.first_row, band.row_count, options, *use.record);
    } else {
      render_band(effect, dst, src, block, band.first_row, band.row_count, options);
    }
  });
  if (use.record) plans->recorded(effect, src, block, use.record);
}

}  // namespace bandfx::hostkit
