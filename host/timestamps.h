// SPDX-License-Identifier: MIT
// Timestamps mended the way the ffmpeg command mends them: across the jumps of
// a stream that starts over (MPEG-TS files joined end to end) the timing
// continues where it was, and packets reach the muxer with increasing
// decoding timestamps.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

namespace bandfx::host {

// Input side: in formats whose timestamps may jump (MPEG-TS, MPEG-PS), a jump
// of an audio or video stream backwards, or further than 10 s ahead, shifts
// every later packet of the file so that stream goes on from where it was.
class Discontinuities {
 public:
  explicit Discontinuities(const AVFormatContext* in);
  // Shifts `packet` (of stream packet.stream_index, in `time_base`).
  void mend(AVPacket& packet, AVRational time_base);

 private:
  struct Seen {
    std::int64_t next_dts = AV_NOPTS_VALUE;  // where the stream goes on, in AV_TIME_BASE units
    std::int64_t end = AV_NOPTS_VALUE;       // the furthest it has reached
    bool tells = false;                      // whether its jumps are looked for (audio and video)
  };
  bool may_jump_;
  std::int64_t offset_ = 0;  // added to every packet, in AV_TIME_BASE units
  std::vector<Seen> streams_;
};

// Output side, per output stream: a decoding timestamp not after the last one
// is moved just past it (or onto it, where the format takes equal ones), with
// the presentation timestamp kept at or after it.
class MonotonicDts {
 public:
  // `strict`: the format wants increasing, not merely non-decreasing, ones.
  // True when the packet's timestamps were changed.
  bool mend(AVPacket& packet, bool strict);

 private:
  std::vector<std::int64_t> last_;
};

}  // namespace bandfx::host
