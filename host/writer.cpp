#include "host/writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "host/error.h"

namespace bandfx::host {
namespace fs = std::filesystem;

namespace {

bool takes(const AVPixelFormat* list, AVPixelFormat format) {
  for (; list != nullptr && *list != AV_PIX_FMT_NONE; ++list)
    if (*list == format) return true;
  return false;
}

bool is_one_of(const char* format_name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (std::strstr(format_name, n) != nullptr) return true;
  return false;
}

}  // namespace

Writer::Writer(std::string path, bool lossless) : path_(std::move(path)), lossless_(lossless) {
  format_ = av_guess_format(nullptr, path_.c_str(), nullptr);
  if (format_ == nullptr)
    throw Error("cannot tell an output format from the name " + path_ +
                " (use an extension such as .mp4, .mkv, .mov or .png)");
  if (format_->video_codec == AV_CODEC_ID_NONE)
    throw Error("the output format of " + path_ + " (" + format_->name + ") cannot hold video");
  single_image_ = std::strcmp(format_->name, "image2") == 0;

  // Container families by the muxer's name: "mov,mp4,m4a,3gp,3g2,mj2" for the
  // ISO formats, "matroska" for .mkv.
  const bool iso = is_one_of(format_->name, {"mp4", "mov"});
  const bool matroska = is_one_of(format_->name, {"matroska"});
  if (lossless && !single_image_ && avformat_query_codec(format_, AV_CODEC_ID_FFV1, FF_COMPLIANCE_NORMAL) == 1)
    codec_ = avcodec_find_encoder(AV_CODEC_ID_FFV1);
  if (codec_ == nullptr && (iso || matroska)) codec_ = avcodec_find_encoder_by_name("libx264");
  if (codec_ == nullptr) {
    const AVCodecID id = av_guess_codec(format_, nullptr, path_.c_str(), nullptr, AVMEDIA_TYPE_VIDEO);
    codec_ = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
    if (codec_ == nullptr)
      throw Error(std::string("cannot encode ") + path_ + ": this FFmpeg has no encoder for " +
                  (id == AV_CODEC_ID_NONE ? "its format" : avcodec_get_name(id)));
  }
  out_ = nullptr;
  check_av(avformat_alloc_output_context2(&out_, format_, nullptr, nullptr), "cannot write " + path_);
}

Writer::~Writer() {
  if (out_ != nullptr) {
    if (out_->pb != nullptr && !(format_->flags & AVFMT_NOFILE)) avio_closep(&out_->pb);
    avformat_free_context(out_);
  }
  if (!finished_ && !temp_path_.empty()) std::remove(temp_path_.c_str());
}

int Writer::add_video_stream() {
  AVStream* st = avformat_new_stream(out_, nullptr);
  if (st == nullptr) throw Error("out of memory");
  video_index_ = st->index;
  return st->index;
}

int Writer::add_copy_stream(const AVStream* in) {
  const AVCodecID id = in->codecpar->codec_id;
  if (avformat_query_codec(format_, id, FF_COMPLIANCE_NORMAL) == 0)
    throw Error("the output format of " + path_ + " cannot hold " + av_get_media_type_string(in->codecpar->codec_type) +
                " stream #" + std::to_string(in->index) + " (" + avcodec_get_name(id) +
                "), which is copied unchanged; choose another container, such as .mkv");
  AVStream* st = avformat_new_stream(out_, nullptr);
  if (st == nullptr) throw Error("out of memory");
  check_av(avcodec_parameters_copy(st->codecpar, in->codecpar), "cannot copy stream parameters");
  st->codecpar->codec_tag = 0;  // the output container picks its own tag for the codec
  st->time_base = in->time_base;
  st->disposition = in->disposition;
  av_dict_copy(&st->metadata, in->metadata, 0);
  for (int i = 0; i < in->nb_side_data; ++i) {
    const AVPacketSideData& sd = in->side_data[i];
    std::uint8_t* copy = av_stream_new_side_data(st, sd.type, sd.size);
    if (copy != nullptr) std::memcpy(copy, sd.data, sd.size);
  }
  return st->index;
}

void Writer::open(const AVFrame& first, AVPixelFormat work_format, const VideoTiming& timing) {
  const auto input_format = static_cast<AVPixelFormat>(first.format);
  AVPixelFormat pix = input_format;
  const AVPixelFormat* list = codec_->pix_fmts;
  if (list != nullptr && !takes(list, input_format)) {
    if (takes(list, work_format)) pix = work_format;
    else if (!single_image_ && takes(list, AV_PIX_FMT_YUV420P)) pix = AV_PIX_FMT_YUV420P;  // plays everywhere
    else {
      const bool alpha = (av_pix_fmt_desc_get(input_format)->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
      pix = avcodec_find_best_pix_fmt_of_list(list, input_format, alpha, nullptr);
    }
    // Encoders may cut an odd picture to even for subsampled chroma (libx264
    // does); keep every pixel with full-resolution chroma where it is taken.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(pix);
    if (((first.width | first.height) & 1) && (d->log2_chroma_w | d->log2_chroma_h) && pix != input_format &&
        takes(list, AV_PIX_FMT_YUV444P))
      pix = AV_PIX_FMT_YUV444P;
  }

  encoder_.reset(avcodec_alloc_context3(codec_));
  if (!encoder_) throw Error("out of memory");
  AVCodecContext* enc = encoder_.get();
  enc->width = first.width;
  enc->height = first.height;
  enc->pix_fmt = pix;
  enc->time_base = timing.time_base;
  frame_rate_ = timing.frame_rate;
  if (frame_rate_.num > 0 && frame_rate_.den > 0) enc->framerate = frame_rate_;
  // MPEG-4 Visual cannot express time bases with large denominators.
  if (codec_->id == AV_CODEC_ID_MPEG4 && enc->time_base.den > 65535 && frame_rate_.num > 0)
    enc->time_base = av_inv_q(frame_rate_);
  enc->sample_aspect_ratio = timing.sample_aspect;
  if (pix == input_format) {
    enc->color_range = first.color_range;
    enc->color_primaries = first.color_primaries;
    enc->color_trc = first.color_trc;
    enc->colorspace = first.colorspace;
    enc->chroma_sample_location = first.chroma_location;
  }
  if (format_->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  AVDictionary* options = nullptr;
  if (std::strcmp(codec_->name, "libx264") == 0) {
    av_dict_set(&options, "preset", "medium", 0);
    av_dict_set(&options, lossless_ ? "qp" : "crf", lossless_ ? "0" : "18", 0);
  } else if (codec_->id == AV_CODEC_ID_MPEG4 || codec_->id == AV_CODEC_ID_MJPEG) {
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    enc->global_quality = FF_QP2LAMBDA * (lossless_ ? 1 : 3);
  } else if (codec_->id == AV_CODEC_ID_FFV1) {
    av_dict_set(&options, "level", "3", 0);
  }
  const int opened = avcodec_open2(enc, codec_, &options);
  av_dict_free(&options);
  check_av(opened, std::string("cannot open the ") + codec_->name + " encoder for " + std::to_string(first.width) +
                       "x" + std::to_string(first.height) + " " + av_get_pix_fmt_name(pix) + " frames");

  AVStream* st = out_->streams[video_index_];
  check_av(avcodec_parameters_from_context(st->codecpar, enc), "cannot set up the video stream");
  st->time_base = enc->time_base;
  st->sample_aspect_ratio = timing.sample_aspect;
  if (frame_rate_.num > 0) st->avg_frame_rate = st->r_frame_rate = frame_rate_;
  if (const AVStream* src = timing.source) {
    st->disposition = src->disposition;
    av_dict_copy(&st->metadata, src->metadata, 0);
    // The encoder and the length are this file's own, not the input's.
    av_dict_set(&st->metadata, "encoder", nullptr, 0);
    av_dict_set(&st->metadata, "DURATION", nullptr, 0);
    for (int i = 0; i < src->nb_side_data; ++i) {
      const AVPacketSideData& sd = src->side_data[i];
      std::uint8_t* copy = av_stream_new_side_data(st, sd.type, sd.size);
      if (copy != nullptr) std::memcpy(copy, sd.data, sd.size);
    }
  }

  // The temporary file: beside the output (so the rename stays on one file
  // system), hidden, with the permissions a new file would get.
  const fs::path target(path_);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string pattern = (dir / ("." + target.filename().string() + ".bandfx-XXXXXX")).string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw Error("cannot write into " + dir.string() + ": " + std::strerror(errno));
  temp_path_ = pattern;
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  out_->url = av_strdup(temp_path_.c_str());
  if (!(format_->flags & AVFMT_NOFILE))
    check_av(avio_open(&out_->pb, temp_path_.c_str(), AVIO_FLAG_WRITE), "cannot write " + temp_path_);

  AVDictionary* mux_options = nullptr;
  if (single_image_) av_dict_set(&mux_options, "update", "1", 0);  // one picture, the name taken as it is
  const int header = avformat_write_header(out_, &mux_options);
  av_dict_free(&mux_options);
  check_av(header, "cannot write the header of " + path_);
  header_written_ = true;
  while (!waiting_.empty()) {
    Waiting w = std::move(waiting_.front());
    waiting_.pop_front();
    w.packet->stream_index = w.index;
    mux(w.packet.get());
  }
}

void Writer::write_packet(AVPacket& packet, AVRational from, int index) {
  PacketPtr copy(av_packet_clone(&packet));
  if (!copy) throw Error("out of memory");
  av_packet_rescale_ts(copy.get(), from, out_->streams[index]->time_base);
  copy->pos = -1;
  copy->stream_index = index;
  // Until the header is written, the output stream's time base is the one we
  // asked for; the muxer may change it, so mux() rescales again then.
  copy->time_base = out_->streams[index]->time_base;
  if (!header_written_) {
    waiting_.push_back({std::move(copy), index});
    return;
  }
  mux(copy.get());
}

void Writer::mux(AVPacket* packet) {
  // Waiting packets carry the time base they were rescaled to.
  if (packet->time_base.num > 0 && av_cmp_q(packet->time_base, out_->streams[packet->stream_index]->time_base) != 0) {
    av_packet_rescale_ts(packet, packet->time_base, out_->streams[packet->stream_index]->time_base);
  }
  packet->time_base = AVRational{0, 1};
  check_av(av_interleaved_write_frame(out_, packet), "cannot write to " + path_);
}

void Writer::write_video(const AVFrame& frame) {
  FramePtr f = to_encoder_.convert(frame, encoder_->pix_fmt);
  f->pict_type = AV_PICTURE_TYPE_NONE;
  if (f->pts == AV_NOPTS_VALUE) f->pts = next_pts_;
  next_pts_ = f->pts + 1;
  check_av(avcodec_send_frame(encoder_.get(), f.get()), std::string("cannot encode a frame with ") + codec_->name);
  drain_encoder(false);
}

void Writer::drain_encoder(bool flush) {
  if (flush) avcodec_send_frame(encoder_.get(), nullptr);
  PacketPtr packet(av_packet_alloc());
  if (!packet) throw Error("out of memory");
  for (;;) {
    const int got = avcodec_receive_packet(encoder_.get(), packet.get());
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
    check_av(got, std::string("cannot encode with ") + codec_->name);
    if (packet->duration == 0 && frame_rate_.num > 0)
      packet->duration = av_rescale_q(1, av_inv_q(frame_rate_), encoder_->time_base);
    av_packet_rescale_ts(packet.get(), encoder_->time_base, out_->streams[video_index_]->time_base);
    packet->time_base = out_->streams[video_index_]->time_base;
    packet->stream_index = video_index_;
    mux(packet.get());
  }
}

void Writer::finish() {
  if (!header_written_) throw Error("no video frame was decoded, so " + path_ + " was not written");
  drain_encoder(true);
  check_av(av_write_trailer(out_), "cannot finish " + path_);
  if (out_->pb != nullptr && !(format_->flags & AVFMT_NOFILE)) check_av(avio_closep(&out_->pb), "cannot close " + path_);
  if (std::rename(temp_path_.c_str(), path_.c_str()) != 0)
    throw Error("cannot rename " + temp_path_ + " to " + path_ + ": " + std::strerror(errno));
  finished_ = true;
}

}  // namespace bandfx::host
