// SPDX-License-Identifier: MIT
// The library's pixel formats under GStreamer's names, and the caps an effect
// is offered in.
#pragma once

#include <span>
#include <vector>

#include <gst/video/video.h>

#include "effects/descriptor.h"

namespace bandfx::gst {

struct FormatPair {
  GstVideoFormat video;  // GStreamer's name
  int code;              // the library's code (frame/pixel_format.h)
};

// The eight formats the library works in, one to one.
std::span<const FormatPair> format_pairs();

// The library's code for a GStreamer format; -1 for one it has none for.
int library_code(GstVideoFormat video);

// GStreamer's format for a library code; GST_VIDEO_FORMAT_UNKNOWN for none.
GstVideoFormat video_format(int code);

// The formats an effect with `rule` works in: the rule's answer to each of the
// eight formats, each once, in the order of format_pairs().
std::vector<GstVideoFormat> effect_formats(Negotiation rule);

// The format an effect with `rule` works in when offered `video`, which may be
// a format outside the eight (the rule then answers as for any other offer).
GstVideoFormat answered_format(Negotiation rule, GstVideoFormat video);

// "video/x-raw" in system memory with the given formats and no other field,
// so that intersecting with it keeps every other field of the other side.
GstCaps* caps_with_formats(const std::vector<GstVideoFormat>& formats);

// The pad templates: the eight formats, any size and frame rate.
GstCaps* template_caps();

}  // namespace bandfx::gst
