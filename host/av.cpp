// SPDX-License-Identifier: MIT
#include "host/av.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "host/error.h"

namespace bandfx::host {

// Turns FFmpeg error codes into Error exceptions, and allocates, recycles, converts, evens out and
// turns video frames. A conversion takes one of three routes: a palette built here by way of BGRA,
// a frame that borrows the input's luma and scales only chroma, or a whole-frame libswscale pass.
// FrameConverter keeps its scaler contexts and its frame pool between calls, keyed by sizes and
// formats, so a run of like frames sets them up once while alternating ones rebuild them. The
// padding and turning functions hold no state and move sample bytes directly, without a scaler.
std::string av_error_text(int code) {
  // For a code it does not know, av_strerror still writes a generic text with the number, so its
  // own return value can be ignored.
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Zero and positive results pass, so it also fits FFmpeg calls that return a size or count on
// success.
void check_av(int code, const std::string& what) {
  if (code < 0) throw Error(what + ": " + av_error_text(code));
}

FramePtr make_frame(int width, int height, AVPixelFormat format) {
  FramePtr f(av_frame_alloc());
  if (!f) throw Error("out of memory");
  f->width = width;
  f->height = height;
  f->format = format;
  // av_frame_get_buffer reads the size and format set above, so they have to come first; alignment
  // 0 lets FFmpeg choose one for the CPU.
  check_av(av_frame_get_buffer(f.get(), 0), "cannot allocate a frame");
  return f;
}

// Frames may outlive the pool: FFmpeg frees its memory only once the last buffer handed out has
// come back.
FramePool::~FramePool() { av_buffer_pool_uninit(&pool_); }

FramePtr FramePool::get(int width, int height, AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  // These formats do not fit the plain row layout computed below. Sizes under 1 also go to
  // make_frame, where the allocation fails and check_av throws.
  if (d == nullptr || (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)) ||
      width < 1 || height < 1)
    return make_frame(width, height, format);
  // The pool serves one layout at a time. While it is rebuilt pool_ is null, and the size and
  // format are stored only once the new pool exists, so a throw half way makes the next call start
  // over.
  if (pool_ == nullptr || width != width_ || height != height_ || format != format_) {
    // Buffers still out are freed when their last reference goes.
    av_buffer_pool_uninit(&pool_);
    // Rows and planes start 64 bytes apart at least, and each plane has room
    // after it for the over-reads of vector code, as in av_frame_get_buffer.
    constexpr int kAlign = 64;
    int linesize[4] = {};
    // The width is rounded up before the row sizes are derived, and each row size again after,
    // since subsampled rows shrink: width 50 in 4:2:0 becomes 64, giving luma rows of 64 bytes and
    // chroma rows of 32, which the next line raises to 64.
    check_av(av_image_fill_linesizes(linesize, format, FFALIGN(width, kAlign)), "cannot lay out a frame");
    ptrdiff_t strides[4] = {};
    for (int p = 0; p < 4; ++p) strides[p] = linesize[p] = FFALIGN(linesize[p], kAlign);
    std::size_t sizes[4] = {};
    check_av(av_image_fill_plane_sizes(sizes, format, height, strides), "cannot lay out a frame");
    std::size_t total = 0;
    planes_ = 0;
    // The first plane of size 0 ends the layout, so planes_ is the number of planes the format
    // really has.
    for (int p = 0; p < 4 && sizes[p] > 0; ++p, ++planes_) {
      offset_[p] = total;
      linesize_[p] = linesize[p];
      // A plane of 6400 bytes takes 6528: 79 are added and the sum is rounded up to a multiple of
      // 64. That keeps every offset aligned and leaves at least 79 spare bytes after each plane.
      total += FFALIGN(sizes[p] + 16 + kAlign - 1, kAlign);
    }
    pool_ = av_buffer_pool_init(total, av_buffer_alloc);
    if (pool_ == nullptr) throw Error("out of memory");
    width_ = width;
    height_ = height;
    format_ = format;
  }
  FramePtr f(av_frame_alloc());
  if (!f) throw Error("out of memory");
  // One buffer carries all planes and returns to the pool with its last reference. Its bytes are
  // not cleared: they are uninitialised or an earlier picture, so the caller has to write every
  // plane it uses.
  f->buf[0] = av_buffer_pool_get(pool_);
  if (f->buf[0] == nullptr) throw Error("out of memory");
  f->width = width;
  f->height = height;
  f->format = format;
  for (int p = 0; p < planes_; ++p) {
    f->data[p] = f->buf[0]->data + offset_[p];
    f->linesize[p] = linesize_[p];
  }
  f->extended_data = f->data;
  return f;
}

FrameConverter::~FrameConverter() {
  sws_freeContext(sws_);
  sws_freeContext(chroma_sws_);
}

// For a reference-counted input the samples are shared, so writing them through either frame
// changes both. The fields are the new frame's own, which lets even_frame crop by changing width
// and height alone.
FramePtr FrameConverter::reference(const AVFrame& in) {
  FramePtr f(av_frame_alloc());
  if (!f) throw Error("out of memory");
  check_av(av_frame_ref(f.get(), &in), "cannot reference a frame");
  return f;
}

FramePtr FrameConverter::convert(const AVFrame& in, AVPixelFormat format) {
  // Only this overload has the shortcut; the one that takes a size runs a scaler even when size
  // and format both stay the same.
  if (in.format == format) return reference(in);
  return convert(in, format, in.width, in.height);
}

namespace {

bool is_rgb(AVPixelFormat f) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
  // A palette counts as RGB because its entries are RGB colours.
  return d != nullptr && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0;
}

// Between YUV layouts (4:2:0, 4:2:2, 4:4:4, other depths) the samples are only
// resampled and rescaled, where accurate rounding and full chroma
// interpolation change nothing worth their time; a change between YUV and RGB
// keeps both, as the conversion is the only change to the picture besides the
// effect. Area averaging when shrinking keeps thin lines visible.
int conversion_flags(AVPixelFormat from, AVPixelFormat to, bool shrinking) {
  // The caller judges shrinking by width alone; a frame that only loses height gets the bicubic
  // kernel.
  const int kernel = shrinking ? SWS_AREA : SWS_BICUBIC;
  if (is_rgb(from) == is_rgb(to)) return kernel;
  return kernel | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
}

// A conversion context on `threads` slice threads (0: one per CPU); nothing
// when libswscale does not take the sizes or formats.
SwsContext* make_scaler(int src_w, int src_h, AVPixelFormat src, int dst_w, int dst_h, AVPixelFormat dst, int flags,
                        int threads) {
  // The context is filled through options because the thread count has to be set before
  // sws_init_context, and sws_getContext takes no such argument.
  SwsContext* sws = sws_alloc_context();
  if (sws != nullptr &&
      (av_opt_set_int(sws, "srcw", src_w, 0) < 0 || av_opt_set_int(sws, "srch", src_h, 0) < 0 ||
       av_opt_set_int(sws, "src_format", src, 0) < 0 || av_opt_set_int(sws, "dstw", dst_w, 0) < 0 ||
       av_opt_set_int(sws, "dsth", dst_h, 0) < 0 || av_opt_set_int(sws, "dst_format", dst, 0) < 0 ||
       av_opt_set_int(sws, "sws_flags", flags, 0) < 0 || av_opt_set_int(sws, "threads", threads, 0) < 0 ||
       sws_init_context(sws, nullptr, nullptr) < 0)) {
    // The chain above stops at the first option or the init that fails. The half-made context is
    // freed here, and the callers decide what null means: scale_chroma falls back, convert throws.
    sws_freeContext(sws);
    sws = nullptr;
  }
  return sws;
}

// Three planes of 8-bit YUV in the limited range the plain names stand for
// (the yuvj names are full range: converting those changes luma too).
bool plain_yuv8(AVPixelFormat f) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
  // Three components leave out gray and formats with alpha. The plane test below leaves out NV12,
  // whose two chroma components share plane 1.
  if (d == nullptr || is_rgb(f) || !(d->flags & AV_PIX_FMT_FLAG_PLANAR) || d->nb_components != 3) return false;
  if (d->flags & (AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)) return false;
  for (int c = 0; c < 3; ++c)
    if (d->comp[c].depth != 8 || d->comp[c].plane != c) return false;
  // The yuvj formats have the same component layout as their plain namesakes, so the tests above
  // cannot tell them apart and they are listed by name.
  switch (f) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return false;
    default:
      return true;
  }
}

