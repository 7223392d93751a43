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
#include "hostkit/bands.h"
#include "hostkit/sample_plans.h"
#include "hostkit/whole_frame.h"

namespace bandfx::hostkit {

// Fills all of `dst` from `src` with `effect` under `block`, in the bands
// frame_bands gives for `bands` (0: host_split), run on `pool`. `dst` and `src` are in the same
// library format code and size. With `plans`, the session's sample plans are
// recorded and replayed (the same bytes). A `dst` that shares planes with
// `src` (in place, or overlapping rows) gets the bytes of separate frames: the
// source is read from a copy.
void render_frame(BandPool& pool, const EffectDescriptor& effect, AVFrame* dst, const AVFrame* src,
                  const void* block, const RenderOptions& options = {}, int bands = 0,
                  SamplePlans* plans = nullptr);

}  // namespace bandfx::hostkit
