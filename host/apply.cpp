// SPDX-License-Identifier: MIT
#include "host/apply.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

#include "host/error.h"
#include "host/format_map.h"
#include "host/paths.h"
#include "host/progress.h"
#include "host/stage_queue.h"
#include "host/writer.h"
#include "hostkit/settings.h"

namespace bandfx::host {
namespace fs = std::filesystem;

namespace {

std::atomic<int> caught{0};

extern "C" void on_signal(int signal) { caught = signal; }

// Every signal whose default action ends the process, but for the faults of
// the program itself (SIGSEGV, SIGABRT, ...): the real-time ones too.
std::vector<int> stop_signals() {
  std::vector<int> signals = {SIGHUP, SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                              SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
  return signals;
}

// A closed terminal, a dropped connection, Ctrl-C, a kill or any other signal
// that would end the process end the run at the next frame instead, so the
// writer can remove its temporary files; a broken pipe likewise. A signal
// ignored from the start (nohup's SIGHUP) stays ignored.
struct StopOnSignal {
  std::vector<int> signals = stop_signals();
  std::vector<struct sigaction> old = std::vector<struct sigaction>(signals.size());
  StopOnSignal() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (std::size_t i = 0; i < signals.size(); ++i) {
      sigaction(signals[i], nullptr, &old[i]);
      if (old[i].sa_handler != SIG_IGN) sigaction(signals[i], &sa, nullptr);
    }
  }
  ~StopOnSignal() {
    for (std::size_t i = 0; i < signals.size(); ++i) sigaction(signals[i], &old[i], nullptr);
  }
};

// "SIGTERM", "SIGRTMIN+2", ...
std::string signal_name(int signal) {
  if (const char* abbrev = sigabbrev_np(signal)) return std::string("SIG") + abbrev;
  if (signal == SIGRTMIN) return "SIGRTMIN";
  if (signal > SIGRTMIN && signal <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
  return "signal " + std::to_string(signal);
}

void stop_if_signalled() {
  if (const int signal = caught.load())
    throw Error("interrupted by " + signal_name(signal) + "; nothing was written", 128 + signal);
}

void note(const std::string& text) { std::fprintf(stderr, "bandfx: note: %s\n", text.c_str()); }

struct InputFile {
  AVFormatContext* ctx = nullptr;
  ~InputFile() { avformat_close_input(&ctx); }
};

// `rate`: the frame rate of a picture sequence (--rate), or empty.
void open_input(InputFile& in, const std::string& path, const std::string& rate) {
  AVDictionary* options = nullptr;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 && is_number_pattern(path)) {
    // A sequence starts at its first number, which FFmpeg looks for among 0 to 4 only.
    if (const long long first = first_number(path); first >= 0) av_dict_set_int(&options, "start_number", first, 0);
    if (!rate.empty()) av_dict_set(&options, "framerate", rate.c_str(), 0);
  } else if (!rate.empty()) {
    throw Error("--rate is the frame rate of a picture sequence (img%03d.png), which " + path + " is not", kExitUsage);
  }
  const int opened = avformat_open_input(&in.ctx, is_pipe_name(path) ? "pipe:0" : path.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) throw Error("cannot decode " + path + ": " + av_error_text(opened));
  const int info = avformat_find_stream_info(in.ctx, nullptr);
  if (info < 0) throw Error("cannot decode " + path + ": " + av_error_text(info));
}

// A frame count the input does not tell in advance (a pipe's).
constexpr long long kUnknownFrames = -1;

// Whether the input can be opened once more to count its frames: a file or a
// sequence of files, not a pipe or FIFO, which the second reader would drain.
bool reads_again(const std::string& path) {
  struct stat st {};
  if (is_pipe_name(path)) return false;
  if (stat(path.c_str(), &st) != 0) return av_filename_number_test(path.c_str()) != 0;
  return S_ISREG(st.st_mode);
}

// The output's timeline, as the ffmpeg command makes it: the input's
// timestamps less its start time (the earliest of its streams', so the
// streams keep their offsets to one another) and --start, so the output
// starts at 0 where --start is; what lies outside --start and --duration is
// left out.
class TrimWindow {
 public:
  TrimWindow(const AVFormatContext* in, const Trim& trim)
      : trim_(trim), origin_((in->start_time == AV_NOPTS_VALUE ? 0 : in->start_time) + trim.start) {}
  bool any() const { return trim_.any(); }
  // How far timestamps of a stream of time base `tb` are moved back.
  std::int64_t ticks(AVRational tb) const { return av_rescale_q(origin_, AV_TIME_BASE_Q, tb); }
  // Moves a packet of a stream of time base `tb` onto the output's timeline.
  void shift(AVPacket& p, AVRational tb) const {
    const std::int64_t by = ticks(tb);
    if (p.pts != AV_NOPTS_VALUE) p.pts -= by;
    if (p.dts != AV_NOPTS_VALUE) p.dts -= by;
  }
  // Whether a shifted timestamp lies before the window, or at or after its end.
  bool before(std::int64_t ts) const { return any() && ts != AV_NOPTS_VALUE && ts < 0; }
  bool after(std::int64_t ts, AVRational tb) const {
    return trim_.duration >= 0 && ts != AV_NOPTS_VALUE && av_compare_ts(ts, tb, trim_.duration, AV_TIME_BASE_Q) >= 0;
  }
  bool outside(std::int64_t ts, AVRational tb) const { return before(ts) || after(ts, tb); }
  // Goes to the keyframe before --start; a file that cannot seek is read from its start.
  void seek(AVFormatContext* in) const {
    if (trim_.start > 0) avformat_seek_file(in, -1, INT64_MIN, origin_, origin_, 0);
  }

