// SPDX-License-Identifier: MIT
// Shared by the element's tests: frames between the library's test records and
// GStreamer buffers, and the library's own result for a frame.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include "effects/descriptor.h"
#include "gst/grain_seed.h"
#include "interface/catalogue.h"
#include "tests/support/frame_kit.h"

namespace bandfx::gst_test {

// Catalogue entry i.
inline const EffectDescriptor& effect_at(int i) { return *catalogue()[i]; }

// A buffer holding `frame`'s planes with its line sizes (padding included),
// described by a GstVideoMeta, as an upstream element with padded planes gives.
GstBuffer* buffer_from(const test::TestFrame& frame, GstVideoFormat format);

// The picture of `buffer` (negotiated as `caps`) in a test record of the
// library format `code`, with line sizes of its own.
test::TestFrame frame_from(GstBuffer* buffer, GstCaps* caps, int code);

// A frame of `code` with random samples and line sizes of the picture plus
// `padding` (made even for layouts of words): every byte random, or every
// word a random value within the layout's depth, at its place in the word.
test::TestFrame random_frame(int code, int width, int height, std::array<int, 4> padding, std::uint32_t seed);

// Caps for a format and size, at 25 frames a second.
GstCaps* video_caps(GstVideoFormat format, int width, int height);

// What the library gives for `src` under the block of `strength` with
// `fields` overrides written into it: one exported call over the whole frame,
// or, for "Ground Glass" under the element's nonzero `seed`, one whole-frame
// band call with the seed the element gives the buffer at `where`. Layouts
// outside the exported eight go through the library's C API, one whole-frame
// band. With `onto` the result is written over a copy of it (the bytes the
// library leaves, such as the second luma byte of an odd width's last YUYV
// pair, keep its values); otherwise over zeros.
struct Override {
  const EffectField* field;
  double value;
};
test::TestFrame library_result(const EffectDescriptor& effect, const test::TestFrame& src, int strength,
                               const std::vector<Override>& fields = {}, std::uint64_t seed = 0,
                               gst::StreamPosition where = {gst::StreamPosition::kFrame, 0},
                               const test::TestFrame* onto = nullptr);

// The format caps describe; GST_VIDEO_FORMAT_UNKNOWN for null or other caps.
GstVideoFormat format_of_caps(GstCaps* caps);

// The formats listed in the first structure of `caps`.
std::set<GstVideoFormat> listed_formats(GstCaps* caps);

// Pushes one frame (with that PTS, 1/25 s long) and returns the harness's
// output as the library's record, in the format negotiated downstream.
test::TestFrame push_and_pull(GstHarness* h, const test::TestFrame& frame, GstVideoFormat format,
                              GstClockTime pts = 0);

// The threads this process runs now.
int thread_count();

// The thread count once it is at most `most`, or what it is after two
// seconds: a joined thread leaves /proc/self/task a moment after its join.
int thread_count_down_to(int most);

// The element inside a harness (which may hold more elements).
GstElement* element_of(GstHarness* h);

}  // namespace bandfx::gst_test
