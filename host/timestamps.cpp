// SPDX-License-Identifier: MIT
#include "host/timestamps.h"

#include <algorithm>
#include <cstdlib>

namespace bandfx::host {

namespace {

// The ffmpeg command's thresholds: a jump ahead of more than 10 s, or back
// by more than 0.1 s, is a new start.
constexpr std::int64_t kJumpAhead = 10 * static_cast<std::int64_t>(AV_TIME_BASE);
constexpr std::int64_t kJumpBack = AV_TIME_BASE / 10;

void shift(AVPacket& packet, std::int64_t by, AVRational time_base) {
  if (by == 0) return;
  const std::int64_t ticks = av_rescale_q(by, AV_TIME_BASE_Q, time_base);
  if (packet.dts != AV_NOPTS_VALUE) packet.dts += ticks;
  if (packet.pts != AV_NOPTS_VALUE) packet.pts += ticks;
}

}  // namespace

Discontinuities::Discontinuities(const AVFormatContext* in)
    : may_jump_((in->iformat->flags & AVFMT_TS_DISCONT) != 0), streams_(in->nb_streams) {
  // Subtitles come seconds or minutes apart, so only audio and video tell.
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVMediaType type = in->streams[i]->codecpar->codec_type;
    streams_[i].tells = type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO;
  }
}

void Discontinuities::mend(AVPacket& packet, AVRational time_base) {
  if (!may_jump_ || packet.stream_index < 0 || packet.stream_index >= static_cast<int>(streams_.size())) return;
  shift(packet, offset_, time_base);
  if (packet.dts == AV_NOPTS_VALUE || !streams_[packet.stream_index].tells) return;
  // A presentation that far from its own decoding is a damaged timestamp
  // (reordering holds frames back by a few only): the decoder guesses it.
  if (packet.pts != AV_NOPTS_VALUE && std::llabs(av_rescale_q(packet.pts - packet.dts, time_base, AV_TIME_BASE_Q)) > kJumpAhead)
    packet.pts = AV_NOPTS_VALUE;
  Seen& seen = streams_[packet.stream_index];
  std::int64_t dts = av_rescale_q(packet.dts, time_base, AV_TIME_BASE_Q);
  if (seen.next_dts != AV_NOPTS_VALUE) {
    const std::int64_t delta = dts - seen.next_dts;
    if (std::llabs(delta) > kJumpAhead || dts + kJumpBack < seen.end) {
      offset_ -= delta;
      shift(packet, -delta, time_base);
      dts = av_rescale_q(packet.dts, time_base, AV_TIME_BASE_Q);
    }
  }
  const std::int64_t duration = packet.duration > 0 ? av_rescale_q(packet.duration, time_base, AV_TIME_BASE_Q) : 0;
  seen.next_dts = dts + duration;
  seen.end = seen.end == AV_NOPTS_VALUE ? seen.next_dts : std::max(seen.end, seen.next_dts);
}

bool MonotonicDts::mend(AVPacket& packet, bool strict) {
  if (packet.stream_index < 0) return false;
  if (static_cast<std::size_t>(packet.stream_index) >= last_.size()) last_.resize(packet.stream_index + 1, AV_NOPTS_VALUE);
  std::int64_t& last = last_[packet.stream_index];
  bool changed = false;
  // A presentation before the decoding cannot be: both go to the middle one
  // of the two and the earliest decoding time allowed.
  if (packet.pts != AV_NOPTS_VALUE && packet.dts != AV_NOPTS_VALUE && packet.dts > packet.pts) {
    const std::int64_t floor = last == AV_NOPTS_VALUE ? packet.pts : last + 1;
    const std::int64_t lo = std::min({packet.pts, packet.dts, floor}), hi = std::max({packet.pts, packet.dts, floor});
    packet.pts = packet.dts = packet.pts + packet.dts + floor - lo - hi;
    changed = true;
  }
  if (packet.dts != AV_NOPTS_VALUE && last != AV_NOPTS_VALUE) {
    const std::int64_t least = last + (strict ? 1 : 0);
    if (packet.dts < least) {
      if (packet.pts != AV_NOPTS_VALUE && packet.pts >= packet.dts) packet.pts = std::max(packet.pts, least);
      packet.dts = least;
      changed = true;
    }
  }
  if (packet.dts != AV_NOPTS_VALUE) last = packet.dts;
  return changed;
}

}  // namespace bandfx::host