 private:
  Trim trim_;
  std::int64_t origin_;  // AV_TIME_BASE units on the input's timeline
};

// Frames in the video stream (within the trim): the container's count, else a
// count of its packets (a pass over the file without decoding), else
// kUnknownFrames.
long long count_frames(const InputFile& opened, const std::string& path, int stream, const std::string& rate,
                       const Trim& trim) {
  if (!trim.any() && opened.ctx->streams[stream]->nb_frames > 0) return opened.ctx->streams[stream]->nb_frames;
  if (!reads_again(path)) return kUnknownFrames;
  InputFile in;
  open_input(in, path, rate);
  const TrimWindow window(in.ctx, trim);
  window.seek(in.ctx);
  const AVRational tb = in.ctx->streams[stream]->time_base;
  PacketPtr packet(av_packet_alloc());
  long long n = 0;
  while (av_read_frame(in.ctx, packet.get()) >= 0) {
    if (packet->stream_index == stream) {
      window.shift(*packet, tb);
      if (!window.outside(packet->pts, tb)) ++n;
    }
    av_packet_unref(packet.get());
  }
  return n;
}

// Where a piece's decoding starts: the video packet (counted in reading
// order) of the last keyframe shown at or before the piece's first frame, and
// every frame's timestamp in the order shown, to place the frames decoded.
struct PieceStart {
  long long packet = 0;
  std::vector<std::int64_t> shown;
};

PieceStart find_piece_start(const std::string& path, const std::string& rate, int stream, long long first) {
  InputFile in;
  open_input(in, path, rate);
  PacketPtr packet(av_packet_alloc());
  std::vector<std::pair<std::int64_t, bool>> read;  // timestamp, keyframe
  while (av_read_frame(in.ctx, packet.get()) >= 0) {
    if (packet->stream_index == stream) {
      if (packet->pts == AV_NOPTS_VALUE)
        throw Error("--piece needs the timestamp of every frame, which " + path + " does not give", kExitUsage);
      read.emplace_back(packet->pts, (packet->flags & AV_PKT_FLAG_KEY) != 0);
    }
    av_packet_unref(packet.get());
  }
  PieceStart start;
  for (const auto& r : read) start.shown.push_back(r.first);
  std::sort(start.shown.begin(), start.shown.end());
  for (long long i = 0; i < static_cast<long long>(read.size()); ++i) {
    const auto place = std::lower_bound(start.shown.begin(), start.shown.end(), read[i].first) - start.shown.begin();
    if (read[i].second && place <= first) start.packet = i;
  }
  return start;
}

// Quarter turns clockwise that a player applies to show the stream upright
// (0 for none, or for a rotation that is not a multiple of 90 degrees).
int display_turns(const AVStream* st) {
  const auto* matrix = reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
  if (matrix == nullptr) return 0;
  const double degrees = -av_display_rotation_get(matrix);  // clockwise
  if (std::isnan(degrees)) return 0;
  const double turns = degrees / 90.0;
  const double nearest = std::round(turns);
  if (std::abs(turns - nearest) > 1.0 / 90.0) return 0;
  return ((static_cast<int>(nearest) % 4) + 4) % 4;
}

// What the reading stage learns from the first frame, for the other stages.
struct FirstFrame {
  AVRational frame_rate{0, 1};
  AVRational sample_aspect{0, 1};
  AVFieldOrder field_order = AV_FIELD_UNKNOWN;
};

struct ReadReport {
  long long frames = 0;
  std::string damage;  // why reading or decoding stopped short, if it did
};

// The first failure of any stage; it stops the others.
class Failure {
 public:
  void record(std::exception_ptr e) {
    std::lock_guard lock(mutex_);
    if (!first_) first_ = std::move(e);
  }
  void rethrow() {
    std::lock_guard lock(mutex_);
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::mutex mutex_;
  std::exception_ptr first_;
};

}  // namespace

int caught_signal() { return caught.load(); }

int ramp_strength(int first, int last, long long index, long long total) {
  if (total <= 1 || index <= 0) return first;
  if (index >= total - 1) return last;
  const double span = static_cast<double>(last) - static_cast<double>(first);
  return static_cast<int>(std::llround(first + span * static_cast<double>(index) / static_cast<double>(total - 1)));
}

double keyframe_value(const std::vector<Key>& keys, double seconds) {
  if (keys.empty()) return 0;
  if (seconds <= keys.front().seconds) return keys.front().value;
  for (std::size_t i = 1; i < keys.size(); ++i) {
    const Key &a = keys[i - 1], &b = keys[i];
    if (seconds >= b.seconds) continue;
    return a.value + (b.value - a.value) * (seconds - a.seconds) / (b.seconds - a.seconds);
  }
  return keys.back().value;
}

int keyframe_strength(const std::vector<Key>& keys, double seconds) {
  return static_cast<int>(std::llround(std::clamp(keyframe_value(keys, seconds), -2147483648.0, 2147483647.0)));
}

std::int64_t parse_time(const std::string& text, const char* option) {
  std::int64_t us = 0;
  if (text.empty() || av_parse_time(&us, text.c_str(), 1) < 0 || us < 0)
    throw Error(std::string(option) + " takes a time (seconds, such as 2.5, or [HH:]MM:SS[.ms], or 500ms), not \"" +
                    text + "\"",
                kExitUsage);
  return us;
}

namespace {

// A number of --strength (a whole one) or --set, the whole text; nullopt when it is none.
std::optional<double> number_in(const std::string& text, bool whole) {
  const char* end = text.data() + text.size();
  if (whole) {
    int v = 0;
    const auto [at, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || at != end) return std::nullopt;
    return v;
  }
  double v = 0;
  const auto [at, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || at != end) return std::nullopt;
  return v;
}

// Keys TIME:VALUE,... of `option` (each time in FFmpeg's syntax, the value
// after its last colon, in increasing time); `example` shows the form.
std::vector<Key> parse_keys(const std::string& text, const std::string& option, bool whole, const char* example) {
  std::vector<Key> keys;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    const std::string key = text.substr(from, comma - from);
    const std::size_t colon = key.rfind(':');
    const auto bad = [&](const std::string& why) {
      return Error(option + " key \"" + key + "\" " + why + " (keys are TIME:VALUE, such as " + example + ")",
                   kExitUsage);
    };
    if (colon == std::string::npos) throw bad("has no TIME:");
    const std::optional<double> value = number_in(key.substr(colon + 1), whole);
    if (!value) throw bad(whole ? "has no whole number" : "has no number");
    const double seconds = static_cast<double>(parse_time(key.substr(0, colon), option.c_str())) / AV_TIME_BASE;
    if (!keys.empty() && seconds <= keys.back().seconds) throw bad("is not later than the key before it");
    keys.push_back({seconds, *value});
    from = comma + 1;
  }
  return keys;
}

}  // namespace

std::vector<Key> parse_strength_keys(const std::string& text) {
  return parse_keys(text, "--strength", true, "0s:0,2.5s:8000,5s:0");
}

FieldSetting parse_field_setting(const EffectDescriptor& effect, const std::string& text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0)
    throw Error("--set takes FIELD=VALUE (such as angle=90, or angle=0s:0,2s:90 over time), not \"" + text + "\"",
                kExitUsage);
  const std::string name = text.substr(0, equals), value = text.substr(equals + 1);
  // Fields are named as the CLI spells names (center-x), the descriptor's spelling taken too.
  std::string names;
  int index = -1;
  for (int i = 0; i < effect.field_count; ++i) {
    if (hostkit::name_key(effect.fields[i].name) == hostkit::name_key(name)) index = i;
    names += std::string(i > 0 ? ", " : "") + hostkit::dashed_name(effect.fields[i].name);
  }
  if (index < 0)
    throw Error("--set: \"" + std::string(effect.name) + "\" has no field \"" + name + "\"" +
                    (names.empty() ? "; it has no fields" : "; its fields are " + names + " (bandfx list shows them)"),
                kExitUsage);
  const EffectField& field = effect.fields[index];
  const std::string option = "--set " + hostkit::dashed_name(field.name);
  FieldSetting setting{index, {}};
  if (value.find(':') != std::string::npos) {
    setting.keys = parse_keys(value, option, false, "0s:0,2s:90");
  } else if (const std::optional<double> v = number_in(value, false)) {
    setting.keys = {{0.0, *v}};
  } else {
    throw Error(option + " takes a number, or keys over time TIME:VALUE,... (0s:0,2s:90), not \"" + value + "\"",
                kExitUsage);
  }
  try {
    for (const Key& k : setting.keys) hostkit::check_field_value(effect, field, k.value);
  } catch (const hostkit::SettingsError& e) {
    throw Error("--set: " + std::string(e.what()), kExitUsage);
  }
  return setting;
}

