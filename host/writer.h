// SPDX-License-Identifier: MIT
// Writes the host's output file: one video stream encoded from filtered
// frames, other streams copied packet for packet. Everything goes into a
// hidden temporary folder beside the output, moved into place only by
// finish(); a writer destroyed before that removes it.
#pragma once

#include <sys/stat.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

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

class Writer {
 public:
  // Chooses the container from the name's extension and the video encoder
  // (H.264 for .mp4/.mov/.mkv where libx264 exists, FFV1 for a lossless .mkv
  // or raw video for the YUV layouts FFV1 lacks, see open(),
  // PNG for .png, the container's default otherwise). A picture name with a
  // number pattern (img%03d.png) writes a numbered sequence. Writes nothing
  // yet; throws Error when the name gives no format that can hold encoded video.
  Writer(std::string path, bool lossless);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // True for single-picture formats (.png, .jpg, ...): one frame is written.
  bool single_image() const { return single_image_; }
  // True for formats that hold one video stream and nothing else: pictures,
  // picture sequences, animations (.gif, .webp), raw video (.y4m).
  bool video_only() const { return video_only_; }
  // True where the container keeps a rotation as a display matrix (.mp4, .mov).
  bool stores_rotation() const { return stores_rotation_; }
  // True for encoders of outside libraries that run threads of their own
  // (x264, x265, libvpx, ...).
  bool encoder_runs_threads() const { return (codec_->capabilities & AV_CODEC_CAP_OTHER_THREADS) != 0; }

  // Output streams are numbered in the order they are added.
  int add_video_stream();
  // Adds a copy of `in`; throws Error when the format cannot hold its codec.
  int add_copy_stream(const AVStream* in);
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

  // Flushes the encoder, writes the trailer and moves the file into place
  // (through a symbolic link to its target, with an existing file's mode,
  // less its set-user-ID and set-group-ID bits, and owner).
  void finish();

  // Packets of the copied streams whose decoding timestamps came out of
  // order and were moved on.
  long long mended_timestamps() const { return mended_copies_; }

 private:
  void drain_encoder(bool flush);
  void mux(AVPacket* packet);  // with mutex_ held
  // The timestamp in the encoder's time base for a frame at `frame_pts` (in
  // the frames' time base), after the last one also in the muxer's.
  std::int64_t next_pts(std::int64_t frame_pts) const;
  AVPixelFormat encoder_format(const AVFrame& first, AVPixelFormat work_format) const;
  // With --lossless, raw video instead of FFV1 for a YUV layout FFV1 takes
  // neither as the input's nor as the effect's, so the frames keep it.
  void keep_layout_losslessly(const AVFrame& first, AVPixelFormat work_format);
  // The steps of open(): the encoder's settings for frames like `first` in
  // `pix`, the encoder opened, the output stream described, the header written.
  void set_up_encoder(const AVFrame& first, AVPixelFormat pix, const VideoTiming& timing);
  void open_encoder(const AVFrame& first, AVPixelFormat pix);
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
  bool lossless_ = false;
  bool single_image_ = false, sequence_ = false, video_only_ = false, stores_rotation_ = false;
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
  MonotonicDts dts_;
  long long mended_copies_ = 0;
  std::mutex mutex_;  // the muxer, for packets copied on another thread
};

}  // namespace bandfx::host
