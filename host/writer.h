// SPDX-License-Identifier: MIT
// Writes the host's output file: one video stream encoded from filtered
// frames, other streams copied packet for packet. Everything goes into a
// hidden temporary folder beside the output, moved into place only by
// finish(); a writer destroyed before that removes it.
#pragma once

#include <sys/stat.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/audio_convert.h"
#include "host/av.h"
#include "host/timestamps.h"

namespace bandfx::host {

// How the video stream's timing and picture shape are kept from the input.
struct VideoTiming {
  AVRational time_base{1, 25};  // of the frames' timestamps
  AVRational frame_rate{25, 1};
  AVRational sample_aspect{0, 1};
  const AVStream* source = nullptr;  // metadata, side data (rotation, HDR) and disposition come from it
  // The frames come turned upright already, so the rotation is not copied.
  bool drop_rotation = false;
  AVFieldOrder field_order = AV_FIELD_UNKNOWN;  // the decoder's, when it knows it
};

// One file of the output moved from the temporary folder to its name.
struct Move {
  std::string from, to;
};

// Moves every file to its name, or none: a failure part way puts back what
// the names held before (the files they held kept meanwhile in `aside`, an
// empty folder on the same file system) and throws Error.
void move_all_into_place(const std::vector<Move>& moves, const std::string& aside);

// What the command line asks of the encoder and the container.
struct EncodeChoice {
  bool lossless = false;
  std::string codec;      // --codec: an encoder's or a codec's name; empty: chosen as below
  std::string crf;        // --crf: the encoder's constant-quality value; empty: its default here
  std::string preset;     // --preset: the encoder's speed preset; empty: its default here
  std::string container;  // --container: a muxer's name, instead of the name's extension
};

// The name that stands for standard input or output.
inline bool is_pipe_name(const std::string& path) { return path == "-"; }

// Why the first frames of the video stream of the file (or sequence) `path`
// do not decode, in FFmpeg's words; empty when they do.
std::string first_frames_failure(const std::string& path);

class Writer {
 public:
  // Chooses the container from the name's extension (or choice.container) and
  // the video encoder: --codec; FFV1 for a lossless .mkv (or raw video for the
  // YUV layouts FFV1 lacks, see open()); the input's own codec family where an
  // encoder of it is installed and the container holds it (ProRes, HEVC, VP9,
  // FFV1, H.264); else H.264 for .mp4/.mov/.mkv where libx264 exists, PNG for
  // .png, the container's default otherwise. An input with alpha going to an
  // encoder without it gets one that keeps it where the container has one
  // (FFV1 in Matroska, ProRes 4444 in QuickTime, VP9 in WebM). A picture name
  // with a number pattern (img%03d.png) writes a numbered sequence; "-" writes
  // standard output as it goes. Writes nothing yet; throws Error when the name
  // gives no format that can hold encoded video. `source` is the input's video
  // stream, or null.
  Writer(std::string path, const EncodeChoice& choice, const AVCodecParameters* source = nullptr);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // True for single-picture formats (.png, .jpg, ...): one frame is written.
  bool single_image() const { return single_image_; }
  // True for formats that hold one video stream and nothing else: pictures,
  // picture sequences, animations (.gif, .webp), raw video (.y4m).
  bool video_only() const { return video_only_; }
  // True for encoders of outside libraries that run threads of their own
  // (x264, x265, libvpx, ...).
  bool encoder_runs_threads() const { return (codec_->capabilities & AV_CODEC_CAP_OTHER_THREADS) != 0; }

  // Output streams are numbered in the order they are added.
  int add_video_stream();
  // Adds a copy of `in`; throws Error when the format cannot hold its codec.
  int add_copy_stream(const AVStream* in);
  // For an audio stream the format cannot hold (as far as FFmpeg tells), the
  // codec it is converted to instead (the container's usual one, where it has
  // an encoder); AV_CODEC_ID_NONE for a stream copied as it is.
  AVCodecID audio_conversion(const AVStream* in) const;
  // Adds `in` converted to audio_conversion(in); its packets go to write_packet
  // as a copy's do.
  int add_converted_stream(const AVStream* in);
  // The input's own metadata (title, ...) and chapters.
  void copy_container_info(const AVFormatContext* in);

  // Opens the encoder for frames like `first` (the input's own format is kept
  // where the encoder takes it, else `work_format`, else the encoder's closest
  // format) and writes the header to the temporary file.
  void open(const AVFrame& first, AVPixelFormat work_format, const VideoTiming& timing);