namespace {

// The input as it can be read: an existing readable file, or a pattern whose
// files the demuxer finds.
void check_input(const std::string& input) {
  if (is_pipe_name(input)) return;
  struct stat in_st {};
  if (stat(input.c_str(), &in_st) != 0) {
    if (av_filename_number_test(input.c_str())) return;
    throw Error("cannot read " + input + ": " + std::strerror(errno));
  }
  if (S_ISDIR(in_st.st_mode)) throw Error("cannot read " + input + ": it is a directory");
  if (access(input.c_str(), R_OK) != 0) throw Error("cannot read " + input + ": " + std::strerror(errno));
}

// Refuses an output that names a file of the input (either may be a pattern,
// the names compared as the files they stand for).
void refuse_overwriting_input(const std::string& input, const std::string& output) {
  const std::vector<NamedFile> read = files_named(input);
  for (const NamedFile& out : files_named(output))
    for (const NamedFile& in : read) {
      if (out.st.st_dev != in.st.st_dev || out.st.st_ino != in.st.st_ino) continue;
      if (!is_number_pattern(input) && !is_number_pattern(output))
        throw Error("the output " + output + " is the input file itself; refusing to overwrite it", kExitUsage);
      throw Error("the output " + output + " names " + out.path + ", a file of the input " + input +
                      "; refusing to overwrite it",
                  kExitUsage);
    }
}

}  // namespace

