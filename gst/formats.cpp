// SPDX-License-Identifier: MIT
#include "gst/formats.h"

#include <algorithm>
#include <array>

#include "frame/pixel_format.h"

namespace bandfx::gst {

namespace {

// GStreamer's RGBx/BGRx carry a filler byte where RGBA/BGRA carry alpha: the
// library's RGB0/BGR0. A420 is Y, U, V, then the full-size alpha plane.
constexpr std::array<FormatPair, 8> kPairs{{
    {GST_VIDEO_FORMAT_I420, kYUV420P},
    {GST_VIDEO_FORMAT_A420, kYUVA420P},
    {GST_VIDEO_FORMAT_RGB, kRGB24},
    {GST_VIDEO_FORMAT_BGR, kBGR24},
    {GST_VIDEO_FORMAT_RGBA, kRGBA},
    {GST_VIDEO_FORMAT_BGRA, kBGRA},
    {GST_VIDEO_FORMAT_RGBx, kRGB0},
    {GST_VIDEO_FORMAT_BGRx, kBGR0},
}};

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

std::vector<GstVideoFormat> effect_formats(Negotiation rule) {
  std::vector<GstVideoFormat> formats;
  for (const FormatPair& p : kPairs) {
    // Testing each table entry as a possible answer, rather than collecting the answers, keeps
    // table order and avoids duplicates: if all eight offers were answered with kRGBA, the result
    // would be RGBA once.
    const bool answered =
        std::any_of(kPairs.begin(), kPairs.end(), [&](const FormatPair& offer) { return negotiate(rule, offer.code) == p.code; });
    if (answered) formats.push_back(p.video);
  }
  return formats;
}

GstVideoFormat answered_format(Negotiation rule, GstVideoFormat video) {
  // An offer outside the table reaches the rule as -1; an answer outside it comes back as
  // GST_VIDEO_FORMAT_UNKNOWN.
  return video_format(negotiate(rule, library_code(video)));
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
  for (const FormatPair& p : kPairs) all.push_back(p.video);
  GstCaps* caps = caps_with_formats(all);
  // Setting fields needs writable caps, which these are while this function holds the sole
  // reference. The frame rate range starts at 0/1, which GStreamer uses for a variable rate.
  gst_caps_set_simple(caps, "width", GST_TYPE_INT_RANGE, 1, G_MAXINT, "height", GST_TYPE_INT_RANGE, 1, G_MAXINT,
                      "framerate", GST_TYPE_FRACTION_RANGE, 0, 1, G_MAXINT, 1, nullptr);
  return caps;
}

}  // namespace bandfx::gst
