#include "host/av.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
}

#include "host/error.h"

namespace bandfx::host {

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

void check_av(int code, const std::string& what) {
  if (code < 0) throw Error(what + ": " + av_error_text(code));
}

FramePtr make_frame(int width, int height, AVPixelFormat format) {
  FramePtr f(av_frame_alloc());
  if (!f) throw Error("out of memory");
  f->width = width;
  f->height = height;
  f->format = format;
  check_av(av_frame_get_buffer(f.get(), 0), "cannot allocate a frame");
  return f;
}

FrameConverter::~FrameConverter() { sws_freeContext(sws_); }

FramePtr FrameConverter::convert(const AVFrame& in, AVPixelFormat format) {
  if (in.format == format) {
    FramePtr f(av_frame_alloc());
    if (!f) throw Error("out of memory");
    check_av(av_frame_ref(f.get(), &in), "cannot reference a frame");
    return f;
  }
  return convert(in, format, in.width, in.height);
}

FramePtr FrameConverter::convert(const AVFrame& in, AVPixelFormat format, int width, int height) {
  // Accurate rounding and full chroma interpolation: the conversion is the
  // only change to the picture besides the effect itself. Area averaging when
  // shrinking keeps thin lines of the test picture visible.
  const int flags = (width < in.width ? SWS_AREA : SWS_BICUBIC) | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
  sws_ = sws_getCachedContext(sws_, in.width, in.height, static_cast<AVPixelFormat>(in.format), width, height, format,
                              flags, nullptr, nullptr, nullptr);
  if (sws_ == nullptr)
    throw Error(std::string("cannot convert frames from ") + av_get_pix_fmt_name(static_cast<AVPixelFormat>(in.format)) +
                " to " + av_get_pix_fmt_name(format));
  FramePtr out = make_frame(width, height, format);
  check_av(av_frame_copy_props(out.get(), &in), "cannot copy frame properties");
  check_av(sws_scale_frame(sws_, out.get(), &in), "cannot convert a frame");
  return out;
}

}  // namespace bandfx::host