void check_paths(const std::string& input, const std::string& output) {
  check_input(input);
  if (is_pipe_name(output)) return;
  refuse_overwriting_input(input, output);
  struct stat out_st {};
  if (!is_number_pattern(output) && stat(output.c_str(), &out_st) == 0 && S_ISDIR(out_st.st_mode))
    throw Error("cannot write " + output + ": it is a directory");
  const fs::path parent = fs::path(output).has_parent_path() ? fs::path(output).parent_path() : fs::path(".");
  std::error_code ec;
  if (!fs::is_directory(parent, ec)) throw Error("cannot write " + output + ": no directory " + parent.string());
}

void check_overwrite(const std::string& output, const std::string& input, Overwrite policy) {
  if (is_pipe_name(output) || policy == Overwrite::kYes) return;
  const std::vector<NamedFile> existing = files_named(output);
  if (existing.empty()) return;
  const std::string what = is_number_pattern(output) ? "files of " + output + " exist (" + existing.front().path + ", ...)"
                                                     : output + " exists";
  if (policy == Overwrite::kNo) throw Error(what + "; not overwriting (-n)");
  // Answers come from a terminal only, never from a pipe that holds the input.
  if (is_pipe_name(input) || !isatty(STDIN_FILENO))
    throw Error(what + "; give -y to overwrite, as there is no terminal to ask");
  std::fprintf(stderr, "bandfx: %s. Overwrite? [y/N] ", what.c_str());
  std::fflush(stderr);
  char answer[16] = {};
  if (std::fgets(answer, sizeof answer, stdin) == nullptr || (answer[0] != 'y' && answer[0] != 'Y'))
    throw Error("not overwriting " + output);
}

namespace {

// The input's video stream, refused when there is none or FFmpeg cannot
// decode it.
// The input's video stream: the `chosen`th (--video-stream), else the one of
// most pixels, as the ffmpeg command picks (the first of those); cover
// pictures only where there is nothing else. Refused when there is none.
int find_video_stream(const InputFile& in, const std::string& input, int chosen) {
  std::vector<int> videos, pictures;
  for (unsigned i = 0; i < in.ctx->nb_streams; ++i) {
    const AVStream* st = in.ctx->streams[i];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    (st->disposition & AV_DISPOSITION_ATTACHED_PIC ? pictures : videos).push_back(static_cast<int>(i));
  }
  if (videos.empty()) videos = pictures;
  if (videos.empty()) throw Error("cannot decode " + input + ": it has no video stream");
  if (chosen >= 0) {
    if (chosen >= static_cast<int>(videos.size()))
      throw Error("--video-stream " + std::to_string(chosen) + ": " + input + " has " + std::to_string(videos.size()) +
                      " video stream" + (videos.size() == 1 ? "" : "s") + " (0 is the first)",
                  kExitUsage);
    return videos[static_cast<std::size_t>(chosen)];
  }
  const auto pixels = [&](int i) {
    const AVCodecParameters* p = in.ctx->streams[i]->codecpar;
    return static_cast<long long>(p->width) * p->height;
  };
  int best = videos.front();
  for (int v : videos)
    if (pixels(v) > pixels(best)) best = v;
  return best;
}

const AVCodec* find_decoder(const AVStream& vst, const std::string& input) {
  const AVCodec* codec = avcodec_find_decoder(vst.codecpar->codec_id);
  // FFmpeg's own VP9 decoder leaves out the alpha that WebM carries beside
  // the picture; libvpx's reads it.
  const AVDictionaryEntry* alpha = av_dict_get(vst.metadata, "alpha_mode", nullptr, 0);
  if (vst.codecpar->codec_id == AV_CODEC_ID_VP9 && alpha != nullptr && std::strcmp(alpha->value, "1") == 0)
    if (const AVCodec* with_alpha = avcodec_find_decoder_by_name("libvpx-vp9")) codec = with_alpha;
  if (codec == nullptr)
    throw Error("cannot decode " + input + ": this FFmpeg has no decoder for " +
                avcodec_get_name(vst.codecpar->codec_id));
  return codec;
}

// Whether FFmpeg found what a copy of the stream needs: its codec, and an
// audio stream's rate and channels or a picture's size. A damaged file can
// show a stream of which it found nothing more than a few bytes.
bool described(const AVStream* st) {
  const AVCodecParameters* p = st->codecpar;
  if (p->codec_id == AV_CODEC_ID_NONE) return false;
  if (p->codec_type == AVMEDIA_TYPE_AUDIO) return p->sample_rate > 0 && p->ch_layout.nb_channels > 0;
  if (p->codec_type == AVMEDIA_TYPE_VIDEO) return p->width > 0 && p->height > 0;
  return true;
}

// Stream plan: the video stream is encoded; audio, subtitles and further
// video streams are copied, or left out (with a note) where the format holds
// one video stream only or FFmpeg could not describe them. Gives each input
// stream's output stream, or -1.
std::vector<int> plan_streams(const AVFormatContext* in, int video, Writer& writer, const ApplyOptions& o) {
  const std::string &output = o.output, &input = o.input;
  std::vector<int> out_index(in->nb_streams, -1);
  std::string dropped, undescribed;
  const auto add_to = [](std::string& list, const AVStream* st) {
    list += std::string(list.empty() ? "" : ", ") + av_get_media_type_string(st->codecpar->codec_type) +
            " stream #" + std::to_string(st->index);
  };
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVStream* st = in->streams[i];
    const AVMediaType type = st->codecpar->codec_type;
    if (static_cast<int>(i) == video) {
      out_index[i] = writer.add_video_stream();
    } else if ((type == AVMEDIA_TYPE_AUDIO && o.no_audio) || (type == AVMEDIA_TYPE_SUBTITLE && o.no_subtitles)) {
      continue;  // left out as asked
    } else if (!o.piece &&
               (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE || type == AVMEDIA_TYPE_VIDEO)) {
      if (writer.video_only()) add_to(dropped, st);
      else if (!described(st)) add_to(undescribed, st);
      else if (const AVCodecID to = writer.audio_conversion(st); to != AV_CODEC_ID_NONE) {
        out_index[i] = writer.add_converted_stream(st);
        note("audio stream #" + std::to_string(i) + " (" + avcodec_get_name(st->codecpar->codec_id) + ") of " + input +
             " is converted to " + avcodec_get_name(to) + ", as " + output + " cannot hold it");
      } else {
        out_index[i] = writer.add_copy_stream(st);
      }
    }
  }
  if (!dropped.empty()) note(output + " holds the video only; left out: " + dropped);
  if (!undescribed.empty())
    note("left out of " + output + ": " + undescribed + " of " + input +
         ", whose codec or parameters FFmpeg could not find (damaged?)");
  return out_index;
}

