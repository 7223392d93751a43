// SPDX-License-Identifier: MIT
// One effect driven the way a host drives the plug-in: negotiate the format,
// get a parameter block for the strength, run every frame in row bands on a
// pool of threads, release the block at the end.
#pragma once

#include <memory>
#include <string>

#include "effects/descriptor.h"
#include "host/av.h"
#include "hostkit/band_pool.h"
#include "hostkit/bands.h"
#include "hostkit/sample_plans.h"
#include "host/plugin.h"

namespace bandfx::host {

using hostkit::BandPool;
using hostkit::RowBand;
using hostkit::max_bands;
using hostkit::split_rows;

struct BandSettings {
  int threads = 0;          // 0: one per CPU; never more than the frame's bands
  int bands = 0;            // 0: a count chosen from the frame's size
  int forced_code = -1;     // a plug-in format code that --format forces, or -1
};

class EffectSession {
 public:
  EffectSession(const Plugin& plugin, std::string effect, const BandSettings& settings);

  // The format the effect works in for frames in `input`: with the built-in
  // library and `own_layout`, a layout of its own beyond the entry points'
  // eight (yuv422p, nv12, gray, yuyv422, argb, ...) as it is; else the
  // plug-in's answer to the offer of `input` (or the nearest of its eight;
  // for words without `own_layout`, the nearest word layout that turns). A
  // forced format replaces either, but the plug-in is asked all the same:
  // negotiation prepares the effect.
  void negotiate(AVPixelFormat input, bool own_layout = true);
  int work_code() const { return work_code_; }
  AVPixelFormat work_format() const { return work_format_; }

  // Releases the block and gets a new one when the strength or a field set changes.
  void set_strength(int strength, const FieldValues& fields = {}) { block_.set(strength, fields); }

  // The bands a frame of width x height in the working format is cut into;
  // throws a usage Error when --bands asks for more than the frame allows.
  std::vector<RowBand> bands_for(int width, int height) const;

  // `frame` (any format) converted to the working format, filtered band by
  // band into a new frame, which is returned in the working format. The
  // converted source is kept unchanged until every band is done. The static
  // core gives the whole-frame bytes whatever the bands; a loaded library
  // follows its exported per-band rules.
  FramePtr apply(const AVFrame& frame);

 private:
  const Plugin& plugin_;
  std::string effect_;
  const EffectDescriptor* descriptor_ = nullptr;  // the static core's, when built in
  BandSettings settings_;
  ParamBlock block_;
  std::unique_ptr<BandPool> pool_;  // made for the first frame's size (hostkit::thread_count)
  hostkit::SamplePlans plans_;  // a warp's frames after the second replay its plan
  FrameConverter to_work_;
  FramePool destinations_;
  int work_code_ = -1;
  AVPixelFormat work_format_ = AV_PIX_FMT_NONE;
};

}  // namespace bandfx::host
