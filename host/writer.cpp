// SPDX-License-Identifier: MIT
#include "host/writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "host/error.h"
#include "host/temp_folder.h"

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

bool is_named(const char* name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (std::strcmp(name, n) == 0) return true;
  return false;
}

// Encoders that take timestamps in any time base. The others (MPEG-1/2,
// MPEG-4 Visual, Theora, ...) read the time base as the frame rate, so they get
// 1 / frame rate.
bool takes_any_time_base(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_FFV1:
    case AV_CODEC_ID_VP8:
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_AV1:
    case AV_CODEC_ID_PNG:
    case AV_CODEC_ID_APNG:
    case AV_CODEC_ID_GIF:
    case AV_CODEC_ID_WEBP:
    case AV_CODEC_ID_UTVIDEO:
      return true;
    default:
      return false;
  }
}

// The JPEG (full-range) twin of a YUV format, or AV_PIX_FMT_NONE.
AVPixelFormat full_range_twin(AVPixelFormat f) {
  switch (f) {
    case AV_PIX_FMT_YUV420P: return AV_PIX_FMT_YUVJ420P;
    case AV_PIX_FMT_YUV422P: return AV_PIX_FMT_YUVJ422P;
    case AV_PIX_FMT_YUV444P: return AV_PIX_FMT_YUVJ444P;
    default: return AV_PIX_FMT_NONE;
  }
}

// `path` with every symbolic link followed to the file it names (which need
// not exist yet).
fs::path link_target(const fs::path& path) {
  fs::path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::error_code ec;
    const fs::path next = fs::read_symlink(current, ec);
    if (ec) throw Error("cannot follow the link " + current.string() + ": " + ec.message());
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  throw Error("cannot write " + path.string() + ": too many levels of symbolic links");
}

void copy_side_data(AVStream* to, const AVStream* from, bool drop_rotation) {
  for (int i = 0; i < from->nb_side_data; ++i) {
    const AVPacketSideData& sd = from->side_data[i];
    if (drop_rotation && sd.type == AV_PKT_DATA_DISPLAYMATRIX) continue;
    std::uint8_t* copy = av_stream_new_side_data(to, sd.type, sd.size);
    if (copy != nullptr) std::memcpy(copy, sd.data, sd.size);
  }
}

// HDR10 metadata the decoder found in the stream itself (not the container)
// goes into the container, as the encoder does not carry it.
void copy_hdr_side_data(AVStream* st, const AVFrame& first) {
  constexpr std::pair<AVFrameSideDataType, AVPacketSideDataType> kHdr[] = {
      {AV_FRAME_DATA_MASTERING_DISPLAY_METADATA, AV_PKT_DATA_MASTERING_DISPLAY_METADATA},
      {AV_FRAME_DATA_CONTENT_LIGHT_LEVEL, AV_PKT_DATA_CONTENT_LIGHT_LEVEL}};
  for (const auto& [frame_type, stream_type] : kHdr) {
    const AVFrameSideData* sd = av_frame_get_side_data(&first, frame_type);
    if (sd == nullptr || av_stream_get_side_data(st, stream_type, nullptr) != nullptr) continue;
    std::uint8_t* copy = av_stream_new_side_data(st, stream_type, sd->size);
    if (copy != nullptr) std::memcpy(copy, sd->data, sd->size);
  }
}

}  // namespace

Writer::Writer(std::string path, bool lossless) : path_(std::move(path)), lossless_(lossless) {
  format_ = av_guess_format(nullptr, path_.c_str(), nullptr);
  if (format_ == nullptr)
    throw Error("cannot tell an output format from the name " + path_ +
                " (use an extension such as .mp4, .mkv, .mov or .png)");
  if (format_->video_codec == AV_CODEC_ID_NONE)
    throw Error("the output format of " + path_ + " (" + format_->name + ") cannot hold video");
  const bool image2 = std::strcmp(format_->name, "image2") == 0;
  sequence_ = image2 && av_filename_number_test(fs::path(path_).filename().c_str()) != 0;
  single_image_ = image2 && !sequence_;
  video_only_ = format_->audio_codec == AV_CODEC_ID_NONE && format_->subtitle_codec == AV_CODEC_ID_NONE;
  stores_rotation_ = is_named(format_->name, {"mov", "mp4", "3gp", "3g2", "psp", "ipod", "ismv", "f4v"});

  // Container families by the muxer's name: "mov,mp4,m4a,3gp,3g2,mj2" for the
  // ISO formats, "matroska" for .mkv.
  const bool iso = is_one_of(format_->name, {"mp4", "mov"});
  const bool matroska = is_one_of(format_->name, {"matroska"});
  if (lossless && !image2 && avformat_query_codec(format_, AV_CODEC_ID_FFV1, FF_COMPLIANCE_NORMAL) == 1)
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
  // YUV4MPEG2 names deeper samples (C420p10, ...) only as an extension, which
  // FFmpeg writes when told that unofficial forms are welcome; 8-bit frames
  // are written as before.
  if (std::strcmp(format_->name, "yuv4mpegpipe") == 0) out_->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
}