CodecPtr open_decoder(const AVStream& vst, const AVCodec* codec, const Writer& writer, const std::string& input) {
  CodecPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder) throw Error("out of memory");
  check_av(avcodec_parameters_to_context(decoder.get(), vst.codecpar), "cannot decode " + input);
  decoder->pkt_timebase = vst.time_base;
  // Next to an encoder that keeps every CPU busy with its own threads, a
  // decoder on half of them keeps up, and each frame thread it leaves out is
  // frames of memory fewer to fault in; other encoders leave it all of them.
  decoder->thread_count = writer.encoder_runs_threads() ? (av_cpu_count() + 1) / 2 : 0;
  check_av(avcodec_open2(decoder.get(), codec, nullptr), "cannot decode " + input);
  return decoder;
}

// What stays the same through one run, for the stages.
struct Run {
  const ApplyOptions& o;
  AVFormatContext* in;
  int video;
  AVStream* vst;
  AVCodecContext* decoder;
  const std::vector<int>& out_index;
  Writer& writer;
  EffectSession& session;
  Progress& progress;
  long long total;
  const PieceStart* piece;  // with --piece
  int turns;
  const TrimWindow& window;
};

// Stages on their own threads, joined by short queues: reading and decoding,
// the effect (on the band pool), the conversion to the encoder's format where
// the effect's differs, encoding and writing. Frames keep their order through
// each queue; without a conversion the effect's frames go straight to the
// encoder's queue.
class Stages {
 public:
  explicit Stages(const Run& run) : r_(run), jumps_(run.in) {}

  // Runs the stages to the end of the input; rethrows the first failure.
  void run();
  // Refuses an input no frame came from; notes one read short.
  void check_frames_read() const;

 private:
  using Stage = void (Stages::*)();
  void guarded(Stage stage);
  void read_and_decode();
  void receive(AVFrame& frame, bool& open);
  void filter();
  // Seconds into the output of a frame, for keys over time.
  double seconds_of(const AVFrame& frame) const;
  int strength_of(const AVFrame& frame) const;
  FieldValues fields_of(const AVFrame& frame) const;  // --set's values for the frame
  void open_output(const AVFrame& frame);
  void convert();
  void encode();
  void log_formats(AVPixelFormat input_format) const;
  void note_samples(AVPixelFormat input_format, const AVFrame& shape) const;

  static constexpr std::size_t kQueued = 3;
  const Run r_;
  StageQueue<FramePtr> decoded_{kQueued, stop_if_signalled}, filtered_{kQueued, stop_if_signalled},
      prepared_{kQueued, stop_if_signalled};
  Failure failure_;
  Discontinuities jumps_;
  FirstFrame first_;
  ReadReport report_;
  long long done_ = 0;
  long long video_read_ = 0;  // video packets read, to skip those before a piece
  bool converted_ = false;  // whether the effect's frames go through the conversion stage
  FrameConverter to_turn_;  // the frames to turn into the effect's layout, on the effect's thread
  long long written_ = 0;
};

void Stages::run() {
  std::thread reader([&] {
    guarded(&Stages::read_and_decode);
    decoded_.close();
  });
  std::thread converter([&] {
    guarded(&Stages::convert);
    prepared_.close();
  });
  std::thread encoder([&] { guarded(&Stages::encode); });
  guarded(&Stages::filter);
  filtered_.close();
  reader.join();
  converter.join();
  encoder.join();
  failure_.rethrow();
}

void Stages::guarded(Stage stage) {
  try {
    (this->*stage)();
  } catch (...) {
    failure_.record(std::current_exception());
    decoded_.stop();
    filtered_.stop();
    prepared_.stop();
  }
}

