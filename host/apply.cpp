#include "host/apply.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/error.h"
#include "host/progress.h"
#include "host/writer.h"

namespace bandfx::host {
namespace fs = std::filesystem;

namespace {

std::atomic<bool> interrupted{false};

extern "C" void on_signal(int) { interrupted = true; }

// Ctrl-C ends the run between frames, so the writer can remove its
// temporary file instead of leaving it behind.
struct StopOnSignal {
  struct sigaction old_int {}, old_term {};
  StopOnSignal() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &old_int);
    sigaction(SIGTERM, &sa, &old_term);
  }
  ~StopOnSignal() {
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
  }
};

struct InputFile {
  AVFormatContext* ctx = nullptr;
  ~InputFile() { avformat_close_input(&ctx); }
};

void open_input(InputFile& in, const std::string& path) {
  const int opened = avformat_open_input(&in.ctx, path.c_str(), nullptr, nullptr);
  if (opened < 0) throw Error("cannot decode " + path + ": " + av_error_text(opened));
  const int info = avformat_find_stream_info(in.ctx, nullptr);
  if (info < 0) throw Error("cannot decode " + path + ": " + av_error_text(info));
}

// Frames in the video stream: the container's count, else a count of its
// packets (a pass over the file without decoding).
long long count_frames(const std::string& path, int stream) {
  InputFile in;
  open_input(in, path);
  const AVStream* st = in.ctx->streams[stream];
  if (st->nb_frames > 0) return st->nb_frames;
  PacketPtr packet(av_packet_alloc());
  long long n = 0;
  while (av_read_frame(in.ctx, packet.get()) >= 0) {
    if (packet->stream_index == stream) ++n;
    av_packet_unref(packet.get());
  }
  return n;
}

}  // namespace

int ramp_strength(int first, int last, long long index, long long total) {
  if (total <= 1 || index <= 0) return first;
  if (index >= total - 1) return last;
  const double span = static_cast<double>(last) - static_cast<double>(first);
  return static_cast<int>(std::llround(first + span * static_cast<double>(index) / static_cast<double>(total - 1)));
}

void check_paths(const std::string& input, const std::string& output) {
  struct stat in_st {};
  if (stat(input.c_str(), &in_st) != 0) throw Error("cannot read " + input + ": " + std::strerror(errno));
  if (S_ISDIR(in_st.st_mode)) throw Error("cannot read " + input + ": it is a directory");
  if (access(input.c_str(), R_OK) != 0) throw Error("cannot read " + input + ": " + std::strerror(errno));
  struct stat out_st {};
  if (stat(output.c_str(), &out_st) == 0) {
    if (out_st.st_dev == in_st.st_dev && out_st.st_ino == in_st.st_ino)
      throw Error("the output " + output + " is the input file itself; refusing to overwrite it", kExitUsage);
    if (S_ISDIR(out_st.st_mode)) throw Error("cannot write " + output + ": it is a directory");
  }
  const fs::path parent = fs::path(output).has_parent_path() ? fs::path(output).parent_path() : fs::path(".");
  std::error_code ec;
  if (!fs::is_directory(parent, ec)) throw Error("cannot write " + output + ": no directory " + parent.string());
}