// A GRAY8 frame on plane `plane` of `f`, sharing its buffer; nothing when the
// plane has no buffer.
FramePtr plane_view(const AVFrame& f, int plane, int width, int height) {
  // The call takes a non-const frame but only looks up which buffer holds the plane. It gives no
  // new reference, so the view takes its own below and keeps the memory alive for as long as it
  // lives.
  AVBufferRef* buffer = av_frame_get_plane_buffer(const_cast<AVFrame*>(&f), plane);
  if (buffer == nullptr) return nullptr;
  FramePtr view(av_frame_alloc());
  if (!view) throw Error("out of memory");
  view->buf[0] = av_buffer_ref(buffer);
  if (view->buf[0] == nullptr) throw Error("out of memory");
  view->data[0] = f.data[plane];
  view->linesize[0] = f.linesize[plane];
  view->extended_data = view->data;
  view->width = width;
  view->height = height;
  view->format = AV_PIX_FMT_GRAY8;
  return view;
}

int chroma_width(const AVFrame& f) {
  // Rounds up, so an odd last column keeps its chroma: 5 pixels in 4:2:0 have 3 chroma samples,
  // not 2.
  return AV_CEIL_RSHIFT(f.width, av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f.format))->log2_chroma_w);
}
int chroma_height(const AVFrame& f) {
  return AV_CEIL_RSHIFT(f.height, av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f.format))->log2_chroma_h);
}