Writer::~Writer() {
  if (out_ != nullptr) {
    if (out_->pb != nullptr && !(format_->flags & AVFMT_NOFILE)) avio_closep(&out_->pb);
    avformat_free_context(out_);
  }
  if (!temp_dir_.empty()) {
    std::error_code ec;
    fs::remove_all(temp_dir_, ec);
  }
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
  copied_ += std::string(copied_.empty() ? "" : ", ") + av_get_media_type_string(in->codecpar->codec_type) +
             " stream #" + std::to_string(in->index) + " (" + avcodec_get_name(id) + ")";
  check_av(avcodec_parameters_copy(st->codecpar, in->codecpar), "cannot copy stream parameters");
  st->codecpar->codec_tag = 0;  // the output container picks its own tag for the codec
  st->time_base = in->time_base;
  st->disposition = in->disposition;
  av_dict_copy(&st->metadata, in->metadata, 0);
  copy_side_data(st, in, false);
  return st->index;
}

void Writer::copy_container_info(const AVFormatContext* in) {
  av_dict_copy(&out_->metadata, in->metadata, 0);
  av_dict_set(&out_->metadata, "encoder", nullptr, 0);  // this file's own
  if (video_only_) return;
  for (unsigned i = 0; i < in->nb_chapters; ++i) {
    const AVChapter* from = in->chapters[i];
    auto* to = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    if (to == nullptr) throw Error("out of memory");
    to->id = from->id;
    to->time_base = from->time_base;
    to->start = from->start;
    to->end = from->end;
    av_dict_copy(&to->metadata, from->metadata, 0);
    auto* list = static_cast<AVChapter**>(av_realloc_array(out_->chapters, out_->nb_chapters + 1, sizeof(AVChapter*)));
    if (list == nullptr) {
      av_dict_free(&to->metadata);
      av_free(to);
      throw Error("out of memory");
    }
    out_->chapters = list;
    out_->chapters[out_->nb_chapters++] = to;
  }
}

void Writer::keep_layout_losslessly(const AVFrame& first, AVPixelFormat work_format) {
  if (!lossless_ || codec_->id != AV_CODEC_ID_FFV1) return;
  const auto input_format = static_cast<AVPixelFormat>(first.format);
  if (takes(codec_->pix_fmts, input_format) || takes(codec_->pix_fmts, work_format)) return;
  // NV12, NV21, YUYV and UYVY, which FFV1 lacks, are stored raw where the
  // container takes raw video (Matroska and AVI refuse raw RGB of most orders).
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(input_format);
  if (d == nullptr || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL))) return;
  const AVCodec* raw = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
  if (raw != nullptr && avformat_query_codec(format_, AV_CODEC_ID_RAWVIDEO, FF_COMPLIANCE_NORMAL) == 1 &&
      (raw->pix_fmts == nullptr || takes(raw->pix_fmts, input_format)))
    codec_ = raw;
}

AVPixelFormat Writer::encoder_format(const AVFrame& first, AVPixelFormat work_format) const {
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
  }
  // A JPEG holds full-range YUV.
  if (codec_->id == AV_CODEC_ID_MJPEG && first.color_range != AVCOL_RANGE_JPEG && takes(list, full_range_twin(pix)))
    pix = full_range_twin(pix);
  // Encoders cut an odd picture to even for subsampled chroma or refuse it
  // (libx264 does); keep every pixel with full-resolution chroma where it is
  // taken. FFV1 keeps odd sizes as they are.
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(pix);
  if (((first.width | first.height) & 1) && (d->log2_chroma_w | d->log2_chroma_h) && codec_->id != AV_CODEC_ID_FFV1 &&
      takes(list, AV_PIX_FMT_YUV444P))
    pix = AV_PIX_FMT_YUV444P;
  return pix;
}

