// SPDX-License-Identifier: MIT
#include "hostkit/render_frame.h"

#include <algorithm>

#include "frame/pixel_format.h"

namespace bandfx::hostkit {

int default_band_count(int width, int height, bool planar) {
  // About 32 rows of 1920 pixels per band, at most 64 bands: a 1080p frame
  // gets 34, a 4K frame 64. Small bands let the warps, whose work sits in the
  // middle rows, keep eight threads busy (17 bands of 1080p kept Bulge near
  // 3x); smaller ones cost more in each band's set-up than they balance
  // (Sketch's blend table, the blurs' tap tables: 1080p in 64 bands on eight
  // threads took Sketch 0.48 ms against 0.26 ms in 32).
  constexpr long long kPixelsPerBand = 32LL * 1920;
  const long long pixels = static_cast<long long>(std::max(width, 1)) * std::max(height, 1);
  const long long want = std::clamp((pixels + kPixelsPerBand - 1) / kPixelsPerBand, 1LL, 64LL);
  return static_cast<int>(std::min<long long>(want, std::max(max_bands(height, planar), 1)));
}

void render_frame(BandPool& pool, const EffectDescriptor& effect, AVFrame* dst, const AVFrame* src,
                  const void* block, const RenderOptions& options, int bands, SamplePlans* plans) {
  const bool planar = is_planar(family_of(src->format));
  const int height = src->height;
  if (height <= 0) return;
  const int count = bands > 0 ? std::min(bands, max_bands(height, planar))
                              : default_band_count(src->width, height, planar);
  const std::vector<RowBand> split = split_rows(height, count, planar);
  const SamplePlans::Use use = plans != nullptr ? plans->use(effect, src, block) : SamplePlans::Use{};
  if (use.replay) {
    pool.run(split.size(), [&](std::size_t i) {
      const RowBand& band = split[i];
      if (!replay_plan(*use.replay, dst, src, band.first_row, band.row_count, options.level)) {
        render_band(effect, dst, src, block, band.first_row, band.row_count, options);
      }
    });
  } else if (use.record) {
    pool.run(split.size(), [&](std::size_t i) {
      record_band(effect, dst, src, block, split[i].first_row, split[i].row_count, options, *use.record);
    });
    plans->recorded(effect, src, block, use.record);
  } else {
    pool.run(split.size(), [&](std::size_t i) {
      render_band(effect, dst, src, block, split[i].first_row, split[i].row_count, options);
    });
  }
}

}  // namespace bandfx::hostkit
