// SPDX-License-Identifier: MIT
#include "host/effect_session.h"

#include <algorithm>

#include "frame/pixel_format.h"
#include "host/error.h"
#include "host/format_map.h"
#include "hostkit/render_frame.h"
#include "interface/bandfx.h"
#include "interface/catalogue.h"

namespace bandfx::host {

EffectSession::EffectSession(const Plugin& plugin, std::string effect, const BandSettings& settings)
    : plugin_(plugin), effect_(std::move(effect)), settings_(settings), block_(plugin, effect_) {
  if (plugin_.built_in()) {
    descriptor_ = find_effect(effect_.c_str());
    if (descriptor_ == nullptr) throw Error("the built-in library has no effect \"" + effect_ + "\"");
  }
}

void EffectSession::negotiate(AVPixelFormat input, bool own_layout) {
  const int answer = plugin_.check_format(effect_.c_str(), library_code(offer_format(input)));
  // Words the library does not take (big-endian, other depths) are worked on
  // in its nearest word layout; full-range 8-bit YUV in the 8-bit layout of
  // its chroma and alpha.
  const auto takes = [&](int code) { return descriptor_ != nullptr && bandfx_effect_takes(effect_.c_str(), code) == 1; };
  const AVPixelFormat nearest = nearest_layout(input, takes);
  const int own = library_code(nearest != AV_PIX_FMT_NONE ? nearest : input);
  // The built-in library renders the layouts beyond the entry points' eight
  // as they come (repacked ones through their work layout inside).
  const bool native = own_layout && own >= 0 && !is_interface_code(own) && takes(own);
  // Words that must be turned in a layout turning would change (4:2:2 on its
  // side) are worked on in the nearest word layout that turns, not in bytes.
  int turned = -1;
  if (!own_layout && own >= 0 && layout_of(own).deep())
    turned = library_code(nearest_word_layout(input, [&](int c) { return takes(c) && can_turn(av_format(c)); }));
  const int code = settings_.forced_code >= 0 ? settings_.forced_code : native ? own : turned >= 0 ? turned : answer;
  const AVPixelFormat format = av_format(code);
  if (format == AV_PIX_FMT_NONE)
    throw Error("the library answers format " + std::to_string(answer) + " for \"" + effect_ +
                "\", which this host cannot deliver");
  work_code_ = code;
  work_format_ = format;
}

std::vector<RowBand> EffectSession::bands_for(int width, int height) const {
  const bool planar = pairs_rows(work_code_);
  const int most = max_bands(height, planar);
  if (settings_.bands > most)
    throw Error("--bands " + std::to_string(settings_.bands) + " is more than a frame of " + std::to_string(height) +
                    " rows in " + code_name(work_code_) + " takes (at most " + std::to_string(most) +
                    (planar ? ", as 4:2:0 bands start on even rows)" : ")"),
                kExitUsage);
  const int count = settings_.bands > 0 ? settings_.bands : hostkit::default_band_count(width, height, planar);
  return split_rows(height, count, planar);
}

FramePtr EffectSession::apply(const AVFrame& frame) {
  if (work_format_ == AV_PIX_FMT_NONE) negotiate(static_cast<AVPixelFormat>(frame.format));
  FramePtr source = to_work_.convert(frame, work_format_);
  FramePtr destination = destinations_.get(source->width, source->height, work_format_);
  check_av(av_frame_copy_props(destination.get(), source.get()), "cannot copy frame properties");
  // The plug-in reads the frame's `format` as its own code, not FFmpeg's: the
  // records it sees carry the translated code; the planes stay where they are.
  AVFrame src_record = *source;
  AVFrame dst_record = *destination;
  src_record.format = work_code_;
  dst_record.format = work_code_;
  const auto bands = bands_for(source->width, source->height);
  const int threads = hostkit::thread_count(settings_.threads, source->width, source->height,
                                            pairs_rows(work_code_), settings_.bands);
  if (!pool_ || pool_->threads() != threads) pool_ = std::make_unique<BandPool>(threads);
  void* block = block_.get();
  if (descriptor_ != nullptr) {
    // Any split gives these bytes: the hosts' split unless --bands asks for one.
    hostkit::render_frame(*pool_, *descriptor_, &dst_record, &src_record, block, {}, settings_.bands, &plans_);
    return destination;
  }
  const char* name = effect_.c_str();
  const Plugin& plugin = plugin_;
  pool_->run(bands.size(), [&](std::size_t i) {
    plugin.video_frame(&dst_record, &src_record, name, block, nullptr, bands[i].first_row, bands[i].row_count);
  });
  return destination;
}

}  // namespace bandfx::host
