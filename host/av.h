// SPDX-License-Identifier: MIT
// Small owners for FFmpeg records and the host's frame conversions.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace bandfx::host {

struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;

// A new frame of the given size and format with its planes allocated; throws
// Error when memory runs out.
FramePtr make_frame(int width, int height, AVPixelFormat format);

// Frames of one size and format at a time whose pictures are used again once
// every reference to them is gone. A fresh buffer per frame costs fresh pages
// on every frame (with transparent huge pages, zeroing them), a tenth of the
// run's time next to an encoder on every core.
class FramePool {
 public:
  FramePool() = default;
  ~FramePool();
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;

  // As make_frame; formats with a palette or bit-packed samples get
  // make_frame's frames.
  FramePtr get(int width, int height, AVPixelFormat format);

 private:
  AVBufferPool* pool_ = nullptr;
  int width_ = 0, height_ = 0;
  AVPixelFormat format_ = AV_PIX_FMT_NONE;
  int linesize_[4] = {};
  std::size_t offset_[4] = {};
  int planes_ = 0;
};

// Throws Error("<what>: <FFmpeg's reason>") when `code` is negative.
void check_av(int code, const std::string& what);

// Converts frames to one pixel format at the same size with libswscale,
// keeping the conversion context from one frame to the next (each context
// made is logged at AV_LOG_INFO, which -v shows). Same-size
// conversions run on libswscale's slice threads. Between 8-bit YUV layouts
// that differ only in their chroma (4:2:0, 4:2:2, 4:4:4, ...) the result
// shares the input's luma and only the chroma planes are scaled: the picture
// of converting the whole frame (but for a level on a few samples of the last
// rows, which libswscale rounds by other code) in less than half the work.
class FrameConverter {
 public:
  FrameConverter() = default;
  ~FrameConverter();
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // A new reference to `in`.
  static FramePtr reference(const AVFrame& in);
  // `in` in `format`: a new reference to `in` when it already is in it.
  FramePtr convert(const AVFrame& in, AVPixelFormat format);
  // `in` scaled to width x height in `format`.
  FramePtr convert(const AVFrame& in, AVPixelFormat format, int width, int height);

 private:
  // Scales `in`'s chroma planes into `out`'s; false when `in`'s planes have
  // no buffers to share.
  bool scale_chroma(const AVFrame& in, AVFrame& out);

  SwsContext* sws_ = nullptr;
  FramePool frames_;
  int key_[7] = {};  // what sws_ was made for: sizes, formats and flags
  SwsContext* chroma_sws_ = nullptr;
  int chroma_key_[4] = {};  // its plane sizes
};

// `in` made even in width and height: cropped by its last odd row or column
// (sharing `in`'s planes), or padded by one more, a copy of the last. A frame
// even already comes back as a new reference; a palette or bit-packed format
// throws Error.
FramePtr even_frame(const AVFrame& in, bool pad);

// Whether turn_frame turns frames in `format`.
bool can_turn(AVPixelFormat format);

// `in` turned by `quarter_turns` quarter turns clockwise (1, 2 or 3), in the
// same format; a frame in a format this cannot turn throws Error.
FramePtr turn_frame(const AVFrame& in, int quarter_turns);

}  // namespace bandfx::host
