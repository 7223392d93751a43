// One effect driven the way a host drives the plug-in: negotiate the format,
// get a parameter block for the strength, run every frame in row bands on a
// pool of threads, release the block at the end.
#pragma once

#include <string>

#include "host/av.h"
#include "hostkit/band_pool.h"
#include "host/plugin.h"

namespace bandfx::host {

using hostkit::BandPool;
using hostkit::RowBand;
using hostkit::max_bands;
using hostkit::split_rows;

struct BandSettings {
  int threads = 1;
  int bands = 0;            // 0: one band per thread, as far as the frame allows
  int forced_code = -1;     // a plug-in format code that --format forces, or -1
};

class EffectSession {
 public:
  EffectSession(const Plugin& plugin, std::string effect, const BandSettings& settings);

  // Asks the plug-in which format it works in when frames come in `offered`
  // (translated to the plug-in's code, -1 for a format it has none for). A
  // forced format replaces the answer, but the plug-in is asked all the same:
  // negotiation prepares the effect.
  void negotiate(AVPixelFormat offered);
  int work_code() const { return work_code_; }
  AVPixelFormat work_format() const { return work_format_; }

  // Releases the block and gets a new one when the strength changes.
  void set_strength(int strength) { block_.set_strength(strength); }

  // The bands a frame of `height` rows in the working format is cut into;
  // throws a usage Error when --bands asks for more than the frame allows.
  std::vector<RowBand> bands_for(int height) const;

  // `frame` (any format) converted to the working format, filtered band by
  // band into a new frame, which is returned in the working format. The
  // converted source is kept unchanged until every band is done.
  FramePtr apply(const AVFrame& frame);

 private:
  const Plugin& plugin_;
  std::string effect_;
  BandSettings settings_;
  ParamBlock block_;
  BandPool pool_;
  FrameConverter to_work_;
  int work_code_ = -1;
  AVPixelFormat work_format_ = AV_PIX_FMT_NONE;
};

}  // namespace bandfx::host