// With -v, every conversion context as it is made: a run whose log names none
// had no scaler between its layouts.
void log_scaler(const char* what, const AVFrame& in, AVPixelFormat to) {
  av_log(nullptr, AV_LOG_INFO, "bandfx: libswscale %s %dx%d %s to %s\n", what, in.width, in.height,
         av_get_pix_fmt_name(static_cast<AVPixelFormat>(in.format)), av_get_pix_fmt_name(to));
}

}  // namespace

bool FrameConverter::scale_chroma(const AVFrame& in, AVFrame& out) {
  // For 640x360 from 4:2:0 to 4:4:4 the key is 320, 180, 640, 360. Nothing else is needed, since
  // the context sees each plane as a gray picture and never learns the YUV formats.
  const int key[4] = {chroma_width(in), chroma_height(in), chroma_width(out), chroma_height(out)};
  FramePtr views[2][2];
  // All four views exist before anything is scaled, so a false result leaves `out` unwritten and
  // the caller can go on to the whole-frame route.
  for (int p = 1; p <= 2; ++p) {
    views[p - 1][0] = plane_view(in, p, key[0], key[1]);
    views[p - 1][1] = plane_view(out, p, key[2], key[3]);
    if (!views[p - 1][0] || !views[p - 1][1]) return false;
  }
  if (chroma_sws_ == nullptr || std::memcmp(key, chroma_key_, sizeof key) != 0) {
    sws_freeContext(chroma_sws_);
    // Gray on both sides means the samples are only resampled, with no colour conversion.
    chroma_sws_ = make_scaler(key[0], key[1], AV_PIX_FMT_GRAY8, key[2], key[3], AV_PIX_FMT_GRAY8, SWS_BICUBIC, 0);
    if (chroma_sws_ == nullptr) return false;
    log_scaler("scales the chroma planes of", in, static_cast<AVPixelFormat>(out.format));
    std::memcpy(chroma_key_, key, sizeof key);
  }
  // U and V have the same sizes in each format, so one context serves both.
  for (auto& plane : views) check_av(sws_scale_frame(chroma_sws_, plane[1].get(), plane[0].get()), "cannot convert a frame");
  return true;
}

