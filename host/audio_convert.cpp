// SPDX-License-Identifier: MIT
#include "host/audio_convert.h"

#include <algorithm>
#include <cstdlib>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include "host/error.h"

namespace bandfx::host {

namespace {

// The closest rate in the encoder's zero-terminated list, or `rate` itself where the encoder gives
// no list. Of two equally close rates the earlier listed stays, as only a strictly smaller
// distance replaces it. For 44100 against 48000, 24000 and 16000, the distances are 3900, 20100
// and 28100, so 48000 is taken.
int nearest_rate(const AVCodec* codec, int rate) {
  if (codec->supported_samplerates == nullptr) return rate;
  int best = codec->supported_samplerates[0];
  for (const int* r = codec->supported_samplerates; *r != 0; ++r)
    if (std::abs(*r - rate) < std::abs(best - rate)) best = *r;
  return best;
}

// Keeps the decoder's sample format where the encoder lists it, or lists none at all; otherwise
// the first listed one, which the resampler then converts to.
AVSampleFormat taken_format(const AVCodec* codec, AVSampleFormat format) {
  if (codec->sample_fmts == nullptr) return format;
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == format) return format;
  return codec->sample_fmts[0];
}

// The input's layout where the encoder takes it, else one of as many
// channels, else its first.
void taken_layout(const AVCodec* codec, const AVChannelLayout& in, AVChannelLayout& out) {
  const AVChannelLayout* chosen = &in;
  AVChannelLayout fallback{};
  if (codec->ch_layouts != nullptr) {
    chosen = nullptr;
    for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels != 0; ++l)
      if (av_channel_layout_compare(l, &in) == 0) chosen = l;
    for (const AVChannelLayout* l = codec->ch_layouts; chosen == nullptr && l->nb_channels != 0; ++l)
      if (l->nb_channels == in.nb_channels) chosen = l;
    if (chosen == nullptr) chosen = codec->ch_layouts;
  } else if (in.order == AV_CHANNEL_ORDER_UNSPEC) {
    // An encoder without a list gets a concrete layout in place of a bare channel count, the
    // default for that many channels.
    av_channel_layout_default(&fallback, in.nb_channels);
    chosen = &fallback;
  }
  check_av(av_channel_layout_copy(&out, chosen), "cannot set up the audio encoder");
}

}  // namespace

// Sets up the chain decoder, resampler, FIFO, encoder. The decoder is opened first because the
// encoder's rate, format and layout are chosen from its own, and the resampler bridges whatever
// still differs.
AudioConverter::AudioConverter(const AVStream* in, const AVCodec* encoder, AVStream* out, bool global_header)
    : in_time_base_(in->time_base) {
  const AVCodec* decoder = avcodec_find_decoder(in->codecpar->codec_id);
  if (decoder == nullptr)
    throw Error(std::string("this FFmpeg has no decoder for ") + avcodec_get_name(in->codecpar->codec_id));
  decoder_.reset(avcodec_alloc_context3(decoder));
  encoder_.reset(avcodec_alloc_context3(encoder));
  if (!decoder_ || !encoder_) throw Error("out of memory");
  check_av(avcodec_parameters_to_context(decoder_.get(), in->codecpar), "cannot decode the audio");
  decoder_->pkt_timebase = in->time_base;
  check_av(avcodec_open2(decoder_.get(), decoder, nullptr), "cannot decode the audio");

  AVCodecContext* enc = encoder_.get();
  enc->sample_rate = nearest_rate(encoder, decoder_->sample_rate);
  enc->sample_fmt = taken_format(encoder, decoder_->sample_fmt);
  taken_layout(encoder, decoder_->ch_layout, enc->ch_layout);
  enc->time_base = AVRational{1, enc->sample_rate};
  // Has to be set before the encoder is opened, which is when it puts its headers into extradata;
  // the copy into `out->codecpar` below then carries them to the stream.
  if (global_header) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check_av(avcodec_open2(enc, encoder, nullptr), std::string("cannot open the ") + encoder->name + " encoder");
  check_av(avcodec_parameters_from_context(out->codecpar, enc), "cannot set up the audio stream");
  out->time_base = enc->time_base;

  AVChannelLayout in_layout{};
  if (decoder_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&in_layout, decoder_->ch_layout.nb_channels);
  else
    check_av(av_channel_layout_copy(&in_layout, &decoder_->ch_layout), "cannot set up the audio");
  const int made = swr_alloc_set_opts2(&swr_, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &in_layout,
                                       decoder_->sample_fmt, decoder_->sample_rate, 0, nullptr);
  // Released before `made` is checked, so that a throw does not leak it.
  av_channel_layout_uninit(&in_layout);
  check_av(made, "cannot resample the audio");
  check_av(swr_init(swr_), "cannot resample the audio");
  // One sample is only the starting size: the FIFO grows as it is written to.
  fifo_ = av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 1);
  if (fifo_ == nullptr) throw Error("out of memory");
}

