// SPDX-License-Identifier: MIT
// The one way our hosts run an effect over a frame: cut into bands by the
// frame's size (never by the thread count), each band through the whole-frame
// band entry on the pool, so the picture is the same bytes on every machine.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include "effects/descriptor.h"
#include "hostkit/band_pool.h"
#include "hostkit/sample_plans.h"
#include "hostkit/whole_frame.h"

namespace bandfx::hostkit {

// The band count for a frame: enough bands to keep many threads busy when the
// work is uneven across rows, few enough that each band stays large. Depends
// only on the frame's size.
int default_band_count(int width, int height, bool planar);

// The bands our hosts cut a frame into through the whole-frame entry:
// default_band_count bands in order, tapering from the first, about four times
// the height of the last, down to the last (planar bands start on even rows).
// Threads take bands in order as they come free, so the bands still running
// when the others have run out are short ones, whatever the thread count.
std::vector<RowBand> host_split(int width, int height, bool planar);

// Fills all of `dst` from `src` with `effect` under `block`, in `bands` equal
// bands (0: host_split) run on `pool`. `dst` and `src` are in the same
// library format code and size. With `plans`, the session's sample plans are
// recorded and replayed (the same bytes).
void render_frame(BandPool& pool, const EffectDescriptor& effect, AVFrame* dst, const AVFrame* src,
                  const void* block, const RenderOptions& options = {}, int bands = 0,
                  SamplePlans* plans = nullptr);

}  // namespace bandfx::hostkit