void Writer::open(const AVFrame& first, AVPixelFormat work_format, const VideoTiming& timing) {
  keep_layout_losslessly(first, work_format);
  const AVPixelFormat pix = encoder_format(first, work_format);
  set_up_encoder(first, pix, timing);
  open_encoder(first, pix);
  set_up_video_stream(first, timing);
  write_header();
}

void Writer::set_up_encoder(const AVFrame& first, AVPixelFormat pix, const VideoTiming& timing) {
  const auto input_format = static_cast<AVPixelFormat>(first.format);
  encoder_.reset(avcodec_alloc_context3(codec_));
  if (!encoder_) throw Error("out of memory");
  AVCodecContext* enc = encoder_.get();
  enc->width = first.width;
  enc->height = first.height;
  enc->pix_fmt = pix;
  enc->thread_count = 0;  // one per CPU, as the ffmpeg command gives encoders
  frames_time_base_ = timing.time_base;
  frame_rate_ = timing.frame_rate;
  const bool rate_known = frame_rate_.num > 0 && frame_rate_.den > 0;
  // MPEG-1/2 take a few rates only: the nearest one, the timestamps kept.
  if (rate_known && codec_->supported_framerates != nullptr)
    frame_rate_ = codec_->supported_framerates[av_find_nearest_q_idx(frame_rate_, codec_->supported_framerates)];
  if (rate_known) enc->framerate = frame_rate_;
  // Keep the input's time base (and so variable frame timing) where both the
  // container and the encoder take it; else one tick per frame.
  const bool keep = (format_->flags & AVFMT_VARIABLE_FPS) && takes_any_time_base(codec_->id);
  enc->time_base = keep || !rate_known ? timing.time_base : av_inv_q(frame_rate_);
  enc->sample_aspect_ratio = timing.sample_aspect;
  if (pix == input_format) {
    enc->color_range = first.color_range;
    enc->color_primaries = first.color_primaries;
    enc->color_trc = first.color_trc;
    enc->colorspace = first.colorspace;
    enc->chroma_sample_location = first.chroma_location;
  } else if (full_range_twin(static_cast<AVPixelFormat>(first.format)) == pix) {
    enc->color_range = AVCOL_RANGE_JPEG;
  }
  // Interlaced frames stay interlaced, in the same field order.
  AVFieldOrder order = timing.field_order;
  if (first.interlaced_frame) order = first.top_field_first ? AV_FIELD_TT : AV_FIELD_BB;
  enc->field_order = order;
  if (order != AV_FIELD_UNKNOWN && order != AV_FIELD_PROGRESSIVE &&
      (codec_->id == AV_CODEC_ID_H264 || codec_->id == AV_CODEC_ID_MPEG2VIDEO || codec_->id == AV_CODEC_ID_MPEG4))
    enc->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
  if (format_->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

void Writer::open_encoder(const AVFrame& first, AVPixelFormat pix) {
  AVCodecContext* enc = encoder_.get();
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
}

void Writer::set_up_video_stream(const AVFrame& first, const VideoTiming& timing) {
  AVStream* st = out_->streams[video_index_];
  check_av(avcodec_parameters_from_context(st->codecpar, encoder_.get()), "cannot set up the video stream");
  st->time_base = encoder_->time_base;
  st->sample_aspect_ratio = timing.sample_aspect;
  if (frame_rate_.num > 0) st->avg_frame_rate = st->r_frame_rate = frame_rate_;
  if (const AVStream* src = timing.source) {
    st->disposition = src->disposition;
    av_dict_copy(&st->metadata, src->metadata, 0);
    // The encoder and the length are this file's own, not the input's; a
    // rotation applied to the pixels is not applied again.
    av_dict_set(&st->metadata, "encoder", nullptr, 0);
    av_dict_set(&st->metadata, "DURATION", nullptr, 0);
    if (timing.drop_rotation) av_dict_set(&st->metadata, "rotate", nullptr, 0);
    copy_side_data(st, src, timing.drop_rotation);
  }
  copy_hdr_side_data(st, first);
}

void Writer::write_header() {
  make_temporary();
  out_->url = av_strdup(temp_path_.c_str());
  if (!(format_->flags & AVFMT_NOFILE))
    check_av(avio_open(&out_->pb, temp_path_.c_str(), AVIO_FLAG_WRITE), "cannot write " + temp_path_);

  std::lock_guard lock(mutex_);
  AVDictionary* mux_options = nullptr;
  if (single_image_) av_dict_set(&mux_options, "update", "1", 0);  // one picture, the name taken as it is
  const int header = avformat_write_header(out_, &mux_options);
  av_dict_free(&mux_options);
  // A muxer that takes a copied codec only in FFmpeg's experimental mode (FLAC
  // in MP4, for one) refuses it here; say which streams, as for any other.
  if (header == AVERROR_EXPERIMENTAL && !copied_.empty())
    throw Error("the output format of " + path_ + " holds the streams copied unchanged (" + copied_ +
                ") only in FFmpeg's experimental mode; choose another container, such as .mkv");
  check_av(header, "cannot write the header of " + path_);
  header_written_ = true;
  while (!waiting_.empty()) {
    Waiting w = std::move(waiting_.front());
    waiting_.pop_front();
    w.packet->stream_index = w.index;
    mux(w.packet.get());
  }
}

void Writer::make_temporary() {
  // A hidden folder beside the target (so the final rename stays on one file
  // system) holding the file under its own name, which therefore always fits.
  const fs::path target = link_target(path_);
  target_ = target.string();
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // Folders that killed runs left here go first.
  if (const int removed = remove_left_behind(dir.string()))
    std::fprintf(stderr, "bandfx: note: removed %d temporary folder%s in %s that stopped runs of bandfx left\n", removed,
                 removed == 1 ? "" : "s", dir.c_str());
  std::string pattern = (dir / ".bandfx-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw Error("cannot write into " + dir.string() + ": " + std::strerror(errno));
  temp_dir_ = pattern;
  mark_as_ours(temp_dir_);
  temp_path_ = (fs::path(temp_dir_) / target.filename()).string();
}

void Writer::write_packet(AVPacket& packet, AVRational from, int index) {
  PacketPtr copy(av_packet_clone(&packet));
  if (!copy) throw Error("out of memory");
  std::lock_guard lock(mutex_);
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
  if (dts_.mend(*packet, !(format_->flags & AVFMT_TS_NONSTRICT)) && packet->stream_index != video_index_)
    ++mended_copies_;
  check_av(av_interleaved_write_frame(out_, packet), "cannot write to " + path_);
}

FramePtr Writer::prepare(const AVFrame& frame) { return to_encoder_.convert(frame, encoder_->pix_fmt); }

void Writer::write_video(const AVFrame& frame) {
  FramePtr f = frame.format == encoder_->pix_fmt ? FrameConverter::reference(frame) : prepare(frame);
  f->pict_type = AV_PICTURE_TYPE_NONE;
  f->pts = last_pts_ = next_pts(f->pts);
  check_av(avcodec_send_frame(encoder_.get(), f.get()), std::string("cannot encode a frame with ") + codec_->name);
  drain_encoder(false);
}

std::int64_t Writer::next_pts(std::int64_t frame_pts) const {
  const AVRational tb = encoder_->time_base;
  std::int64_t pts = frame_pts == AV_NOPTS_VALUE ? (last_pts_ == AV_NOPTS_VALUE ? 0 : last_pts_ + 1)
                                                 : av_rescale_q(frame_pts, frames_time_base_, tb);
  if (last_pts_ == AV_NOPTS_VALUE) return pts;
  // Frames closer together than one tick (variable timing into a constant-rate
  // encoder, or into a coarser muxer such as GIF's 1/100 s) keep their order:
  // one tick later in the muxer's time base, where rounding cannot undo it.
  pts = std::max(pts, last_pts_ + 1);
  const AVRational mux_tb = out_->streams[video_index_]->time_base;
  const std::int64_t last_muxed = av_rescale_q(last_pts_, tb, mux_tb);
  if (av_rescale_q(pts, tb, mux_tb) <= last_muxed) pts = av_rescale_q_rnd(last_muxed + 1, mux_tb, tb, AV_ROUND_UP);
  return pts;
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
    std::lock_guard lock(mutex_);
    av_packet_rescale_ts(packet.get(), encoder_->time_base, out_->streams[video_index_]->time_base);
    packet->time_base = out_->streams[video_index_]->time_base;
    packet->stream_index = video_index_;
    mux(packet.get());
  }
}

void Writer::finish() {
  if (!header_written_) throw Error("no video frame was decoded, so " + path_ + " was not written");
  drain_encoder(true);
  {
    std::lock_guard lock(mutex_);
    check_av(av_write_trailer(out_), "cannot finish " + path_);
  }
  if (out_->pb != nullptr && !(format_->flags & AVFMT_NOFILE)) check_av(avio_closep(&out_->pb), "cannot close " + path_);
  const std::vector<Move> moves = planned_moves();
  for (const Move& m : moves) {
    struct stat st {};
    if (lstat(m.to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw Error("cannot write " + m.to + ": it is a directory");
  }
  for (const Move& m : moves) keep_mode_and_owner(m.from, m.to);
  const std::string aside = (fs::path(temp_dir_) / ".bandfx-replaced").string();
  if (moves.size() > 1 && mkdir(aside.c_str(), 0700) != 0)
    throw Error("cannot write into " + temp_dir_ + ": " + std::strerror(errno));
  move_all_into_place(moves, aside);
  std::error_code ec;
  fs::remove_all(temp_dir_, ec);
  temp_dir_.clear();
}

std::vector<Move> Writer::planned_moves() const {
  if (!sequence_) return {{temp_path_, target_}};
  const fs::path dir = fs::path(target_).has_parent_path() ? fs::path(target_).parent_path() : fs::path(".");
  std::vector<Move> moves;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(temp_dir_, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".bandfx-", 0) != 0) moves.push_back({e.path().string(), (dir / name).string()});
  }
  std::sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) { return a.to < b.to; });
  return moves;
}

