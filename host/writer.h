// Writes the host's output file: one video stream encoded from filtered
// frames, other streams copied packet for packet. Everything goes into a
// temporary file beside the output, renamed into place only by finish(); a
// writer destroyed before that removes it.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "host/av.h"

namespace bandfx::host {

// How the video stream's timing and picture shape are kept from the input.
struct VideoTiming {
  AVRational time_base{1, 25};
  AVRational frame_rate{25, 1};
  AVRational sample_aspect{0, 1};
  const AVStream* source = nullptr;  // metadata, side data (rotation) and disposition come from it
};

class Writer {
 public:
  // Chooses the container from the name's extension and the video encoder
  // (H.264 for .mp4/.mov/.mkv where libx264 exists, FFV1 for a lossless .mkv,
  // PNG for .png, the container's default otherwise). Writes nothing yet;
  // throws Error when the name gives no format that can hold encoded video.
  Writer(std::string path, bool lossless);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // True for single-picture formats (.png, .jpg, ...): one frame is written.
  bool single_image() const { return single_image_; }
  const char* codec_name() const { return codec_->name; }

  // Output streams are numbered in the order they are added.
  int add_video_stream();
  // Adds a copy of `in`; throws Error when the format cannot hold its codec.
  int add_copy_stream(const AVStream* in);

  // Opens the encoder for frames like `first` (the input's own format is kept
  // where the encoder takes it, else `work_format`, else the encoder's closest
  // format) and writes the header to the temporary file.
  void open(const AVFrame& first, AVPixelFormat work_format, const VideoTiming& timing);
  bool is_open() const { return header_written_; }

  // Encodes one frame (any format and the opened size; converted as needed),
  // keeping its timestamp.
  void write_video(const AVFrame& frame);
  // Copies one packet of an input stream with time base `from` to output
  // stream `index`; packets that come before open() wait for it.
  void write_packet(AVPacket& packet, AVRational from, int index);

  // Flushes the encoder, writes the trailer and renames the file into place.
  void finish();

 private:
  void drain_encoder(bool flush);
  void mux(AVPacket* packet);

  std::string path_, temp_path_;
  bool lossless_ = false;
  bool single_image_ = false;
  const AVOutputFormat* format_ = nullptr;
  const AVCodec* codec_ = nullptr;
  AVFormatContext* out_ = nullptr;
  CodecPtr encoder_;
  int video_index_ = -1;
  bool header_written_ = false;
  bool finished_ = false;
  AVRational frame_rate_{0, 1};
  std::int64_t next_pts_ = 0;  // for frames that come without a timestamp
  FrameConverter to_encoder_;
  struct Waiting {
    PacketPtr packet;
    int index;
  };
  std::deque<Waiting> waiting_;
};

}  // namespace bandfx::host