void apply(const Plugin& plugin, const ApplyOptions& o) {
  check_paths(o.input, o.output);
  Writer writer(o.output, o.lossless);

  InputFile in;
  open_input(in, o.input);
  const int video = av_find_best_stream(in.ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video < 0) throw Error("cannot decode " + o.input + ": it has no video stream");
  AVStream* vst = in.ctx->streams[video];
  const AVCodec* codec = avcodec_find_decoder(vst->codecpar->codec_id);
  if (codec == nullptr)
    throw Error("cannot decode " + o.input + ": this FFmpeg has no decoder for " +
                avcodec_get_name(vst->codecpar->codec_id));

  // Stream plan: the video stream is encoded; audio, subtitles and further
  // video streams are copied (a single picture takes only the video).
  std::vector<int> out_index(in.ctx->nb_streams, -1);
  for (unsigned i = 0; i < in.ctx->nb_streams; ++i) {
    const AVStream* st = in.ctx->streams[i];
    const AVMediaType type = st->codecpar->codec_type;
    if (static_cast<int>(i) == video) out_index[i] = writer.add_video_stream();
    else if (!writer.single_image() &&
             (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE || type == AVMEDIA_TYPE_VIDEO))
      out_index[i] = writer.add_copy_stream(st);
  }

  CodecPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder) throw Error("out of memory");
  check_av(avcodec_parameters_to_context(decoder.get(), vst->codecpar), "cannot decode " + o.input);
  decoder->pkt_timebase = vst->time_base;
  decoder->thread_count = 0;
  check_av(avcodec_open2(decoder.get(), codec, nullptr), "cannot decode " + o.input);

  const long long total = writer.single_image() ? 1 : count_frames(o.input, video);
  EffectSession session(plugin, o.effect, o.bands);
  Progress progress(total, !o.quiet && !writer.single_image());
  StopOnSignal stop_on_signal;

  long long done = 0;
  int width = 0, height = 0;
  auto take_frame = [&](AVFrame& frame) {
    if (interrupted) throw Error("interrupted; nothing was written");
    if (done == 0) {
      width = frame.width;
      height = frame.height;
      session.negotiate(static_cast<AVPixelFormat>(frame.format));
      session.bands_for(frame.height);  // a --bands the frame cannot take fails before anything is written
      VideoTiming timing;
      timing.time_base = vst->time_base;
      timing.frame_rate = av_guess_frame_rate(in.ctx, vst, &frame);
      timing.sample_aspect = av_guess_sample_aspect_ratio(in.ctx, vst, &frame);
      timing.source = vst;
      writer.open(frame, session.work_format(), timing);
    } else if (frame.width != width || frame.height != height) {
      throw Error("the frames of " + o.input + " change size at frame " + std::to_string(done) +
                  ", which this host does not follow");
    }
    frame.pts = frame.best_effort_timestamp;
    session.set_strength(o.strength_end ? ramp_strength(o.strength, *o.strength_end, done, total) : o.strength);
    FramePtr result = session.apply(frame);
    writer.write_video(*result);
    ++done;
    progress.update(done);
  };

  FramePtr frame(av_frame_alloc());
  PacketPtr packet(av_packet_alloc());
  if (!frame || !packet) throw Error("out of memory");
  auto receive = [&] {
    for (;;) {
      if (writer.single_image() && done > 0) return;
      const int got = avcodec_receive_frame(decoder.get(), frame.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      check_av(got, "cannot decode a frame of " + o.input);
      take_frame(*frame);
      av_frame_unref(frame.get());
    }
  };
  for (;;) {
    if (writer.single_image() && done > 0) break;
    const int read = av_read_frame(in.ctx, packet.get());
    if (read == AVERROR_EOF) break;
    check_av(read, "cannot read " + o.input);
    const int si = packet->stream_index;
    if (si == video) {
      const int sent = avcodec_send_packet(decoder.get(), packet.get());
      if (sent < 0 && sent != AVERROR(EAGAIN)) check_av(sent, "cannot decode " + o.input);
      receive();
    } else if (si >= 0 && si < static_cast<int>(out_index.size()) && out_index[si] >= 0) {
      writer.write_packet(*packet, in.ctx->streams[si]->time_base, out_index[si]);
    }
    av_packet_unref(packet.get());
  }
  if (!(writer.single_image() && done > 0)) {
    avcodec_send_packet(decoder.get(), nullptr);
    receive();
  }
  if (done == 0) throw Error("cannot decode " + o.input + ": no video frame could be decoded");
  writer.finish();
}

}  // namespace bandfx::host