void Stages::read_and_decode() {
  FramePtr frame(av_frame_alloc());
  PacketPtr packet(av_packet_alloc());
  if (!frame || !packet) throw Error("out of memory");
  bool open = true;  // false once the queue is stopped or one picture is taken
  while (open) {
    stop_if_signalled();
    const int read = av_read_frame(r_.in, packet.get());
    if (read == AVERROR_EOF) break;
    if (read < 0) {
      // A file cut short or damaged: what was read is kept.
      report_.damage = av_error_text(read);
      break;
    }
    const int si = packet->stream_index;
    if (si >= 0 && si < static_cast<int>(r_.in->nb_streams)) {
      const AVRational tb = r_.in->streams[si]->time_base;
      jumps_.mend(*packet, tb);
      r_.window.shift(*packet, tb);
      // The decoder gets every packet from the keyframe before the window;
      // past its end no frame of the window is to come.
      if (si == r_.video && r_.window.after(packet->dts, tb)) break;
      const bool copied = si != r_.video;
      if (copied && r_.window.outside(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts, tb)) {
        av_packet_unref(packet.get());
        continue;
      }
    }
    if (si == r_.video) {
      // A piece is decoded from its keyframe on.
      if (r_.piece == nullptr || video_read_++ >= r_.piece->packet) {
        const int sent = avcodec_send_packet(r_.decoder, packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN) && report_.damage.empty()) report_.damage = av_error_text(sent);
        receive(*frame, open);
      }
    } else if (si >= 0 && si < static_cast<int>(r_.out_index.size()) && r_.out_index[si] >= 0) {
      r_.writer.write_packet(*packet, r_.in->streams[si]->time_base, r_.out_index[si]);
    }
    av_packet_unref(packet.get());
  }
  if (open) {
    avcodec_send_packet(r_.decoder, nullptr);
    receive(*frame, open);
  }
}

// Queues the frames the decoder has ready.
void Stages::receive(AVFrame& frame, bool& open) {
  while (open) {
    const int got = avcodec_receive_frame(r_.decoder, &frame);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
    if (got < 0) {
      // A damaged frame: the ones that decode are kept.
      if (report_.damage.empty()) report_.damage = av_error_text(got);
      continue;
    }
    frame.pts = frame.best_effort_timestamp;
    if (r_.window.outside(frame.pts, r_.vst->time_base)) {
      av_frame_unref(&frame);
      continue;
    }
    if (report_.frames == 0) {
      first_.frame_rate = av_guess_frame_rate(r_.in, r_.vst, &frame);
      first_.sample_aspect = av_guess_sample_aspect_ratio(r_.in, r_.vst, &frame);
      first_.field_order = r_.decoder->field_order;
    }
    if (r_.piece != nullptr) {
      // Frames before the piece are decoded for the frames they lead to only.
      const auto& shown = r_.piece->shown;
      const long long place = std::lower_bound(shown.begin(), shown.end(), frame.pts) - shown.begin();
      if (place >= r_.o.piece->first + r_.o.piece->count) {
        open = false;
        return;
      }
      if (place < r_.o.piece->first) {
        av_frame_unref(&frame);
        continue;
      }
    }
    FramePtr item(av_frame_alloc());
    if (!item) throw Error("out of memory");
    av_frame_move_ref(item.get(), &frame);
    ++report_.frames;
    open = decoded_.push(std::move(item)) && !(r_.writer.single_image() && report_.frames > 0);
  }
}

double Stages::seconds_of(const AVFrame& frame) const {
  return frame.pts == AV_NOPTS_VALUE ? static_cast<double>(done_) * av_q2d(av_inv_q(first_.frame_rate))
                                     : static_cast<double>(frame.pts) * av_q2d(r_.vst->time_base);
}

int Stages::strength_of(const AVFrame& frame) const {
  // A piece's frames take the strengths of their places in the whole input.
  const long long index = r_.o.piece ? r_.o.piece->first + done_ : done_;
  if (r_.o.strength_end) return ramp_strength(r_.o.strength, *r_.o.strength_end, index, r_.total);
  if (r_.o.keys.empty()) return r_.o.strength;
  return keyframe_strength(r_.o.keys, seconds_of(frame));
}

FieldValues Stages::fields_of(const AVFrame& frame) const {
  FieldValues values{};
  for (const FieldSetting& f : r_.o.fields)
    values[static_cast<std::size_t>(f.index)] = keyframe_value(f.keys, seconds_of(frame));
  return values;
}

void Stages::filter() {
  int width = 0, height = 0;
  while (auto popped = decoded_.pop()) {
    stop_if_signalled();
    AVFrame& frame = **popped;
    if (done_ == 0) {
      width = frame.width;
      height = frame.height;
      open_output(frame);
    } else if (frame.width != width || frame.height != height) {
      throw Error("the frames of " + r_.o.input + " change size at frame " + std::to_string(done_) +
                  ", which this host does not follow");
    }
    r_.session.set_strength(strength_of(frame), fields_of(frame));
    // The effect works on the picture as a player shows it: turned upright
    // first (in the effect's layout, which open_output chose to turn), then
    // made even.
    FramePtr turned = r_.turns == 0 ? nullptr : turn_frame(*to_turn_.convert(frame, r_.session.work_format()), r_.turns);
    const AVFrame& shown = turned ? *turned : frame;
    FramePtr even = r_.o.even == Even::kKeep ? nullptr : even_frame(shown, r_.o.even == Even::kPad);
    FramePtr result = r_.session.apply(even ? *even : shown);
    ++done_;
    if (!(converted_ ? filtered_ : prepared_).push(std::move(result))) return;
  }
}

