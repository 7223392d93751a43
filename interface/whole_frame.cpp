// SPDX-License-Identifier: MIT
#include "interface/whole_frame.h"

#include "frame/fp_state.h"

namespace bandfx {

// Packs the band, block and options into one BandCall marked as whole-frame, then runs the
// effect's routine on it.
void render_band(const EffectDescriptor& effect, AVFrame* dst, const AVFrame* src, const void* block,
                 int first_row, int row_count, const RenderOptions& options) {
  // Held to the end of the function, so the caller's floating-point state returns only after the
  // routine.
  LibraryFpState fp;
  BandCall call;
  call.dst = dst;
  call.src = src;
  call.block = block;
  call.first_row = first_row;
  call.row_count = row_count;
  call.whole_frame = true;
  call.level = options.level;
  call.seeded = options.seeded;
  call.seed = options.seed;
  effect.routine(call);
}

}  // namespace bandfx
