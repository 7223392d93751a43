// SPDX-License-Identifier: MIT
#include "hostkit/whole_frame.h"

#include "runtime/fp_state.h"

namespace bandfx {

namespace {

BandCall whole_frame_call(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
                          const RenderOptions& options) {
  // The qualified name picks the eight-argument function of bandfx itself, not this wrapper.
  return bandfx::whole_frame_call(dst, src, block, first_row, row_count, options.level, options.seeded,
                                  options.seed);
}

}  // namespace

void render_band(const EffectDescriptor& effect, AVFrame* dst, const AVFrame* src, const void* block,
                 int first_row, int row_count, const RenderOptions& options) {
  // Declared before the call is built, so that the state covers both the setup and the routine and
  // ends when the function returns.
  LibraryFpState fp;
  effect.routine(whole_frame_call(dst, src, block, first_row, row_count, options));
}

void record_band(const EffectDescriptor& effect, AVFrame* dst, const AVFrame* src, const void* block,
                 int first_row, int row_count, const RenderOptions& options, SamplePlan& plan) {
  LibraryFpState fp;
  const BandCall call = whole_frame_call(dst, src, block, first_row, row_count, options);
  // The recorder takes the routine's place, so the band is not run twice. Without one, `plan` is
  // left untouched.
  if (effect.record_plan != nullptr) {
    effect.record_plan(call, plan);
  } else {
    effect.routine(call);
  }
}

}  // namespace bandfx