// The effect's format for the first frame, and the writer opened for frames
// of its size (turned as they come out).
void Stages::open_output(const AVFrame& frame) {
  const auto input_format = static_cast<AVPixelFormat>(frame.format);
  // A layout of the library's own is rendered as it comes, unless the frames
  // must be turned and it cannot be (4:2:2 sideways is no 4:2:2).
  r_.session.negotiate(input_format, r_.turns == 0 || can_turn(input_format));
  VideoTiming timing;
  timing.time_base = r_.vst->time_base;
  timing.frame_rate = first_.frame_rate;
  timing.sample_aspect = first_.sample_aspect;
  timing.source = r_.vst;
  timing.field_order = first_.field_order;
  AVFrame shape = frame;  // read only: the size and format the writer opens for
  if (r_.turns % 2 == 1) {
    std::swap(shape.width, shape.height);
    if (timing.sample_aspect.num > 0) timing.sample_aspect = av_inv_q(timing.sample_aspect);
  }
  if (r_.o.even != Even::kKeep) {
    shape.width = r_.o.even == Even::kPad ? (shape.width + 1) & ~1 : shape.width & ~1;
    shape.height = r_.o.even == Even::kPad ? (shape.height + 1) & ~1 : shape.height & ~1;
  }
  r_.session.bands_for(shape.width, shape.height);  // a --bands the frame cannot take fails before anything is written
  timing.drop_rotation = r_.turns != 0;
  r_.writer.open(shape, r_.session.work_format(), timing);
  converted_ = r_.writer.converts(r_.session.work_format());
  note_samples(input_format, shape);
  log_formats(input_format);
}