namespace {

// `bgra` with a palette of its own: the 255 most used colours (by 5-5-5
// bins, each the mean of its pixels) and, where a pixel is more transparent
// than opaque, a transparent entry; every pixel the nearest entry.
FramePtr paletted(const AVFrame& bgra) {
  constexpr int kBins = 1 << 15;
  struct Bin {
    long long count = 0, b = 0, g = 0, r = 0;
    int entry = -1;
  };
  std::vector<Bin> bins(kBins);
  // Blue fills the low five bits, green the middle and red the top. B 200, G 100, R 50 give 25 +
  // 12 * 32 + 6 * 1024 = 6553.
  const auto bin_of = [](const std::uint8_t* p) { return (p[0] >> 3) | ((p[1] >> 3) << 5) | ((p[2] >> 3) << 10); };
  bool transparent = false;
  for (int y = 0; y < bgra.height; ++y) {
    const std::uint8_t* row = bgra.data[0] + static_cast<std::ptrdiff_t>(y) * bgra.linesize[0];
    for (int x = 0; x < bgra.width; ++x) {
      const std::uint8_t* p = row + 4 * x;
      // Such pixels add nothing to the bins, so their hidden colours take no palette entries. The
      // second pass must use the same threshold, or it could meet a bin with count 0 and divide by
      // it.
      if (p[3] < 128) {
        transparent = true;
        continue;
      }
      Bin& b = bins[bin_of(p)];
      ++b.count;
      b.b += p[0];
      b.g += p[1];
      b.r += p[2];
    }
  }
  std::vector<int> used;
  for (int i = 0; i < kBins; ++i)
    if (bins[i].count > 0) used.push_back(i);
  // Without a transparent pixel all 256 entries can hold colours; with one, the last index is kept
  // free for it.
  const std::size_t colours = std::min<std::size_t>(used.size(), transparent ? 255 : 256);
  // Only the entries that are kept get sorted. Equal counts go by bin number, so the same picture
  // gives the same palette each time.
  std::partial_sort(used.begin(), used.begin() + static_cast<std::ptrdiff_t>(colours), used.end(),
                    [&](int a, int b) { return bins[a].count != bins[b].count ? bins[a].count > bins[b].count : a < b; });
  FramePtr out = make_frame(bgra.width, bgra.height, AV_PIX_FMT_PAL8);
  check_av(av_frame_copy_props(out.get(), &bgra), "cannot copy frame properties");
  auto* palette = reinterpret_cast<std::uint32_t*>(out->data[1]);
  // Entries that get no colour stay 0, which is alpha 0; the transparent entry relies on this and
  // is not written separately.
  std::memset(palette, 0, 256 * sizeof(std::uint32_t));
  int rgb[256][3] = {};
  for (std::size_t i = 0; i < colours; ++i) {
    const Bin& b = bins[used[i]];
    rgb[i][0] = static_cast<int>(b.r / b.count);
    rgb[i][1] = static_cast<int>(b.g / b.count);
    rgb[i][2] = static_cast<int>(b.b / b.count);
    // FFmpeg's palette entries are 32-bit words with alpha in the top byte, then red, green and
    // blue.
    palette[i] = 0xFF000000u | static_cast<std::uint32_t>(rgb[i][0] << 16 | rgb[i][1] << 8 | rgb[i][2]);
  }
  // Fits a byte whenever it is used: a transparent pixel limits the colours to 255. With 256
  // colours no pixel takes the branch that reads it.
  const int clear = static_cast<int>(colours);  // the transparent entry, alpha 0
  for (int y = 0; y < bgra.height; ++y) {
    const std::uint8_t* row = bgra.data[0] + static_cast<std::ptrdiff_t>(y) * bgra.linesize[0];
    std::uint8_t* to = out->data[0] + static_cast<std::ptrdiff_t>(y) * out->linesize[0];
    for (int x = 0; x < bgra.width; ++x) {
      const std::uint8_t* p = row + 4 * x;
      if (p[3] < 128) {
        to[x] = static_cast<std::uint8_t>(clear);
        continue;
      }
      Bin& b = bins[bin_of(p)];
      // The search runs once per bin, on the bin's mean, and every later pixel of that bin reuses
      // the answer. A bin that made the palette finds itself at distance 0.
      if (b.entry < 0) {
        const int r = static_cast<int>(b.r / b.count), g = static_cast<int>(b.g / b.count), bl = static_cast<int>(b.b / b.count);
        int best = 0, best_distance = 1 << 30;
        for (std::size_t i = 0; i < colours; ++i) {
          const int dr = rgb[i][0] - r, dg = rgb[i][1] - g, db = rgb[i][2] - bl;
          // Weighted squares, green counting most. The largest possible sum is 9 * 255 * 255 =
          // 585225, well below the starting value of 1 << 30. On a tie the earlier entry, the more
          // frequent colour, wins.
          const int distance = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
          if (distance < best_distance) best_distance = distance, best = static_cast<int>(i);
        }
        b.entry = best;
      }
      to[x] = static_cast<std::uint8_t>(b.entry);
    }
  }
  return out;
}

}  // namespace

