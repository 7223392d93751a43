// SPDX-License-Identifier: MIT
#include "tests/gst/gst_kit.h"

#include <dirent.h>

#include <cstring>
#include <vector>

#include <gst/check/gstharness.h>

#include "frame/pixel_format.h"
#include "gst/formats.h"
#include "hostkit/whole_frame.h"
#include "interface/bandfx.h"
#include "interface/entry_points.h"
#include "interface/image.h"

namespace bandfx::gst_test {


// Carries test pictures into an element under test and back, and computes the reference result to
// compare them with. A frame is packed into one buffer whose video meta records where its planes
// lie, pushed through a harness, and unpacked according to the caps negotiated downstream. The
// reference side renders the same source directly with the library, deriving the grain seed from
// the stream seed and position. The remaining helpers read formats from caps, count threads and
// find the element inside a harness.
GstBuffer* buffer_from(const test::TestFrame& frame, GstVideoFormat format) {
  gsize offsets[GST_VIDEO_MAX_PLANES] = {};
  gint strides[GST_VIDEO_MAX_PLANES] = {};
  gsize size = 0;
  // Planes are packed back to back, padding included. Line sizes 24, 12, 12 with 16, 8, 8 rows
  // give offsets 0, 384, 480 and a size of 576.
  for (int p = 0; p < frame.planes(); ++p) {
    offsets[p] = size;
    strides[p] = frame.linesize(p);
    size += static_cast<gsize>(frame.linesize(p)) * frame.plane_rows(p);
  }
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  for (int p = 0; p < frame.planes(); ++p) {
    for (int y = 0; y < frame.plane_rows(p); ++y) {
      std::memcpy(map.data + offsets[p] + static_cast<gsize>(strides[p]) * y, frame.row(p, y), frame.linesize(p));
    }
  }
  gst_buffer_unmap(buffer, &map);
  // The padded strides can differ from those the caps imply, so the meta must carry them; without
  // it a reader would look for rows in the wrong places.
  gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, format, frame.width(), frame.height(),
                                 frame.planes(), offsets, strides);
  return buffer;
}

// Mapping through GstVideoFrame honours a video meta on the buffer, so padded and default layouts
// both read correctly. Only picture bytes are copied, because the two sides may have different
// strides. If mapping fails, the test is marked failed and the unfilled frame is returned.
test::TestFrame frame_from(GstBuffer* buffer, GstCaps* caps, int code) {
  GstVideoInfo info;
  EXPECT_TRUE(gst_video_info_from_caps(&info, caps));
  test::TestFrame out(code, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
    ADD_FAILURE() << "cannot map the buffer as " << gst_caps_to_string(caps);
    return out;
  }
  EXPECT_EQ(static_cast<int>(GST_VIDEO_FRAME_N_PLANES(&frame)), out.planes());
  for (int p = 0; p < out.planes(); ++p) {
    const auto* base = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p);
    for (int y = 0; y < out.plane_rows(p); ++y) std::memcpy(out.row(p, y), base + stride * y, out.picture_bytes(p));
  }
  gst_video_frame_unmap(&frame);
  return out;
}

test::TestFrame random_frame(int code, int width, int height, std::array<int, 4> padding, std::uint32_t seed) {
  const Layout& layout = layout_of(code);
  // Odd paddings are rounded up so that rows keep to whole 16-bit words: 3 becomes 4, while 2
  // stays 2.
  if (layout.deep())
    for (int& extra : padding) extra += extra & 1;
  test::TestFrame frame(code, width, height, padding);
  frame.fill_random(seed);
  if (!layout.deep()) return frame;
  const auto top = static_cast<std::uint16_t>(layout.max_value());
  for (int p = 0; p < frame.planes(); ++p) {
    for (int y = 0; y < frame.plane_rows(p); ++y) {
      std::uint8_t* row = frame.row(p, y);
      for (int i = 0; i < frame.picture_bytes(p) / 2; ++i) {
        std::uint16_t w;
        std::memcpy(&w, row + 2 * i, 2);
        // With a maximum of 1023 and a shift of 6, a random 0xFFFF becomes 0x03FF, then 0xFFC0.
        // Words in the padding keep their raw random bits.
        w = static_cast<std::uint16_t>((w & top) << layout.value_shift);
        std::memcpy(row + 2 * i, &w, 2);
      }
    }
  }
  return frame;
}

GstCaps* video_caps(GstVideoFormat format, int width, int height) {
  return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, gst_video_format_to_string(format), "width",
                             G_TYPE_INT, width, "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, 25, 1,
                             nullptr);
}

