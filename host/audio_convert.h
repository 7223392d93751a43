// SPDX-License-Identifier: MIT
// An audio stream re-encoded for a container that cannot hold its codec:
// decoded, resampled to what the container's usual encoder takes, encoded.
#pragma once

#include <cstdint>
#include <functional>

#include "host/av.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

namespace bandfx::host {

class AudioConverter {
 public:
  // Opens a decoder for `in` and `encoder` at the nearest rate, layout and
  // sample format it takes; sets `out`'s parameters. Throws Error.
  AudioConverter(const AVStream* in, const AVCodec* encoder, AVStream* out, bool global_header);
  ~AudioConverter();
  AudioConverter(const AudioConverter&) = delete;
  AudioConverter& operator=(const AudioConverter&) = delete;

  // Converts one packet of the input stream (null: the end, flushing), each
  // packet encoded given to `emit` with timestamps in time_base().
  void convert(const AVPacket* packet, const std::function<void(AVPacket&)>& emit);
  AVRational time_base() const { return encoder_->time_base; }

 private:
  void encode_from_fifo(bool flush, const std::function<void(AVPacket&)>& emit);
  void drain(const std::function<void(AVPacket&)>& emit);

  AVRational in_time_base_;
  CodecPtr decoder_, encoder_;
  SwrContext* swr_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  std::int64_t next_pts_ = AV_NOPTS_VALUE;  // of the next sample into the encoder, in 1 / sample rate
};

}  // namespace bandfx::host