// What the output keeps of the input's samples, said from what is encoded.
void Stages::note_samples(AVPixelFormat input_format, const AVFrame& shape) const {
  const AVPixFmtDescriptor* in = av_pix_fmt_desc_get(input_format);
  const AVPixFmtDescriptor* out = av_pix_fmt_desc_get(r_.writer.encoded_format());
  if (in == nullptr || out == nullptr) return;
  const std::string encoded = std::string(r_.writer.encoder_name()) + " encodes " + out->name;
  const AVPixelFormat work_format = r_.session.work_format();
  const AVPixFmtDescriptor* work = av_pix_fmt_desc_get(work_format);
  const int in_depth = in->comp[0].depth, work_depth = work->comp[0].depth, out_depth = out->comp[0].depth;
  const std::string comes_back = "the " + std::to_string(in_depth) + "-bit frames of " + r_.o.input +
                                 " come back in " + out->name + " (" + std::to_string(out_depth) + " bits, " +
                                 (out_depth < in_depth ? "the nearest " + std::string(r_.writer.encoder_name()) + " takes"
                                                       : std::string("as deep")) + ")";
  if (in_depth > 8 && work_depth < in_depth) {
    // Words reach the built-in library only; a --library or --format works in bytes.
    note("the effects work on " + std::to_string(work_depth) + " bits per sample in " + work->name + ": " +
         comes_back + " with " + std::to_string(work_depth) + " bits of precision");
  } else if (in_depth > 8) {
    if (library_code(input_format) < 0)
      note(std::string("the ") + in->name + " frames of " + r_.o.input + " are worked on in " + work->name +
           ", the nearest layout the effects take");
    if (out_depth < in_depth) note(comes_back);
  }
  const bool in_alpha = (in->flags & AV_PIX_FMT_FLAG_ALPHA) != 0, out_alpha = (out->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
  if (in_alpha && !out_alpha && !(out->flags & AV_PIX_FMT_FLAG_PAL))
    note("the alpha of " + r_.o.input + " is left out: " + encoded + " into " + r_.o.output +
         ", which holds none (FFV1 in .mkv, ProRes 4444 in .mov and VP9 in .webm keep it)");
  const bool rgb_in = (in->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0;
  if (!rgb_in && !(out->flags & AV_PIX_FMT_FLAG_RGB) &&
      (out->log2_chroma_w > in->log2_chroma_w || out->log2_chroma_h > in->log2_chroma_h))
    note(std::string("the chroma of the ") + in->name + " frames of " + r_.o.input + " is reduced: " + encoded +
         ", the nearest it takes");
  if (!r_.writer.single_image() && (shape.width | shape.height) & 1 && (in->log2_chroma_w | in->log2_chroma_h) &&
      in->nb_components >= 3 &&
      out->log2_chroma_w == 0 && out->log2_chroma_h == 0 && !(out->flags & AV_PIX_FMT_FLAG_RGB))
    note("the " + std::to_string(shape.width) + "x" + std::to_string(shape.height) + " frames of " + r_.o.input +
         " have no whole chroma sample at their last row or column, so " + encoded +
         ", which browsers and most hardware decoders do not play; --even pad or --even crop keeps " + in->name);
  if (in->flags & AV_PIX_FMT_FLAG_PAL && !(out->flags & AV_PIX_FMT_FLAG_PAL))
    note("the palette picture " + r_.o.input + " is written as " + out->name +
         " (its colours as they are, without a palette)");
  // GIF's 256 colours are said for a picture of a palette of its own (GIF's
  // decoder gives frames in bgra), whose palette is made anew.
  const bool gif_in = r_.in->iformat != nullptr && std::strcmp(r_.in->iformat->name, "gif") == 0;
  if (out->flags & AV_PIX_FMT_FLAG_PAL && (gif_in || (in->flags & AV_PIX_FMT_FLAG_PAL) || in_alpha))
    note("each frame of " + r_.o.output + " gets a palette of its own: the 256 colours it uses most" +
         (in_alpha || (in->flags & AV_PIX_FMT_FLAG_PAL) ? ", and a transparent one where the input is transparent" : ""));
}

// With -v: the layouts the frames pass through, as the verbose log's one line
// on them (libswscale's contexts, where any, each have a line of their own).
void Stages::log_formats(AVPixelFormat input_format) const {
  const AVPixelFormat work = r_.session.work_format(), encoded = r_.writer.encoded_format();
  const char* effect = r_.o.effect.c_str();
  const char* encoder = r_.writer.encoder_name();
  if (input_format == work && work == encoded)
    av_log(nullptr, AV_LOG_INFO, "bandfx: %s frames: \"%s\" renders them and %s encodes them in %s; no conversion\n",
           av_get_pix_fmt_name(input_format), effect, encoder, av_get_pix_fmt_name(work));
  else
    av_log(nullptr, AV_LOG_INFO, "bandfx: %s frames: \"%s\" renders them in %s, %s encodes %s\n",
           av_get_pix_fmt_name(input_format), effect, av_get_pix_fmt_name(work), encoder,
           av_get_pix_fmt_name(encoded));
}

void Stages::convert() {
  while (auto result = filtered_.pop()) {
    if (!prepared_.push(r_.writer.prepare(**result))) return;
  }
}

void Stages::encode() {
  while (auto result = prepared_.pop()) {
    r_.writer.write_video(**result);
    r_.progress.update(++written_);
  }
}

void Stages::check_frames_read() const {
  if (done_ == 0)
    throw Error("cannot decode " + r_.o.input + ": no video frame could be decoded" +
                (report_.damage.empty() ? "" : " (" + report_.damage + ")"));
  if (r_.writer.single_image()) return;
  const std::string damage = report_.damage.empty() ? "" : " is damaged or cut short (" + report_.damage + ")";
  const long long wanted = r_.o.piece ? r_.o.piece->count : r_.total;
  if (wanted == kUnknownFrames) {
    if (!damage.empty()) note(r_.o.input + damage + ": read " + std::to_string(done_) + " frames");
  } else if (!damage.empty() || done_ < wanted) {
    note(r_.o.input + damage + ": read " + std::to_string(done_) + " of the " + std::to_string(wanted) +
         (r_.o.piece ? " frames of the piece" : " frames it announces"));
  }
}

}  // namespace

void apply(const Plugin& plugin, const ApplyOptions& o) {
  check_paths(o.input, o.output);
  check_overwrite(o.output, o.input, o.overwrite);
  Writer(o.output, o.encode);  // a name or choice the writer refuses is refused before the input is read

  InputFile in;
  open_input(in, o.input, o.rate);
  const int video = find_video_stream(in, o.input, o.video_stream);
  AVStream* vst = in.ctx->streams[video];
  const AVCodec* codec = find_decoder(*vst, o.input);
  Writer writer(o.output, o.encode, vst->codecpar);
  const std::vector<int> out_index = plan_streams(in.ctx, video, writer, o);
  if (!o.piece) writer.copy_container_info(in.ctx);  // a piece's chapters would be a stream of MP4's
  const CodecPtr decoder = open_decoder(*vst, codec, writer, o.input);

  const TrimWindow window(in.ctx, o.trim);
  const long long total = writer.single_image() ? 1 : count_frames(in, o.input, video, o.rate, o.trim);
  window.seek(in.ctx);
  if (total == kUnknownFrames && o.strength_end)
    throw Error("--strength-end needs the number of frames, which " + o.input + " does not tell before it is read",
                kExitUsage);
  PieceStart piece;
  if (o.piece) {
    if (total == kUnknownFrames)
      throw Error("--piece needs the number of frames, which " + o.input + " does not tell before it is read",
                  kExitUsage);
    if (o.piece->first + o.piece->count > total)
      throw Error("--piece " + std::to_string(o.piece->first) + "/" + std::to_string(o.piece->count) +
                      " ends past the " + std::to_string(total) + " frames of " + o.input,
                  kExitUsage);
    piece = find_piece_start(o.input, o.rate, video, o.piece->first);
    // A piece's frames have the times they have in a run over the whole input.
    for (std::int64_t& t : piece.shown) t -= window.ticks(vst->time_base);
  }
  // Outputs are written upright, whatever the container could store.
  const int turns = display_turns(vst);
  EffectSession session(plugin, o.effect, o.bands);
  Progress progress(o.piece ? o.piece->count : total, !o.quiet && !writer.single_image());
  StopOnSignal stop_on_signal;

  Stages stages({o, in.ctx, video, vst, decoder.get(), out_index, writer, session, progress, total,
                 o.piece ? &piece : nullptr, turns, window});
  stages.run();
  stop_if_signalled();
  stages.check_frames_read();
  writer.finish();
  if (const long long mended = writer.mended_timestamps())
    note(std::to_string(mended) + (mended == 1 ? " packet" : " packets") + " of " + o.input + " copied into " +
         o.output + " came with decoding timestamps out of order and " + (mended == 1 ? "was" : "were") +
         " moved on to keep their order");
}

}  // namespace bandfx::host