FramePtr FrameConverter::convert(const AVFrame& in, AVPixelFormat format, int width, int height) {
  // The palette route calls this function again for BGRA, so sws_ is then keyed for the BGRA step
  // and reused by the next palette frame.
  const auto from = static_cast<AVPixelFormat>(in.format);
  // libswscale makes no palette: the frame goes through BGRA to one of its own.
  if (format == AV_PIX_FMT_PAL8 && from != AV_PIX_FMT_PAL8) return paletted(*convert(in, AV_PIX_FMT_BGRA, width, height));
  if (width == in.width && height == in.height && plain_yuv8(from) && plain_yuv8(format)) {
    // If the chroma route fails, this frame is dropped, its buffer goes back to the pool, and the
    // code below gets one again.
    FramePtr out = frames_.get(width, height, format);
    // The input's luma can be shared only if a buffer stands behind it; otherwise nothing would
    // keep the memory alive once the input is gone.
    AVBufferRef* luma = av_frame_get_plane_buffer(const_cast<AVFrame*>(&in), 0);
    if (luma != nullptr && scale_chroma(in, *out)) {
      check_av(av_frame_copy_props(out.get(), &in), "cannot copy frame properties");
      // The pooled buffer's own luma is left untouched (so never paged in).
      out->buf[1] = av_buffer_ref(luma);
      if (out->buf[1] == nullptr) throw Error("out of memory");
      // From here plane 0 is the input's memory, held by buf[1], while buf[0] still holds the
      // chroma planes. The result's luma must not be written in place, or the input changes too.
      out->data[0] = in.data[0];
      out->linesize[0] = in.linesize[0];
      return out;
    }
  }
  const int flags = conversion_flags(from, format, width < in.width);
  const int key[7] = {in.width, in.height, from, width, height, format, flags};
  if (sws_ == nullptr || std::memcmp(key, key_, sizeof key) != 0) {
    sws_freeContext(sws_);
    const bool same_size = width == in.width && height == in.height;
    // At the same size 0 asks for one slice thread per CPU; a resize runs with one thread.
    sws_ = make_scaler(in.width, in.height, from, width, height, format, flags, same_size ? 0 : 1);
    if (sws_ == nullptr)
      throw Error(std::string("cannot convert frames from ") + av_get_pix_fmt_name(from) + " to " +
                  av_get_pix_fmt_name(format));
    log_scaler("converts", in, format);
    // Stored only after success. After a failure sws_ is null, so the next call tries again
    // whatever the key says.
    std::memcpy(key_, key, sizeof key);
  }
  FramePtr out = frames_.get(width, height, format);
  // Carries the timestamp and other properties over, as the scaler only fills in samples.
  check_av(av_frame_copy_props(out.get(), &in), "cannot copy frame properties");
  check_av(sws_scale_frame(sws_, out.get(), &in), "cannot convert a frame");
  return out;
}

