// SPDX-License-Identifier: MIT
#include "hostkit/whole_frame.h"

#include "runtime/fp_state.h"

namespace bandfx {

namespace {

BandCall whole_frame_call(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
                          const RenderOptions& options) {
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
  return call;
}

}  // namespace

void render_band(const EffectDescriptor& effect, AVFrame* dst, const AVFrame* src, const void* block,
                 int first_row, int row_count, const RenderOptions& options) {
  LibraryFpState fp;
  effect.routine(whole_frame_call(dst, src, block, first_row, row_count, options));
}

void record_band(const EffectDescriptor& effect, AVFrame* dst, const AVFrame* src, const void* block,
                 int first_row, int row_count, const RenderOptions& options, SamplePlan& plan) {
  LibraryFpState fp;
  const BandCall call = whole_frame_call(dst, src, block, first_row, row_count, options);
  if (effect.record_plan != nullptr) {
    effect.record_plan(call, plan);
  } else {
    effect.routine(call);
  }
}

}  // namespace bandfx
