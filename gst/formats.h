// SPDX-License-Identifier: MIT
// The library's layouts under GStreamer's names, and the caps an effect is
// offered in.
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

// Every layout of the library that GStreamer has a format for, one to one.
std::span<const FormatPair> format_pairs();

// The library's code for a GStreamer format; -1 for one it has none for.
int library_code(GstVideoFormat video);

// GStreamer's format for a library code; GST_VIDEO_FORMAT_UNKNOWN for none.
GstVideoFormat video_format(int code);

// Whether `effect` renders frames of `video` as they are.
bool takes(const EffectDescriptor& effect, GstVideoFormat video);

// The formats `effect` takes, in the order of format_pairs().
std::vector<GstVideoFormat> effect_formats(const EffectDescriptor& effect);

// The format `effect` works in when offered `video`: the offer itself when the
// effect takes it; for deeper samples than bytes, a format of words it takes
// that holds them without loss, where there is one; else the one the
// effect's negotiation rule names for it.
GstVideoFormat answered_format(const EffectDescriptor& effect, GstVideoFormat video);

// "video/x-raw" in system memory with the given formats and no other field,
// so that intersecting with it keeps every other field of the other side.
GstCaps* caps_with_formats(const std::vector<GstVideoFormat>& formats);

// The pad templates: every format some effect takes, any size and frame rate.
GstCaps* template_caps();

}  // namespace bandfx::gst