FramePtr even_frame(const AVFrame& in, bool pad) {
  FramePtr out = FrameConverter::reference(in);
  // The lowest bit of the OR is set when either size is odd, so 641x480 goes on and 640x480
  // returns.
  if (((in.width | in.height) & 1) == 0) return out;
  if (!pad) {
    // Cropping moves no samples: 641 becomes 640 and the row strides stay, so the extra column is
    // merely passed over.
    out->width = in.width & ~1;
    out->height = in.height & ~1;
    return out;
  }
  const auto format = static_cast<AVPixelFormat>(in.format);
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  if (d == nullptr || (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)))
    throw Error(std::string("cannot pad frames in ") + (d ? d->name : "an unknown format"));
  // Rounds up to even: 641 becomes 642, and 480 stays.
  out = make_frame((in.width + 1) & ~1, (in.height + 1) & ~1, format);
  check_av(av_frame_copy_props(out.get(), &in), "cannot copy frame properties");
  int old_bytes[4] = {}, new_bytes[4] = {}, steps[4] = {};
  // Bytes in use per row, without alignment padding. For 641 pixels of yuv420p they are 641, 321
  // and 321, and for 642 they are 642, 321 and 321, so only luma gains a column.
  check_av(av_image_fill_linesizes(old_bytes, format, in.width), "cannot lay out a frame");
  check_av(av_image_fill_linesizes(new_bytes, format, out->width), "cannot lay out a frame");
  av_image_fill_max_pixsteps(steps, nullptr, d);
  for (int p = 0; p < 4 && out->data[p] != nullptr; ++p) {
    // An alpha plane, number 3, has full height and so is not shifted.
    const bool chroma = p == 1 || p == 2;
    const int rows = chroma ? AV_CEIL_RSHIFT(in.height, d->log2_chroma_h) : in.height;
    const int out_rows = chroma ? AV_CEIL_RSHIFT(out->height, d->log2_chroma_h) : out->height;
    int step = 0;
    for (int c = 0; c < d->nb_components; ++c)
      if (d->comp[c].plane == p) step = std::max(step, steps[c]);
    // The last pixel's bytes (a pair's, in packed 4:2:2) are repeated to the new width.
    step = std::clamp(step, 1, std::max(1, old_bytes[p]));
    for (int y = 0; y < out_rows; ++y) {
      // Rows past the input's end repeat its last one: with 481 luma rows, output row 481 is read
      // from row 480.
      const std::uint8_t* from = in.data[p] + static_cast<std::ptrdiff_t>(std::min(y, rows - 1)) * in.linesize[p];
      std::uint8_t* to = out->data[p] + static_cast<std::ptrdiff_t>(y) * out->linesize[p];
      std::memcpy(to, from, old_bytes[p]);
      // In RGB24, 5 pixels become 6: bytes 15 to 17 are copied from 12 to 14.
      for (int x = old_bytes[p]; x < new_bytes[p]; ++x) to[x] = to[x - step];
    }
  }
  return out;
}

