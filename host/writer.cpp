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
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "host/error.h"
#include "host/temp_folder.h"

namespace bandfx::host {
namespace fs = std::filesystem;

namespace {

constexpr int kMuxDelay = 7 * AV_TIME_BASE / 10;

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

// x265's own words for the HDR10 metadata of `first`, so the stream carries
// it as the input's did (its SEI), not the container alone; empty without.
std::string x265_hdr_params(const AVFrame& first) {
  std::string params;
  const AVFrameSideData* md = av_frame_get_side_data(&first, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
  if (md != nullptr) {
    const auto* m = reinterpret_cast<const AVMasteringDisplayMetadata*>(md->data);
    // Chromaticities in 1/50000, luminance in 1/10000 cd/m2; primaries G, B, R.
    const auto at = [](AVRational q, int unit) { return std::to_string(av_rescale(q.num, unit, q.den ? q.den : 1)); };
    const auto xy = [&](const AVRational* p) { return "(" + at(p[0], 50000) + "," + at(p[1], 50000) + ")"; };
    if (m->has_primaries)
      params += "master-display=G" + xy(m->display_primaries[1]) + "B" + xy(m->display_primaries[2]) + "R" +
                xy(m->display_primaries[0]) + "WP" + xy(m->white_point) +
                "L(" + at(m->max_luminance, 10000) + "," + at(m->min_luminance, 10000) + ")";
  }
  const AVFrameSideData* cl = av_frame_get_side_data(&first, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
  if (cl != nullptr) {
    const auto* c = reinterpret_cast<const AVContentLightMetadata*>(cl->data);
    params += (params.empty() ? "" : ":") + std::string("max-cll=") + std::to_string(c->MaxCLL) + "," +
              std::to_string(c->MaxFALL);
  }
  return params.empty() ? params : "hdr10=1:" + params;
}

}  // namespace

namespace {

bool has_alpha(AVPixelFormat f) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
  return d != nullptr && (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

// Whether the encoder takes some layout with alpha (no list: any layout).
bool takes_alpha(const AVCodec* codec) {
  if (codec->pix_fmts == nullptr) return true;
  for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
    if (has_alpha(*f)) return true;
  return false;
}

// The encoder of the input's codec family, where one is installed.
const AVCodec* family_encoder(AVCodecID id) {
  constexpr std::pair<AVCodecID, const char*> kFamilies[] = {
      {AV_CODEC_ID_PRORES, "prores_ks"}, {AV_CODEC_ID_HEVC, "libx265"}, {AV_CODEC_ID_VP9, "libvpx-vp9"},
      {AV_CODEC_ID_FFV1, "ffv1"},        {AV_CODEC_ID_H264, "libx264"}};
  for (const auto& [family, name] : kFamilies)
    if (family == id) return avcodec_find_encoder_by_name(name);
  return nullptr;
}

// --codec: an encoder's name (libx265, prores_ks) or a codec's (hevc, prores).
const AVCodec* named_encoder(const std::string& name) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
  if (codec == nullptr)
    if (const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(name.c_str())) codec = avcodec_find_encoder(d->id);
  if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO)
    throw Error("--codec " + name + ": this FFmpeg has no video encoder of that name (`ffmpeg -encoders` lists them)",
                kExitUsage);
  return codec;
}

// Advice naming containers that really hold `id` (and video).
std::string container_advice(AVCodecID id) {
  std::string names;
  for (const char* ext : {"mkv", "mov", "mp4", "nut", "ts"}) {
    const AVOutputFormat* f = av_guess_format(nullptr, (std::string("x.") + ext).c_str(), nullptr);
    if (f != nullptr && avformat_query_codec(f, id, FF_COMPLIANCE_NORMAL) == 1)
      names += std::string(names.empty() ? "" : " or ") + "." + ext;
  }
  return names.empty() ? std::string("no usual container holds it") : "choose a container that holds it, such as " + names;
}

}  // namespace

Writer::Writer(std::string path, const EncodeChoice& choice, const AVCodecParameters* source)
    : path_(std::move(path)), choice_(choice), lossless_(choice.lossless), pipe_(is_pipe_name(path_)) {
  if (!choice.container.empty()) {
    format_ = av_guess_format(choice.container.c_str(), nullptr, nullptr);
    if (format_ == nullptr)
      format_ = av_guess_format(nullptr, ("out." + choice.container).c_str(), nullptr);  // an extension: mkv, mp4
    if (format_ == nullptr)
      throw Error("--container " + choice.container + ": FFmpeg has no output format of that name", kExitUsage);
  } else if (pipe_) {
    throw Error("standard output (-) has no name to tell the format from: give one with --container (mkv, mp4, ...)",
                kExitUsage);
  } else {
    format_ = av_guess_format(nullptr, path_.c_str(), nullptr);
  }
  if (format_ == nullptr)
    throw Error("cannot tell an output format from the name " + path_ +
                " (use an extension such as .mp4, .mkv, .mov or .png)");
  if (format_->video_codec == AV_CODEC_ID_NONE)
    throw Error("the output format of " + path_ + " (" + format_->name + ") cannot hold video");
  const bool image2 = std::strcmp(format_->name, "image2") == 0;
  if (pipe_ && (image2 || (format_->flags & AVFMT_NOFILE)))
    throw Error(std::string("the ") + format_->name + " format writes files of its own, not a stream: choose another "
                "--container for standard output, such as mkv or image2pipe", kExitUsage);
  sequence_ = image2 && av_filename_number_test(fs::path(path_).filename().c_str()) != 0;
  single_image_ = (image2 && !sequence_) || std::strcmp(format_->name, "image2pipe") == 0;
  video_only_ = format_->audio_codec == AV_CODEC_ID_NONE && format_->subtitle_codec == AV_CODEC_ID_NONE;
  choose_codec(source);
  out_ = nullptr;
  check_av(avformat_alloc_output_context2(&out_, format_, nullptr, nullptr), "cannot write " + path_);
  // The ffmpeg command's muxing delay (its -muxdelay, 0.7 s): MPEG-TS starts
  // its clock twice that far ahead (1.4 s), as in the ffmpeg command's files.
  out_->max_delay = kMuxDelay;
  // YUV4MPEG2 names deeper samples (C420p10, ...) only as an extension, which
  // FFmpeg writes when told that unofficial forms are welcome; 8-bit frames
  // are written as before.
  if (std::strcmp(format_->name, "yuv4mpegpipe") == 0) out_->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
}

void Writer::choose_codec(const AVCodecParameters* source) {
  const bool image2 = std::strcmp(format_->name, "image2") == 0;
  const auto holds = [&](const AVCodec* c) {
    return c != nullptr && avformat_query_codec(format_, c->id, FF_COMPLIANCE_NORMAL) == 1;
  };
  if (!choice_.codec.empty()) {
    codec_ = named_encoder(choice_.codec);
    if (avformat_query_codec(format_, codec_->id, FF_COMPLIANCE_NORMAL) == 0)
      throw Error(std::string("--codec ") + choice_.codec + ": the output format of " + path_ + " (" + format_->name +
                      ") cannot hold " + avcodec_get_name(codec_->id),
                  kExitUsage);
    return;
  }
  // Container families by the muxer's name: "mov,mp4,m4a,3gp,3g2,mj2" for the
  // ISO formats, "matroska" for .mkv.
  const bool iso = is_one_of(format_->name, {"mp4", "mov"});
  const bool matroska = is_one_of(format_->name, {"matroska"});
  if (lossless_ && !image2 && avformat_query_codec(format_, AV_CODEC_ID_FFV1, FF_COMPLIANCE_NORMAL) == 1)
    codec_ = avcodec_find_encoder(AV_CODEC_ID_FFV1);
  if (codec_ == nullptr && !lossless_ && !image2 && source != nullptr) {
    const AVCodec* family = family_encoder(source->codec_id);
    if (holds(family)) {
      codec_ = family;
      source_profile_ = source->profile;
    }
  }
  if (codec_ == nullptr && (iso || matroska)) codec_ = avcodec_find_encoder_by_name("libx264");
  if (codec_ == nullptr) {
    const AVCodecID id = av_guess_codec(format_, nullptr, path_.c_str(), nullptr, AVMEDIA_TYPE_VIDEO);
    codec_ = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
    if (codec_ == nullptr)
      throw Error(std::string("cannot encode ") + path_ + ": this FFmpeg has no encoder for " +
                  (id == AV_CODEC_ID_NONE ? "its format" : avcodec_get_name(id)));
  }
  // Alpha is kept where the container has an encoder for it.
  if (source == nullptr || !has_alpha(static_cast<AVPixelFormat>(source->format)) || takes_alpha(codec_)) return;
  const char* keeper = matroska && std::strcmp(format_->name, "webm") != 0 ? "ffv1"
                       : std::strcmp(format_->name, "webm") == 0          ? "libvpx-vp9"
                       : std::strcmp(format_->name, "mov") == 0           ? "prores_ks"
                                                                          : nullptr;
  const AVCodec* with_alpha = keeper == nullptr ? nullptr : avcodec_find_encoder_by_name(keeper);
  if (holds(with_alpha)) codec_ = with_alpha;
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
  if (avformat_query_codec(format_, id, FF_COMPLIANCE_NORMAL) == 0) {
    const std::string type = av_get_media_type_string(in->codecpar->codec_type);
    throw Error("the output format of " + path_ + " cannot hold " + type + " stream #" + std::to_string(in->index) +
                    " (" + avcodec_get_name(id) + "), which is copied unchanged; " + container_advice(id) +
                    (type == "audio" ? ", or leave it out with --no-audio"
                                     : type == "subtitle" ? ", or leave it out with --no-subtitles" : ""));
  }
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

AVCodecID Writer::audio_conversion(const AVStream* in) const {
  const AVCodecID id = in->codecpar->codec_id;
  if (in->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || format_->audio_codec == AV_CODEC_ID_NONE) return AV_CODEC_ID_NONE;
  // MPEG program streams carry MPEG audio, AC-3, DTS and PCM only, which
  // FFmpeg's muxer does not say before it refuses the rest.
  const bool program_stream = is_named(format_->name, {"mpeg", "vob", "dvd", "svcd", "vcd"});
  const bool refused = avformat_query_codec(format_, id, FF_COMPLIANCE_NORMAL) == 0 ||
                       (program_stream && id != AV_CODEC_ID_MP1 && id != AV_CODEC_ID_MP2 && id != AV_CODEC_ID_MP3 &&
                        id != AV_CODEC_ID_AC3 && id != AV_CODEC_ID_DTS && id != AV_CODEC_ID_PCM_DVD);
  if (!refused || avcodec_find_encoder(format_->audio_codec) == nullptr || avcodec_find_decoder(id) == nullptr)
    return AV_CODEC_ID_NONE;
  return format_->audio_codec;
}

int Writer::add_converted_stream(const AVStream* in) {
  AVStream* st = avformat_new_stream(out_, nullptr);
  if (st == nullptr) throw Error("out of memory");
  converters_.resize(static_cast<std::size_t>(st->index) + 1);
  converters_[st->index] = std::make_unique<AudioConverter>(in, avcodec_find_encoder(audio_conversion(in)), st,
                                                            (format_->flags & AVFMT_GLOBALHEADER) != 0);
  st->disposition = in->disposition;
  av_dict_copy(&st->metadata, in->metadata, 0);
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
  const AVPixFmtDescriptor* in = av_pix_fmt_desc_get(input_format);
  AVPixelFormat pix = input_format;
  const AVPixelFormat* list = codec_->pix_fmts;
  // The input's layout where the encoder takes it (but a palette, which
  // frames out of the effect no longer fit); else the effect's where that
  // keeps the input's depth; else FFmpeg's nearest to the input among the
  // encoder's, depth, chroma and alpha kept as far as it goes.
  const bool palette = (in->flags & AV_PIX_FMT_FLAG_PAL) != 0;
  // GIF holds palettes only: each frame gets one of its own (see FrameConverter).
  if (codec_->id == AV_CODEC_ID_GIF && takes(list, AV_PIX_FMT_PAL8)) return AV_PIX_FMT_PAL8;
  if ((list != nullptr && !takes(list, input_format)) || palette) {
    const AVPixFmtDescriptor* work = av_pix_fmt_desc_get(work_format);
    if (takes(list, work_format) && work->comp[0].depth >= in->comp[0].depth) {
      pix = work_format;
    } else {
      std::vector<AVPixelFormat> usable;
      for (const AVPixelFormat* f = list; f != nullptr && *f != AV_PIX_FMT_NONE; ++f)
        if (!(av_pix_fmt_desc_get(*f)->flags & AV_PIX_FMT_FLAG_PAL)) usable.push_back(*f);
      if (list == nullptr) usable.push_back(work_format);
      usable.push_back(AV_PIX_FMT_NONE);
      const bool alpha = (in->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL)) != 0;
      pix = avcodec_find_best_pix_fmt_of_list(usable.data(), input_format, alpha, nullptr);
    }
  }
  // VP9's alpha travels in Matroska's block additions, which no other container has.
  if (codec_->id == AV_CODEC_ID_VP9 && pix == AV_PIX_FMT_YUVA420P && !is_one_of(format_->name, {"matroska", "webm"}))
    pix = AV_PIX_FMT_YUV420P;
  // Encoders cut an odd picture to even for subsampled chroma or refuse it
  // (libx264 does); keep every pixel with full-resolution chroma where it is
  // taken. FFV1 keeps odd sizes as they are.
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(pix);
  if (((first.width | first.height) & 1) && (d->log2_chroma_w | d->log2_chroma_h) && codec_->id != AV_CODEC_ID_FFV1) {
    if (d->comp[0].depth <= 8 && takes(list, AV_PIX_FMT_YUV444P)) pix = AV_PIX_FMT_YUV444P;
    else if (d->comp[0].depth > 8 && takes(list, AV_PIX_FMT_YUV444P10)) pix = AV_PIX_FMT_YUV444P10;
  }
  // A JPEG holds full-range YUV (frames of the input's own layout may say they are).
  if (codec_->id == AV_CODEC_ID_MJPEG && (first.color_range != AVCOL_RANGE_JPEG || pix != input_format) &&
      takes(list, full_range_twin(pix)))
    pix = full_range_twin(pix);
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

namespace {

bool has_option(const AVCodec* codec, const char* name) {
  return codec->priv_class != nullptr &&
         av_opt_find2(const_cast<AVClass**>(&codec->priv_class), name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ, nullptr) != nullptr;
}

// Encoders of FFmpeg's own whose quality is a fixed quantiser (the ffmpeg command's -q:v).
bool takes_quantiser(const AVCodec* codec) {
  return is_named(codec->name, {"mpeg4", "mjpeg", "mpeg1video", "mpeg2video", "prores_ks", "msmpeg4", "h263"});
}

}  // namespace

void Writer::set_user_option(AVDictionary*& options, const char* name, const std::string& value,
                             const char* option) const {
  if (value.empty()) return;
  if (std::strcmp(name, "crf") == 0 && !has_option(codec_, "crf") && takes_quantiser(codec_)) {
    char* end = nullptr;
    const double q = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || *end != '\0' || !(q >= 0 && q <= 1000))
      throw Error(std::string(option) + " takes a number, not \"" + value + "\"", kExitUsage);
    encoder_->flags |= AV_CODEC_FLAG_QSCALE;
    encoder_->global_quality = static_cast<int>(FF_QP2LAMBDA * q);
    return;
  }
  if (!has_option(codec_, name))
    throw Error(std::string(option) + ": the " + codec_->name + " encoder has no " + name + " setting", kExitUsage);
  av_dict_set(&options, name, value.c_str(), 0);
}

void Writer::open_encoder(const AVFrame& first, AVPixelFormat pix) {
  AVCodecContext* enc = encoder_.get();
  AVDictionary* options = nullptr;
  struct FreeOptions {
    AVDictionary*& options;
    ~FreeOptions() { av_dict_free(&options); }
  } free_options{options};  // also when an option is refused
  if (std::strcmp(codec_->name, "libx264") == 0) {
    av_dict_set(&options, "preset", "medium", 0);
    av_dict_set(&options, lossless_ ? "qp" : "crf", lossless_ ? "0" : "18", 0);
  } else if (std::strcmp(codec_->name, "libx265") == 0) {
    av_dict_set(&options, "preset", "medium", 0);
    av_dict_set(&options, "crf", "18", 0);
    const std::string hdr = pix == static_cast<AVPixelFormat>(first.format) ? x265_hdr_params(first) : "";
    av_dict_set(&options, "x265-params", ("log-level=error" + (hdr.empty() ? "" : ":" + hdr)).c_str(), 0);
  } else if (std::strcmp(codec_->name, "libvpx-vp9") == 0) {
    av_dict_set(&options, "crf", "24", 0);
    av_dict_set(&options, "b", "0", 0);  // constant quality
    av_dict_set(&options, "row-mt", "1", 0);
  } else if (codec_->id == AV_CODEC_ID_PRORES) {
    // The input's profile (422 HQ, 4444, ...) where it has one; 4444 for alpha.
    if (source_profile_ >= 0) av_dict_set_int(&options, "profile", source_profile_, 0);
    if (av_pix_fmt_desc_get(pix)->log2_chroma_w == 0 && source_profile_ < 4) av_dict_set(&options, "profile", "4444", 0);
  } else if (codec_->id == AV_CODEC_ID_MPEG4 || codec_->id == AV_CODEC_ID_MJPEG) {
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    enc->global_quality = FF_QP2LAMBDA * (lossless_ ? 1 : 3);
  } else if (codec_->id == AV_CODEC_ID_FFV1) {
    av_dict_set(&options, "level", "3", 0);
  }
  set_user_option(options, "crf", choice_.crf, "--crf");
  set_user_option(options, "preset", choice_.preset, "--preset");
  const int opened = avcodec_open2(enc, codec_, &options);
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
  // Matroska's alpha mode says the blocks carry alpha: only when they do.
  const bool alpha_blocks = has_alpha(encoder_->pix_fmt) && codec_->id == AV_CODEC_ID_VP9;
  av_dict_set(&st->metadata, "alpha_mode", alpha_blocks ? "1" : nullptr, 0);
  // QuickTime's muxer tags 10-bit H.264 of the AVC-Intra sizes (1280x720,
  // 1920x1080, ...) as AVC-Intra, which no decoder reads back from an x264
  // stream; it keeps the plain H.264 tag only outside its strict mode.
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(encoder_->pix_fmt);
  if (codec_->id == AV_CODEC_ID_H264 && std::strcmp(format_->name, "mov") == 0 && d->comp[0].depth == 10) {
    st->codecpar->codec_tag = MKTAG('a', 'v', 'c', '1');
    out_->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  }
  copy_hdr_side_data(st, first);
}

void Writer::write_header() {
  if (pipe_) {
    temp_path_ = "pipe:1";
  } else {
    make_temporary();
  }
  out_->url = av_strdup(temp_path_.c_str());
  if (!(format_->flags & AVFMT_NOFILE))
    check_av(avio_open(&out_->pb, temp_path_.c_str(), AVIO_FLAG_WRITE), "cannot write " + temp_path_);

  std::lock_guard lock(mutex_);
  AVDictionary* mux_options = nullptr;
  if (single_image_ && !pipe_) av_dict_set(&mux_options, "update", "1", 0);  // one picture, the name taken as it is
  // A pipe cannot be sought back into: QuickTime formats go as fragments.
  if (pipe_ && is_one_of(format_->name, {"mp4", "mov"}))
    av_dict_set(&mux_options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
  const int header = avformat_write_header(out_, &mux_options);
  av_dict_free(&mux_options);
  // A muxer that takes a copied codec only in FFmpeg's experimental mode (FLAC
  // in MP4, for one) refuses it here; say which streams, as for any other.
  if (header == AVERROR_EXPERIMENTAL && !copied_.empty())
    throw Error("the output format of " + path_ + " holds the streams copied unchanged (" + copied_ +
                ") only in FFmpeg's experimental mode; choose another container, such as .mkv or .mov");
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
  if (index < static_cast<int>(converters_.size()) && converters_[index]) {
    std::lock_guard lock(mutex_);
    convert_audio(&packet, index);
    return;
  }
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

void Writer::convert_audio(const AVPacket* packet, int index) {
  AudioConverter& c = *converters_[index];
  c.convert(packet, [&](AVPacket& encoded) {
    encoded.stream_index = index;
    encoded.time_base = c.time_base();
    if (header_written_) {
      mux(&encoded);
      return;
    }
    PacketPtr kept(av_packet_clone(&encoded));
    if (!kept) throw Error("out of memory");
    waiting_.push_back({std::move(kept), index});
  });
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
    for (std::size_t i = 0; i < converters_.size(); ++i)
      if (converters_[i]) convert_audio(nullptr, static_cast<int>(i));
    check_av(av_write_trailer(out_), "cannot finish " + path_);
  }
  if (out_->pb != nullptr && !(format_->flags & AVFMT_NOFILE)) check_av(avio_closep(&out_->pb), "cannot close " + path_);
  // FFmpeg reads no animated WebP back, so there is nothing to check it with.
  const bool readable = std::strcmp(codec_->name, "libwebp_anim") != 0;
  if (pipe_) return;
  if (const std::string failure = !readable ? std::string() : first_frames_failure(temp_path_); !failure.empty())
    throw Error("the " + std::string(codec_->name) + " video written for " + path_ + " does not decode (" + failure +
                "), so nothing was written; another --codec or container may hold it");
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

std::string first_frames_failure(const std::string& path) {
  // A few frames: enough for the decoder to take the stream's headers and
  // first pictures, cheap next to the encoding.
  constexpr int kFrames = 3;
  AVFormatContext* in = nullptr;
  int got = avformat_open_input(&in, path.c_str(), nullptr, nullptr);
  if (got < 0) return av_error_text(got);
  struct Close {
    AVFormatContext*& ctx;
    ~Close() { avformat_close_input(&ctx); }
  } close{in};
  got = avformat_find_stream_info(in, nullptr);
  if (got < 0) return av_error_text(got);
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream < 0) return "no video stream is found in it";
  CodecPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder) throw Error("out of memory");
  check_av(avcodec_parameters_to_context(decoder.get(), in->streams[stream]->codecpar), "cannot decode " + path);
  decoder->thread_count = 1;
  got = avcodec_open2(decoder.get(), codec, nullptr);
  if (got < 0) return av_error_text(got);
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!packet || !frame) throw Error("out of memory");
  int frames = 0;
  bool draining = false;
  while (frames < kFrames) {
    if (!draining) {
      const int read = av_read_frame(in, packet.get());
      if (read < 0) {
        draining = true;
        avcodec_send_packet(decoder.get(), nullptr);
      } else if (packet->stream_index == stream) {
        got = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (got < 0 && got != AVERROR(EAGAIN)) return av_error_text(got);
      } else {
        av_packet_unref(packet.get());
        continue;
      }
    }
    for (;;) {
      got = avcodec_receive_frame(decoder.get(), frame.get());
      if (got == AVERROR(EAGAIN)) break;
      if (got == AVERROR_EOF) return frames > 0 ? "" : "no frame decodes";
      if (got < 0) return av_error_text(got);
      if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT)) return "its first frames are damaged";
      ++frames;
      av_frame_unref(frame.get());
    }
  }
  return "";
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
