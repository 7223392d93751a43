// SPDX-License-Identifier: MIT
#include "gst/formats.h"

#include <algorithm>

#include "frame/pixel_format.h"
#include "interface/bandfx.h"
#include "interface/catalogue.h"

namespace bandfx::gst {

namespace {

// GStreamer's RGBx/BGRx (and xRGB/xBGR) carry a filler byte where RGBA/BGRA
// (ARGB/ABGR) carry alpha: the library's RGB0/BGR0 (0RGB/0BGR). The planar
// ones are Y, U, V, then the full-size alpha plane; YUY2 is FFmpeg's YUYV422.
// The 8-bit A422 and A444 came with GStreamer 1.24.
constexpr FormatPair kPairs[] = {
    {GST_VIDEO_FORMAT_I420, kYUV420P},  {GST_VIDEO_FORMAT_A420, kYUVA420P},
    {GST_VIDEO_FORMAT_Y42B, kYUV422P},
#if GST_CHECK_VERSION(1, 24, 0)
    {GST_VIDEO_FORMAT_A422, kYUVA422P},
#endif
    {GST_VIDEO_FORMAT_Y444, kYUV444P},
#if GST_CHECK_VERSION(1, 24, 0)
    {GST_VIDEO_FORMAT_A444, kYUVA444P},
#endif
    {GST_VIDEO_FORMAT_GRAY8, kGRAY8},   {GST_VIDEO_FORMAT_NV12, kNV12},
    {GST_VIDEO_FORMAT_NV21, kNV21},     {GST_VIDEO_FORMAT_YUY2, kYUYV422},
    {GST_VIDEO_FORMAT_UYVY, kUYVY422},  {GST_VIDEO_FORMAT_RGB, kRGB24},
    {GST_VIDEO_FORMAT_BGR, kBGR24},     {GST_VIDEO_FORMAT_RGBA, kRGBA},
    {GST_VIDEO_FORMAT_BGRA, kBGRA},     {GST_VIDEO_FORMAT_RGBx, kRGB0},
    {GST_VIDEO_FORMAT_BGRx, kBGR0},     {GST_VIDEO_FORMAT_ARGB, kARGB},
    {GST_VIDEO_FORMAT_ABGR, kABGR},     {GST_VIDEO_FORMAT_xRGB, k0RGB},
    {GST_VIDEO_FORMAT_xBGR, k0BGR},
    // Little-endian words, plane for plane the library's layouts: P010 keeps
    // its ten bits at the word's top as p010le does, and GBR's planes are G,
    // B, R as gbrp's. GStreamer 1.22 has no word layout of 16-bit 4:2:0 or
    // 4:2:2, of 12- or 16-bit YUV with alpha, of 16-bit GBR, of RGB48 or of
    // 10-bit grey in separate words.
    {GST_VIDEO_FORMAT_I420_10LE, kYUV420P10},
    {GST_VIDEO_FORMAT_I420_12LE, kYUV420P12},
    {GST_VIDEO_FORMAT_A420_10LE, kYUVA420P10},
    {GST_VIDEO_FORMAT_I422_10LE, kYUV422P10},
    {GST_VIDEO_FORMAT_I422_12LE, kYUV422P12},
    {GST_VIDEO_FORMAT_A422_10LE, kYUVA422P10},
    {GST_VIDEO_FORMAT_Y444_10LE, kYUV444P10},
    {GST_VIDEO_FORMAT_Y444_12LE, kYUV444P12},
    {GST_VIDEO_FORMAT_Y444_16LE, kYUV444P16},
    {GST_VIDEO_FORMAT_A444_10LE, kYUVA444P10},
    {GST_VIDEO_FORMAT_GRAY16_LE, kGRAY16},
    {GST_VIDEO_FORMAT_P010_10LE, kP010},
    {GST_VIDEO_FORMAT_P016_LE, kP016},
    {GST_VIDEO_FORMAT_GBR_10LE, kGBRP10},
    {GST_VIDEO_FORMAT_GBR_12LE, kGBRP12},
    {GST_VIDEO_FORMAT_RGBA64_LE, kRGBA64},
    {GST_VIDEO_FORMAT_BGRA64_LE, kBGRA64},
};

// Stands for "any other offer" in a rule's question.
constexpr int kNoLibraryCode = -1;

}  // namespace

// The span views a constant table with static storage, so it stays valid for the whole run.
std::span<const FormatPair> format_pairs() { return kPairs; }

int library_code(GstVideoFormat video) {
  for (const FormatPair& p : kPairs) {
    if (p.video == video) return p.code;
  }
  // answered_format passes this value on to negotiate as the offer, so it must not equal a code in
  // the table.
  return kNoLibraryCode;
}

GstVideoFormat video_format(int code) {
  for (const FormatPair& p : kPairs) {
    if (p.code == code) return p.video;
  }
  return GST_VIDEO_FORMAT_UNKNOWN;
}

bool takes(const EffectDescriptor& effect, GstVideoFormat video) {
  const int code = library_code(video);
  return code != kNoLibraryCode && bandfx_effect_takes(effect.name, code) == 1;
}

std::vector<GstVideoFormat> effect_formats(const EffectDescriptor& effect) {
  std::vector<GstVideoFormat> formats;
  for (const FormatPair& p : kPairs) {
    if (takes(effect, p.video)) formats.push_back(p.video);
  }
  return formats;
}

namespace {

// For an offer of samples deeper than bytes that the library has no layout
// for (big-endian words, P012, Y210, r210, ...): the format of words the
// effect takes that holds it without loss (the same kind of colour and
// alpha, chroma no more subsampled, at least its depth), the shallowest and
// then the least upsampled such; GST_VIDEO_FORMAT_UNKNOWN for none.
GstVideoFormat deep_answer(const EffectDescriptor& effect, GstVideoFormat video) {
  const GstVideoFormatInfo* offer = gst_video_format_get_info(video);
  if (offer == nullptr || GST_VIDEO_FORMAT_INFO_DEPTH(offer, 0) <= 8) return GST_VIDEO_FORMAT_UNKNOWN;
  const auto kind = [](const GstVideoFormatInfo* info) {
    return GST_VIDEO_FORMAT_INFO_FLAGS(info) & (GST_VIDEO_FORMAT_FLAG_YUV | GST_VIDEO_FORMAT_FLAG_RGB |
                                                 GST_VIDEO_FORMAT_FLAG_GRAY | GST_VIDEO_FORMAT_FLAG_ALPHA);
  };
  const int depth = static_cast<int>(GST_VIDEO_FORMAT_INFO_DEPTH(offer, 0));
  const int shift_x = static_cast<int>(GST_VIDEO_FORMAT_INFO_W_SUB(offer, 1));
  const int shift_y = static_cast<int>(GST_VIDEO_FORMAT_INFO_H_SUB(offer, 1));
  GstVideoFormat best = GST_VIDEO_FORMAT_UNKNOWN;
  int best_depth = 0, best_upsampling = 0;
  for (const FormatPair& p : kPairs) {
    const Layout& l = layout_of(p.code);
    if (!l.deep() || !takes(effect, p.video) || kind(gst_video_format_get_info(p.video)) != kind(offer)) continue;
    if (l.depth < depth || l.shift_x > shift_x || l.shift_y > shift_y) continue;
    const int upsampling = shift_x - l.shift_x + shift_y - l.shift_y;
    if (best == GST_VIDEO_FORMAT_UNKNOWN || l.depth < best_depth ||
        (l.depth == best_depth && upsampling < best_upsampling)) {
      best = p.video;
      best_depth = l.depth;
      best_upsampling = upsampling;
    }
  }
  return best;
}

}  // namespace

GstVideoFormat answered_format(const EffectDescriptor& effect, GstVideoFormat video) {
  if (takes(effect, video)) return video;
  const GstVideoFormat deep = deep_answer(effect, video);
  if (deep != GST_VIDEO_FORMAT_UNKNOWN) return deep;
  return video_format(negotiate(effect.negotiation, library_code(video)));
}

GstCaps* caps_with_formats(const std::vector<GstVideoFormat>& formats) {
  GValue list = G_VALUE_INIT;
  g_value_init(&list, GST_TYPE_LIST);
  for (GstVideoFormat f : formats) {
    GValue name = G_VALUE_INIT;
    g_value_init(&name, G_TYPE_STRING);
    g_value_set_static_string(&name, gst_video_format_to_string(f));
    // The list takes over the contents of name, so name must not be unset here.
    gst_value_list_append_and_take_value(&list, &name);
  }
  GstCaps* caps = gst_caps_new_empty_simple("video/x-raw");
  // The structure takes over list in the same way; the caller owns the returned caps and must
  // unref them.
  gst_structure_take_value(gst_caps_get_structure(caps, 0), "format", &list);
  return caps;
}

GstCaps* template_caps() {
  std::vector<GstVideoFormat> all;
  for (const FormatPair& p : kPairs) {
    const auto taken = [&](const EffectDescriptor* e) { return takes(*e, p.video); };
    if (std::any_of(catalogue().begin(), catalogue().end(), taken)) all.push_back(p.video);
  }
  GstCaps* caps = caps_with_formats(all);
  gst_caps_set_simple(caps, "width", GST_TYPE_INT_RANGE, 1, G_MAXINT, "height", GST_TYPE_INT_RANGE, 1, G_MAXINT,
                      "framerate", GST_TYPE_FRACTION_RANGE, 0, 1, G_MAXINT, 1, nullptr);
  return caps;
}

}  // namespace bandfx::gst