namespace {

// Packed formats of whole bytes per pixel, and planar ones of one byte per
// sample, a plane each, with chroma subsampled alike both ways.
bool turns_packed(const AVPixFmtDescriptor* d) {
  // Packed 4:2:2 is left out because two pixels share their chroma there, so one pixel cannot be
  // moved alone.
  return d != nullptr && !(d->flags & (AV_PIX_FMT_FLAG_PLANAR | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL)) &&
         d->log2_chroma_w == 0 && d->log2_chroma_h == 0 && av_get_bits_per_pixel(d) % 8 == 0;
}
bool turns_planar(const AVPixFmtDescriptor* d) {
  if (d == nullptr || !(d->flags & AV_PIX_FMT_FLAG_PLANAR) || (d->flags & AV_PIX_FMT_FLAG_BITSTREAM)) return false;
  for (int c = 0; c < d->nb_components; ++c)
    if (d->comp[c].plane != c) return false;  // NV12's pairs are no plane of their own
  // Bytes or 16-bit words, the same in every plane.
  for (int c = 0; c < d->nb_components; ++c)
    if (d->comp[c].step != (d->comp[0].depth > 8 ? 2 : 1)) return false;
  // A sideways turn swaps the two directions. Chroma halved only across, as in 4:2:2, would come
  // out halved only down, which the same format cannot hold.
  return d->log2_chroma_w == d->log2_chroma_h;
}

}  // namespace

bool can_turn(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  // The same two tests guard turn_frame, so a format accepted here passes its format check.
  return turns_packed(d) || turns_planar(d);
}

FramePtr turn_frame(const AVFrame& in, int quarter_turns) {
  const auto format = static_cast<AVPixelFormat>(in.format);
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  const bool packed = turns_packed(d);
  if (!packed && !turns_planar(d))
    throw Error(std::string("cannot turn frames in ") + (d ? d->name : "an unknown format"));
  // Brings any count into 0 to 3, negative ones too: -1 becomes 3 and 5 becomes 1. A count of 0
  // gives an upright copy.
  const int turns = ((quarter_turns % 4) + 4) % 4;
  const bool sideways = turns % 2 == 1;
  FramePtr out = make_frame(sideways ? in.height : in.width, sideways ? in.width : in.height, format);
  check_av(av_frame_copy_props(out.get(), &in), "cannot copy frame properties");
  // Pixels that are not square turn with the picture, 4:3 becoming 3:4. A numerator of 0 means the
  // ratio is unknown, and it is left alone.
  if (sideways && in.sample_aspect_ratio.num > 0)
    out->sample_aspect_ratio = AVRational{in.sample_aspect_ratio.den, in.sample_aspect_ratio.num};
  const int planes = packed ? 1 : av_pix_fmt_count_planes(format);
  for (int p = 0; p < planes; ++p) {
    const bool chroma = !packed && (p == 1 || p == 2);
    // One shift does for width and height, because turns_planar accepts only formats where both
    // are equal.
    const int shift = chroma ? d->log2_chroma_w : 0;
    const int w = AV_CEIL_RSHIFT(in.width, shift), h = AV_CEIL_RSHIFT(in.height, shift);
    const int bytes = packed ? av_get_bits_per_pixel(d) / 8 : d->comp[0].step;
    const std::uint8_t* src = in.data[p];
    std::uint8_t* dst = out->data[p];
    const std::ptrdiff_t sl = in.linesize[p], dl = out->linesize[p];
    // Output (x, y) of an output w' x h' plane from input (sx, sy).
    const int ow = sideways ? h : w, oh = sideways ? w : h;
    // Walks the output and looks up each pixel's source, so every output pixel is written exactly
    // once.
    for (int y = 0; y < oh; ++y) {
      std::uint8_t* row = dst + y * dl;
      for (int x = 0; x < ow; ++x) {
        int sx = x, sy = y;
        // For a 4x3 plane turned clockwise, output (0, 0) reads input (0, 2): the bottom left
        // corner becomes the top left. Counter-clockwise it reads (3, 0), the top right corner.
        if (turns == 1) sx = y, sy = h - 1 - x;               // clockwise
        else if (turns == 2) sx = w - 1 - x, sy = h - 1 - y;  // upside down
        else if (turns == 3) sx = w - 1 - y, sy = x;           // counter-clockwise
        std::memcpy(row + x * bytes, src + sy * sl + sx * bytes, bytes);
      }
    }
  }
  return out;
}

}  // namespace bandfx::host