  // After open(): the encoder's name and the layout it encodes.
  const char* encoder_name() const { return codec_->name; }
  AVPixelFormat encoded_format() const { return encoder_->pix_fmt; }
  // Whether frames in `format` are converted for the encoder.
  bool converts(AVPixelFormat format) const { return format != encoder_->pix_fmt; }
  // `frame` (any format, the opened size) in the encoder's format: a new
  // reference when it is in it already. May run on another thread than
  // write_video, so a conversion keeps off the encoding thread.
  FramePtr prepare(const AVFrame& frame);
  // Encodes one frame (any format and the opened size; converted as needed
  // unless prepare() made it), its timestamp taken to the encoder's time base.
  void write_video(const AVFrame& frame);
  // Copies one packet of an input stream with time base `from` to output
  // stream `index`; packets that come before open() wait for it. May run on
  // another thread than write_video.
  void write_packet(AVPacket& packet, AVRational from, int index);

  // Flushes the encoder, writes the trailer, decodes the first frames of the
  // video stream back (a file they do not decode from is an Error, and
  // nothing is written) and moves the file into place (through a symbolic
  // link to its target, with an existing file's mode, less its set-user-ID
  // and set-group-ID bits, and owner). Standard output is written as it goes.
  void finish();

  // Packets of the copied streams whose decoding timestamps came out of
  // order and were moved on.
  long long mended_timestamps() const { return mended_copies_; }

 private:
  void drain_encoder(bool flush);
  void mux(AVPacket* packet);  // with mutex_ held
  // Converts one packet of the input for output stream `index` (null: the end), with mutex_ held.
  void convert_audio(const AVPacket* packet, int index);
  // The timestamp in the encoder's time base for a frame at `frame_pts` (in
  // the frames' time base), after the last one also in the muxer's.
  std::int64_t next_pts(std::int64_t frame_pts) const;
  AVPixelFormat encoder_format(const AVFrame& first, AVPixelFormat work_format) const;
  void choose_codec(const AVCodecParameters* source);
  // With --lossless, raw video instead of FFV1 for a YUV layout FFV1 takes
  // neither as the input's nor as the effect's, so the frames keep it.
  void keep_layout_losslessly(const AVFrame& first, AVPixelFormat work_format);
  // The steps of open(): the encoder's settings for frames like `first` in
  // `pix`, the encoder opened, the output stream described, the header written.
  void set_up_encoder(const AVFrame& first, AVPixelFormat pix, const VideoTiming& timing);
  void open_encoder(const AVFrame& first, AVPixelFormat pix);
  // --crf or --preset into the encoder's options; a usage Error where it has none.
  void set_user_option(AVDictionary*& options, const char* name, const std::string& value, const char* option) const;
  void set_up_video_stream(const AVFrame& first, const VideoTiming& timing);
  void write_header();
  void make_temporary();
  // The files written, each with the name it is moved to.
  std::vector<Move> planned_moves() const;
  // `file` gets the mode (less the set-id bits) and owner of an existing `final_path`.
  void keep_mode_and_owner(const std::string& file, const std::string& final_path) const;

  std::string path_;
  std::string target_;    // path_ with symbolic links followed
  std::string temp_dir_;  // hidden, beside target_
  std::string temp_path_;
  std::string copied_;  // the streams copied unchanged, for messages: "audio stream #1 (flac)"
  EncodeChoice choice_;
  bool lossless_ = false;
  bool pipe_ = false;  // standard output, written as it goes
  int source_profile_ = -1;  // the input's codec profile, where the family is kept
  bool single_image_ = false, sequence_ = false, video_only_ = false;
  const AVOutputFormat* format_ = nullptr;
  const AVCodec* codec_ = nullptr;
  AVFormatContext* out_ = nullptr;
  CodecPtr encoder_;
  int video_index_ = -1;
  bool header_written_ = false;
  AVRational frame_rate_{0, 1};
  AVRational frames_time_base_{1, 25};
  std::int64_t last_pts_ = AV_NOPTS_VALUE;
  FrameConverter to_encoder_;
  struct Waiting {
    PacketPtr packet;
    int index;
  };
  std::deque<Waiting> waiting_;
  std::vector<std::unique_ptr<AudioConverter>> converters_;  // by output stream; null for streams not converted
  MonotonicDts dts_;
  long long mended_copies_ = 0;
  std::mutex mutex_;  // the muxer, for packets copied on another thread
};

}  // namespace bandfx::host