AudioConverter::~AudioConverter() {
  swr_free(&swr_);
  if (fifo_ != nullptr) av_audio_fifo_free(fifo_);
}

// Takes one packet, or null at the end of the stream to flush. One call may emit no packet or
// several, since decoder, FIFO and encoder each hold data back.
void AudioConverter::convert(const AVPacket* packet, const std::function<void(AVPacket&)>& emit) {
  // A damaged packet is left out, as the decoder would skip it.
  if (avcodec_send_packet(decoder_.get(), packet) < 0 && packet != nullptr) return;
  FramePtr frame(av_frame_alloc());
  if (!frame) throw Error("out of memory");
  AVCodecContext* enc = encoder_.get();
  for (;;) {
    const int got = avcodec_receive_frame(decoder_.get(), frame.get());
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
    if (got < 0) continue;
    // Only the first decoded frame's timestamp is used; from there the time advances by the
    // samples encoded. A first timestamp of 180000 in 1/90000 units becomes 96000 at 48000 Hz.
    if (next_pts_ == AV_NOPTS_VALUE)
      next_pts_ = frame->best_effort_timestamp == AV_NOPTS_VALUE
                      ? 0
                      : av_rescale_q(frame->best_effort_timestamp, in_time_base_, enc->time_base);
    // An upper bound that includes samples the resampler still holds, so `converted` may be
    // smaller.
    const int room = swr_get_out_samples(swr_, frame->nb_samples);
    FramePtr out(av_frame_alloc());
    if (!out || room < 0) throw Error("out of memory");
    uint8_t** planes = nullptr;
    check_av(av_samples_alloc_array_and_samples(&planes, nullptr, enc->ch_layout.nb_channels, room, enc->sample_fmt, 0),
             "out of memory");
    const int converted =
        swr_convert(swr_, planes, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (converted > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes), converted);
    // The samples are one block that starts at `planes[0]`, and the pointer array is another. Both
    // are freed before `converted` is checked, as that check may throw.
    av_freep(&planes[0]);
    av_freep(&planes);
    av_frame_unref(frame.get());
    check_av(converted, "cannot resample the audio");
    encode_from_fifo(false, emit);
  }
  // The loop above has emptied the decoder by now. The FIFO's remainder has to go in before the
  // null frame, after which the encoder accepts no more.
  if (packet == nullptr) {
    encode_from_fifo(true, emit);
    avcodec_send_frame(enc, nullptr);
    drain(emit);
  }
}

// Cuts the FIFO into encoder frames. With 2500 samples and a size of 1024, two frames go out and
// 452 samples wait for the next call; on a flush they go out too, as a frame of 452 where any size
// is allowed, else of 1024.
void AudioConverter::encode_from_fifo(bool flush, const std::function<void(AVPacket&)>& emit) {
  AVCodecContext* enc = encoder_.get();
  const bool any_size = enc->frame_size == 0 || (enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  const int size = any_size ? 1024 : enc->frame_size;
  while (av_audio_fifo_size(fifo_) >= size || (flush && av_audio_fifo_size(fifo_) > 0)) {
    // The last frame of a fixed-size encoder is padded with silence.
    const int take = std::min(size, av_audio_fifo_size(fifo_));
    FramePtr f(av_frame_alloc());
    if (!f) throw Error("out of memory");
    f->nb_samples = any_size ? take : size;
    f->format = enc->sample_fmt;
    f->sample_rate = enc->sample_rate;
    check_av(av_channel_layout_copy(&f->ch_layout, &enc->ch_layout), "out of memory");
    check_av(av_frame_get_buffer(f.get(), 0), "out of memory");
    // The whole frame is silenced before the read, which overwrites just the first `take` samples.
    av_samples_set_silence(f->extended_data, 0, f->nb_samples, enc->ch_layout.nb_channels, enc->sample_fmt);
    av_audio_fifo_read(fifo_, reinterpret_cast<void**>(f->extended_data), take);
    f->pts = next_pts_;
    // The encoder's time base is one sample, so a sample count is also a duration; padding is not
    // counted.
    next_pts_ += take;
    check_av(avcodec_send_frame(enc, f.get()), std::string("cannot encode audio with ") + enc->codec->name);
    drain(emit);
  }
}

// Runs after every frame sent, so that waiting packets don't make the encoder refuse the next one.
// `emit` gets times in the encoder's time base, and the packet is unreferenced once it returns, so
// it must take what it wants to keep.
void AudioConverter::drain(const std::function<void(AVPacket&)>& emit) {
  PacketPtr packet(av_packet_alloc());
  if (!packet) throw Error("out of memory");
  for (;;) {
    const int got = avcodec_receive_packet(encoder_.get(), packet.get());
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
    check_av(got, std::string("cannot encode audio with ") + encoder_->codec->name);
    emit(*packet);
    av_packet_unref(packet.get());
  }
}

}  // namespace bandfx::host