test::TestFrame library_result(const EffectDescriptor& effect, const test::TestFrame& src, int strength,
                               const std::vector<Override>& fields, std::uint64_t seed,
                               gst::StreamPosition where, const test::TestFrame* onto) {
  test::TestFrame dst(src.format(), src.width(), src.height());
  dst.fill(0);
  if (onto != nullptr) dst = *onto;
  test::ParamBlock block(effect.name, strength);
  std::vector<unsigned char> edited;
  void* used = block.get();
  if (!fields.empty()) {
    // Overrides go into a copy, which must live until the render call since `used` points into it.
    edited.assign(static_cast<unsigned char*>(block.get()), static_cast<unsigned char*>(block.get()) + block.size());
    for (const Override& o : fields) write_field(*o.field, edited.data(), o.value);
    used = edited.data();
  }
  if (!is_interface_code(src.format())) {
    // Our own layouts: the library's C API, one whole-frame band.
    const bandfx_image d = image_of(*dst.get()), s = image_of(*src.get());
    bandfx_render_options options{};
    // A seed of zero means unseeded; otherwise the buffer's own seed comes from the stream seed
    // and `where`.
    options.seeded = seed != 0;
    options.seed = seed != 0 ? gst::buffer_seed(seed, where) : 0;
    EXPECT_EQ(bandfx_render_band(effect.name, used, &d, &s, 0, src.height(), &options), BANDFX_OK);
  } else if (seed != 0) {
    RenderOptions options;
    options.seeded = true;
    options.seed = gst::buffer_seed(seed, where);
    render_band(effect, dst.get(), src.get(), used, 0, src.height(), options);
  } else {
    test::run_effect(effect.name, dst, src, used, 0, src.height());
  }
  return dst;
}

GstVideoFormat format_of_caps(GstCaps* caps) {
  GstVideoInfo info;
  if (caps == nullptr || !gst_video_info_from_caps(&info, caps)) return GST_VIDEO_FORMAT_UNKNOWN;
  return GST_VIDEO_INFO_FORMAT(&info);
}

std::set<GstVideoFormat> listed_formats(GstCaps* caps) {
  std::set<GstVideoFormat> formats;
  const GValue* list = gst_structure_get_value(gst_caps_get_structure(caps, 0), "format");
  // A missing "format" field gives an empty set; a present one must be a GStreamer list of
  // strings.
  for (guint i = 0; list != nullptr && i < gst_value_list_get_size(list); ++i)
    formats.insert(gst_video_format_from_string(g_value_get_string(gst_value_list_get_value(list, i))));
  return formats;
}

// The push takes ownership of the input buffer, so only the pulled buffer and the caps are
// released here. With no output, or a negotiated format without a library code, a 1x1 frame comes
// back instead.
test::TestFrame push_and_pull(GstHarness* h, const test::TestFrame& frame, GstVideoFormat format, GstClockTime pts) {
  GstBuffer* in = buffer_from(frame, format);
  GST_BUFFER_PTS(in) = pts;
  GST_BUFFER_DURATION(in) = GST_SECOND / 25;
  EXPECT_EQ(gst_harness_push(h, in), GST_FLOW_OK);
  GstBuffer* out = gst_harness_pull(h);
  // What the element negotiated downstream.
  GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
  const int code = gst::library_code(format_of_caps(caps));
  test::TestFrame result = out && code >= 0 ? frame_from(out, caps, code) : test::TestFrame(kYUV420P, 1, 1);
  if (caps) gst_caps_unref(caps);
  if (out) gst_buffer_unref(out);
  return result;
}

// Each thread has an entry in /proc/self/task, the caller included; names starting with a dot are
// skipped. Returns 0 if the directory cannot be opened.
int thread_count() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) n += entry->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

int thread_count_down_to(int most) {
  int n = thread_count();
  // At most 200 sleeps of 10 ms; a count already low enough returns without sleeping.
  for (int waited = 0; n > most && waited < 2000; waited += 10) {
    g_usleep(10 * 1000);
    n = thread_count();
  }
  return n;
}

// Both paths return a new reference that the caller must release. In a bin the element is found by
// the name "fx", and the result is null if no child has it.
GstElement* element_of(GstHarness* h) {
  if (!GST_IS_BIN(h->element)) return GST_ELEMENT(gst_object_ref(h->element));
  return gst_bin_get_by_name(GST_BIN(h->element), "fx");
}

}  // namespace bandfx::gst_test