namespace {

// Puts back the moves before `count`: each new file to where it came from,
// and the file it replaced (set aside as `aside`/<index>) to its name.
void undo_moves(const std::vector<Move>& moves, std::size_t count, const std::vector<bool>& set_aside,
                const std::string& aside) {
  while (count-- > 0) {
    std::rename(moves[count].to.c_str(), moves[count].from.c_str());
    if (set_aside[count]) std::rename((fs::path(aside) / std::to_string(count)).c_str(), moves[count].to.c_str());
  }
}

}  // namespace

void move_all_into_place(const std::vector<Move>& moves, const std::string& aside) {
  std::vector<bool> set_aside(moves.size(), false);
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const Move& m = moves[i];
    // A replaced file is kept as a second name until every move is done;
    // where no second name can be made, it is moved aside instead (a folder
    // stays, for the rename to refuse). One move alone is a rename, which
    // replaces the old file in one step.
    struct stat st {};
    if (moves.size() > 1 && lstat(m.to.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      const std::string kept = (fs::path(aside) / std::to_string(i)).string();
      if (link(m.to.c_str(), kept.c_str()) != 0 && std::rename(m.to.c_str(), kept.c_str()) != 0) {
        const int error = errno;
        undo_moves(moves, i, set_aside, aside);
        throw Error("cannot replace " + m.to + ": " + std::strerror(error));
      }
      set_aside[i] = true;
    }
    if (std::rename(m.from.c_str(), m.to.c_str()) != 0) {
      const int error = errno;
      if (set_aside[i] && lstat(m.to.c_str(), &st) != 0)
        std::rename((fs::path(aside) / std::to_string(i)).c_str(), m.to.c_str());
      undo_moves(moves, i, set_aside, aside);
      throw Error("cannot move " + m.from + " to " + m.to + ": " + std::strerror(error));
    }
  }
}

void Writer::keep_mode_and_owner(const std::string& file, const std::string& final_path) const {
  // An existing file keeps its permissions and, where we may set it, its owner.
  struct stat old {};
  if (stat(final_path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
  // Another user's file we may not give back becomes ours (with its group
  // where we are in it); chown first, as it may clear the set-id bits.
  if (chown(file.c_str(), old.st_uid, old.st_gid) != 0) {
    const int group_only = chown(file.c_str(), static_cast<uid_t>(-1), old.st_gid);
    (void)group_only;
  }
  // The set-user-ID and set-group-ID bits are dropped, as cp drops them: the
  // new contents are not the program someone allowed to run as its owner.
  chmod(file.c_str(), old.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID));
}

}  // namespace bandfx::host
