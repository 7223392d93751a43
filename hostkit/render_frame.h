// SPDX-License-Identifier: MIT
// The one way our hosts run an effect over a frame: cut into bands by the
// frame's size (never by the thread count), each band through the whole-frame
// band entry on the pool, so the picture is the same bytes on every machine.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdint>
#include <vector>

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

// The picture of `src` copied tightly into `storage` (grown as needed; a host
// keeps it between frames), each plane cut into pieces copied on `pool`, and
// `copy` set to the record of the copy. False, with nothing copied, when a
// plane lacks a pointer or its line size is shorter than a row.
bool copy_picture(BandPool& pool, const AVFrame& src, std::vector<std::uint8_t>& storage, AVFrame& copy);

}  // namespace bandfx::hostkit
