// SPDX-License-Identifier: MIT
// The `bandfx` element in GStreamer's own test harness, against the library
// called directly on the same frames.
#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gst/base/gstbasetransform.h>
#include <gst/check/gstharness.h>
#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include "frame/pixel_format.h"
#include "frame/repack.h"
#include "gst/formats.h"
#include "gst/grain_seed.h"
#include "gst/properties.h"
#include "hostkit/band_pool.h"
#include "hostkit/render_frame.h"
#include "hostkit/settings.h"
#include "interface/bandfx.h"
#include "interface/catalogue.h"
#include "tests/gst/gst_kit.h"
#include "tests/support/light_run.h"

namespace bandfx::gst_test {
namespace {

using test::TestFrame;
using test::pictures_equal;
namespace hk = hostkit;

std::string nick(int effect) { return gst::gst_name(effect_at(effect).name); }

// An odd size that render_frame cuts into three bands.
constexpr int kWidth = 521, kHeight = 479;
// Line sizes past the picture, different for every plane.
constexpr std::array<int, 4> kPadding = {13, 6, 5, 9};
constexpr int kStrength = 7000;
constexpr std::uint64_t kSeed = 0x5eedf00d;

GstVideoFormat video_of(int code) { return gst::video_format(code); }

// Whether the library renders frames of a GStreamer format with `e`.
bool library_takes(const EffectDescriptor& e, GstVideoFormat video) {
  const int code = gst::library_code(video);
  return code >= 0 && bandfx_effect_takes(e.name, code) == 1;
}

// Offers without a library code, and for those of words the format of
// words that holds them without loss (UNKNOWN: none, the rule answers).
struct OtherOffer {
  GstVideoFormat offered, words;
};
constexpr OtherOffer kOtherOffers[] = {
    {GST_VIDEO_FORMAT_NV16, GST_VIDEO_FORMAT_UNKNOWN},
    {GST_VIDEO_FORMAT_I420_10BE, GST_VIDEO_FORMAT_I420_10LE},  // big-endian words
    {GST_VIDEO_FORMAT_P012_LE, GST_VIDEO_FORMAT_I420_12LE},
    {GST_VIDEO_FORMAT_Y210, GST_VIDEO_FORMAT_I422_10LE},
    {GST_VIDEO_FORMAT_Y410, GST_VIDEO_FORMAT_Y444_10LE},  // GStreamer 1.22 describes it without alpha
    {GST_VIDEO_FORMAT_ARGB64_LE, GST_VIDEO_FORMAT_RGBA64_LE},
    {GST_VIDEO_FORMAT_r210, GST_VIDEO_FORMAT_GBR_10LE},
    {GST_VIDEO_FORMAT_GRAY10_LE32, GST_VIDEO_FORMAT_GRAY16_LE},
    {GST_VIDEO_FORMAT_AYUV64, GST_VIDEO_FORMAT_UNKNOWN},  // no 16-bit 4:4:4 YUV with alpha in 1.22
};

// The format an effect works in for an offered GStreamer format: the offer
// when the library takes it, else the words that hold it, else the one the
// library's negotiation names (formats without a library code: any other
// offer).
GstVideoFormat expected_format(const EffectDescriptor& e, GstVideoFormat offered) {
  if (library_takes(e, offered)) return offered;
  for (const OtherOffer& o : kOtherOffers)
    if (o.offered == offered && o.words != GST_VIDEO_FORMAT_UNKNOWN) return o.words;
  return video_of(negotiate(e.negotiation, gst::library_code(offered)));
}

GstVideoFormat sink_format(GstElement* element) {
  GstPad* pad = gst_element_get_static_pad(element, "sink");
  GstCaps* caps = gst_pad_get_current_caps(pad);
  const GstVideoFormat f = format_of_caps(caps);
  if (caps) gst_caps_unref(caps);
  gst_object_unref(pad);
  return f;
}

// `frame` as GStreamer's videoconvert turns it into `to` (its own line sizes).
TestFrame converted(const TestFrame& frame, GstVideoFormat from, GstVideoFormat to) {
  GstHarness* h = gst_harness_new("videoconvert");
  gst_harness_set_caps(h, video_caps(from, frame.width(), frame.height()),
                       video_caps(to, frame.width(), frame.height()));
  TestFrame out = push_and_pull(h, frame, from);
  gst_harness_teardown(h);
  return out;
}

// The element alone, or behind a converter whose input is `offered`. The
// capsfilter answers caps queries with the input's caps, as a real source does
// (the harness's own pad answers ANY), so the converter lists them first.
GstHarness* harness_for(const std::string& settings, GstCaps* offered = nullptr) {
  std::string line = "bandfx name=fx " + settings;
  if (offered != nullptr) {
    gchar* text = gst_caps_to_string(offered);
    line = "capsfilter caps=\"" + std::string(text) + "\" ! videoconvert name=conv ! " + line;
    g_free(text);
  }
  GstHarness* h = gst_harness_new_parse(line.c_str());
  if (offered != nullptr) gst_harness_set_src_caps(h, offered);
  return h;
}

struct ElementRef {
  explicit ElementRef(GstHarness* h) : element(element_of(h)) {}
  ~ElementRef() { gst_object_unref(element); }
  GstElement* element;
};

// The library's bytes: one exported call over the whole frame; for an effect
// whose exported calls differ from call to call (random grain), one
// whole-frame band call with the seed the element gives a first buffer (PTS 0).
// Written over a copy of `onto` (the element's output) when given: the bytes
// the library leaves are then the element's.
TestFrame reference(const EffectDescriptor& e, const TestFrame& source, int strength,
                    const std::vector<Override>& fields = {}, const TestFrame* onto = nullptr) {
  const gst::StreamPosition first{gst::StreamPosition::kFrame, 0};
  TestFrame once = library_result(e, source, strength, fields, 0, first, onto);
  if (pictures_equal(once, library_result(e, source, strength, fields, 0, first, onto))) return once;
  return library_result(e, source, strength, fields, kSeed, first, onto);
}

// The library's component numbers in GStreamer's order (Y or R 0, U or G 1,
// V or B 2, alpha 3) for the samples of a packed layout, from its FFmpeg name
// ("bgr0": B, G, R, filler; "rgba64le": R, G, B, A); -1 for a filler.
std::vector<int> packed_components(const Layout& layout) {
  std::vector<int> order;
  const auto samples = static_cast<std::size_t>(layout.packed_bytes / layout.sample_bytes);
  for (const char* c = layout.name; *c != '\0' && order.size() < samples; ++c) {
    switch (*c) {
      case 'r': order.push_back(0); break;
      case 'g': order.push_back(1); break;
      case 'b': order.push_back(2); break;
      case 'a': order.push_back(3); break;
      case '0': order.push_back(-1); break;
      default: break;
    }
  }
  return order;
}

// A sample value unique to component c at sample (x, y) of its plane, at the
// top of `depth` bits.
int sample_value(int c, int x, int y, int depth) { return (40 * c + 5 * y + x + 1) << (depth - 8); }

// Sample k of sample place x in row y of plane p: a byte, or a little-endian word.
void put_sample(TestFrame& f, int p, int x, int y, int k, int sample_bytes, int value) {
  std::uint8_t* at = f.row(p, y) + x * f.bytes_per_sample(p) + k * sample_bytes;
  at[0] = static_cast<std::uint8_t>(value);
  if (sample_bytes == 2) at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Whether GStreamer's description of `video` lays out samples as the
// library's layout `code` does: the same kind of colour, alpha, planes,
// depth, byte order, place of the value in its word and subsampling, and a
// frame whose every sample names its component and place, laid out by the
// library (its own repacking for the repacked layouts), reads back where
// GStreamer's description finds each component.
::testing::AssertionResult same_layout(GstVideoFormat video, int code) {
  const auto differs = [](const std::string& what) { return ::testing::AssertionFailure() << what; };
  const GstVideoFormatInfo* info = gst_video_format_get_info(video);
  const Layout& layout = layout_of(code);
  const Layout& work = layout_of(layout.work);
  if (GST_VIDEO_FORMAT_INFO_IS_COMPLEX(info) || GST_VIDEO_FORMAT_INFO_IS_TILED(info) ||
      GST_VIDEO_FORMAT_INFO_HAS_PALETTE(info))
    return differs("packed as none of the library's layouts");
  const bool planar = layout.family == Family::kPlanar;
  if (GST_VIDEO_FORMAT_INFO_IS_YUV(info) != (planar && layout.chroma) ||
      GST_VIDEO_FORMAT_INFO_IS_GRAY(info) != (planar && !layout.chroma) ||
      GST_VIDEO_FORMAT_INFO_IS_RGB(info) != !planar)
    return differs("colour kind");
  if (GST_VIDEO_FORMAT_INFO_HAS_ALPHA(info) != layout.alpha) return differs("alpha");
  if (layout.deep() && !GST_VIDEO_FORMAT_INFO_IS_LE(info)) return differs("byte order");
  if (GST_VIDEO_FORMAT_INFO_PSTRIDE(info, 0) != packed_bytes(code)) return differs("pixel stride");
  const int components = (planar && !layout.chroma ? 1 : 3) + (layout.alpha ? 1 : 0);
  if (static_cast<int>(GST_VIDEO_FORMAT_INFO_N_COMPONENTS(info)) != components) return differs("components");
  if (static_cast<int>(GST_VIDEO_FORMAT_INFO_N_PLANES(info)) != plane_count(code)) return differs("planes");
  for (int c = 0; c < components; ++c) {
    const bool subsampled = planar && (c == 1 || c == 2);
    if (static_cast<int>(GST_VIDEO_FORMAT_INFO_DEPTH(info, c)) != layout.depth ||
        static_cast<int>(GST_VIDEO_FORMAT_INFO_SHIFT(info, c)) != layout.value_shift)
      return differs("depth of component " + std::to_string(c));
    if (static_cast<int>(GST_VIDEO_FORMAT_INFO_W_SUB(info, c)) != (subsampled ? layout.shift_x : 0) ||
        static_cast<int>(GST_VIDEO_FORMAT_INFO_H_SUB(info, c)) != (subsampled ? layout.shift_y : 0))
      return differs("subsampling of component " + std::to_string(c));
  }

  constexpr int kW = 4, kH = 4;
  constexpr std::array<int, 4> kEvenPadding = {14, 6, 4, 10};  // words start on even bytes
  const int b = work.sample_bytes;
  TestFrame frame(work.code, kW, kH, kEvenPadding);
  frame.fill(0xEE);
  if (planar) {
    // Planes Y, U, V, then alpha; grey: Y alone.
    for (int p = 0; p < frame.planes(); ++p) {
      const int c = p == work.alpha_plane() ? 3 : p;
      for (int y = 0; y < frame.plane_rows(p); ++y)
        for (int x = 0; x < frame.plane_samples(p); ++x) put_sample(frame, p, x, y, 0, b, sample_value(c, x, y, work.depth));
    }
  } else {
    const std::vector<int> order = packed_components(work);
    if (static_cast<int>(order.size()) * b != work.packed_bytes) return differs(std::string("samples of ") + work.name);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (std::size_t k = 0; k < order.size(); ++k)
          if (order[k] >= 0) put_sample(frame, 0, x, y, static_cast<int>(k), b, sample_value(order[k], x, y, work.depth));
  }
  if (!layout.direct()) {
    TestFrame repacked(code, kW, kH, kEvenPadding);
    if (!repack_rows(repacked.get(), frame.get(), 0, kH)) return differs("the library does not repack it");
    frame = repacked;
  }
  // GStreamer's own reading of the frame: every pixel's alpha and three
  // components (chroma repeated over its pixels), in bytes, or for words at
  // the top of 16 bits (the truncating flag leaves the low bits zero).
  const bool words = info->unpack_format == GST_VIDEO_FORMAT_AYUV64 ||
                     info->unpack_format == GST_VIDEO_FORMAT_ARGB64;
  if (words != layout.deep()) return differs("sample size");
  gpointer data[GST_VIDEO_MAX_PLANES] = {};
  gint strides[GST_VIDEO_MAX_PLANES] = {};
  for (int p = 0; p < frame.planes(); ++p) {
    data[p] = frame.row(p, 0);
    strides[p] = frame.linesize(p);
  }
  std::vector<std::uint16_t> wide(4 * kW);
  std::vector<std::uint8_t> narrow(4 * kW);
  for (int y = 0; y < kH; ++y) {
    info->unpack_func(info, GST_VIDEO_PACK_FLAG_TRUNCATE_RANGE,
                                 words ? static_cast<gpointer>(wide.data()) : static_cast<gpointer>(narrow.data()),
                                 data, strides, 0, y, kW);
    for (int x = 0; x < kW; ++x) {
      for (int c = 0; c < components; ++c) {
        const int k = 4 * x + (c == 3 ? 0 : 1 + c);  // alpha first
        const int got = words ? wide[k] >> (16 - layout.depth) : narrow[k];
        const int sx = x >> GST_VIDEO_FORMAT_INFO_W_SUB(info, c), sy = y >> GST_VIDEO_FORMAT_INFO_H_SUB(info, c);
        if (got != sample_value(c, sx, sy, layout.depth))
          return differs("component " + std::to_string(c) + " of pixel " + std::to_string(x) + ", " +
                         std::to_string(y));
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Each GStreamer format is paired with the layout it lays out as the library
// does, and with no other; every layout of the library has the format of
// GStreamer's that lays it out so, where GStreamer has one (1.22 has no 8-bit
// A422 and A444, no words of 16-bit 4:2:0, ...).
TEST(FormatMap, PairsAreTheFormatsGStreamerLaysOutAsTheLibrary) {
  guint n = 0;
  const GstVideoFormat* raw = gst_video_formats_raw(&n);
  for (int i = 0; i < kEveryLayoutCount; ++i) {
    const int code = all_layouts()[i].code;
    const GstVideoFormat paired = video_of(code);
    if (paired != GST_VIDEO_FORMAT_UNKNOWN) {
      EXPECT_TRUE(same_layout(paired, code)) << gst_video_format_to_string(paired) << " as " << test::format_name(code);
      EXPECT_EQ(gst::library_code(paired), code) << test::format_name(code);
    }
    for (guint k = 0; k < n; ++k) {
      if (raw[k] == paired) continue;
      EXPECT_FALSE(same_layout(raw[k], code))
          << gst_video_format_to_string(raw[k]) << " lays out samples as " << test::format_name(code);
    }
  }
  for (const gst::FormatPair& pair : gst::format_pairs()) {
    EXPECT_TRUE(layout_of(pair.code).known()) << pair.code;
    // Big-endian words never reach the element.
    const GstVideoFormatInfo* info = gst_video_format_get_info(pair.video);
    EXPECT_TRUE(GST_VIDEO_FORMAT_INFO_DEPTH(info, 0) == 8 || GST_VIDEO_FORMAT_INFO_IS_LE(info))
        << gst_video_format_to_string(pair.video);
  }
}

bool passes_through(GstHarness* h) {
  GstElement* conv = gst_bin_get_by_name(GST_BIN(h->element), "conv");
  const bool through = gst_base_transform_is_passthrough(GST_BASE_TRANSFORM(conv));
  gst_object_unref(conv);
  return through;
}

// Every format of the library and the others above.
std::vector<GstVideoFormat> offers() {
  std::vector<GstVideoFormat> all;
  for (const gst::FormatPair& p : gst::format_pairs()) all.push_back(p.video);
  for (const OtherOffer& o : kOtherOffers) all.push_back(o.offered);
  return all;
}

// The bytes of a frame of `format` at that size, as GStreamer lays it out.
gsize frame_size(GstVideoFormat format, int width, int height) {
  GstVideoInfo info;
  gst_video_info_set_format(&info, format, width, height);
  return GST_VIDEO_INFO_SIZE(&info);
}

// Every offer for every effect.
class Negotiation : public ::testing::TestWithParam<int> {};

TEST_P(Negotiation, ConverterUpstreamPassesTakenFormatsAndGivesTheRulesAnswerForOthers) {
  const EffectDescriptor& e = effect_at(GetParam());
  for (GstVideoFormat offered : offers()) {
    SCOPED_TRACE(gst_video_format_to_string(offered));
    const GstVideoFormat want = expected_format(e, offered);
    GstHarness* h = harness_for("effect=" + nick(GetParam()), video_caps(offered, 33, 17));
    GstBuffer* in = gst_harness_create_buffer(h, frame_size(offered, 33, 17));
    ASSERT_EQ(gst_harness_push(h, in), GST_FLOW_OK);
    gst_buffer_unref(gst_harness_pull(h));
    EXPECT_EQ(passes_through(h), want == offered);
    {
      ElementRef fx(h);
      EXPECT_EQ(sink_format(fx.element), want) << gst_video_format_to_string(sink_format(fx.element));
      // Without a converter the element takes an offer only as it is.
      GstPad* pad = gst_element_get_static_pad(fx.element, "sink");
      GstCaps* direct = video_caps(offered, 33, 17);
      EXPECT_EQ(gst_pad_query_accept_caps(pad, direct), want == offered);
      gst_caps_unref(direct);
      gst_object_unref(pad);
    }
    gst_harness_teardown(h);
  }
}

std::string effect_name(const ::testing::TestParamInfo<int>& info) {
  std::string name = nick(info.param);
  for (char& c : name) c = c == '-' ? '_' : c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Effects, Negotiation, ::testing::Range(0, kEffectCount), effect_name);

// A gst-launch-1.0 pipeline run to its end.
struct PipelineRun {
  bool ended = false;  // end of stream, no error
  GstVideoFormat format = GST_VIDEO_FORMAT_UNKNOWN;  // what the element negotiated
  bool converter_passes = false;  // the element named "conv" was passthrough
};

PipelineRun run_pipeline(const std::string& line) {
  PipelineRun run;
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(line.c_str(), &error);
  if (error != nullptr) {
    // A refused link is a result; any other error is the test's fault.
    if (!g_error_matches(error, GST_PARSE_ERROR, GST_PARSE_ERROR_LINK)) ADD_FAILURE() << line << ": " << error->message;
    g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    return run;
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message =
      gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  run.ended = message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
  if (message) gst_message_unref(message);
  gst_object_unref(bus);
  GstElement* fx = gst_bin_get_by_name(GST_BIN(pipeline), "fx");
  run.format = sink_format(fx);
  gst_object_unref(fx);
  if (GstElement* conv = gst_bin_get_by_name(GST_BIN(pipeline), "conv")) {
    run.converter_passes = gst_base_transform_is_passthrough(GST_BASE_TRANSFORM(conv));
    gst_object_unref(conv);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return run;
}

// Real sources, as gst-launch-1.0 links them: a format the effect takes links
// directly and comes through a converter untouched; any other is refused
// directly and converted to the rule's answer.
TEST_P(Negotiation, PipelinesFromATestSourceLinkInEveryFormatTheEffectTakes) {
  const EffectDescriptor& e = effect_at(GetParam());
  const std::vector<GstVideoFormat> formats = offers();
  for (std::size_t k = 0; k < formats.size(); ++k) {
    // Instrumented runs link a rotating third of the offers for each effect.
    if (!test::runs_in_share(static_cast<int>(k), 3, GetParam())) continue;
    const GstVideoFormat offered = formats[k];
    const std::string format = gst_video_format_to_string(offered);
    SCOPED_TRACE(format);
    const std::string source = "videotestsrc num-buffers=2 ! video/x-raw,format=" + format + ",width=33,height=17 ! ";
    const std::string element = "bandfx name=fx effect=" + nick(GetParam()) + " ! fakesink";
    const PipelineRun direct = run_pipeline(source + element);
    EXPECT_EQ(direct.ended, library_takes(e, offered));
    if (direct.ended) {
      EXPECT_EQ(direct.format, offered) << gst_video_format_to_string(direct.format);
    }
    const PipelineRun converted = run_pipeline(source + "videoconvert name=conv ! " + element);
    const GstVideoFormat want = expected_format(e, offered);
    EXPECT_TRUE(converted.ended);
    EXPECT_EQ(converted.format, want) << gst_video_format_to_string(converted.format);
    EXPECT_EQ(converted.converter_passes, want == offered);
  }
}

// The pad templates list every format some effect takes; an element offers
// those its effect takes ("BGR" with "Sketch" alone).
TEST(Caps, TemplatesAndQueriesListWhatTheEffectsTake) {
  GstElement* fx = gst_element_factory_make("bandfx", nullptr);
  ASSERT_NE(fx, nullptr);
  GstPad* pad = gst_element_get_static_pad(fx, "sink");
  auto formats_of = [](GstCaps* caps) {
    std::set<GstVideoFormat> formats = listed_formats(caps);
    gst_caps_unref(caps);
    return formats;
  };
  std::set<GstVideoFormat> any_effect;
  for (int i = 0; i < kEffectCount; ++i) {
    SCOPED_TRACE(effect_at(i).name);
    std::set<GstVideoFormat> taken;
    for (const gst::FormatPair& p : gst::format_pairs())
      if (library_takes(effect_at(i), p.video)) taken.insert(p.video);
    EXPECT_EQ(taken.count(GST_VIDEO_FORMAT_BGR) == 1, effect_at(i).handles_bgr24);
    any_effect.insert(taken.begin(), taken.end());
    gst_util_set_object_arg(G_OBJECT(fx), "effect", nick(i).c_str());
    EXPECT_EQ(formats_of(gst_pad_query_caps(pad, nullptr)), taken);
  }
  EXPECT_EQ(formats_of(gst_pad_get_pad_template_caps(pad)), any_effect);
  EXPECT_EQ(any_effect.size(), gst::format_pairs().size());
  gst_object_unref(pad);
  gst_object_unref(fx);
}

// Every effect, every format offered upstream, on one thread and on eight,
// against the library's exported call or, for the layouts outside those, its
// C API.
class LibraryBytes : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(LibraryBytes, EqualTheLibraryOnTheFramesTheElementGets) {
  const int index = std::get<0>(GetParam());
  const EffectDescriptor& e = effect_at(index);
  const gst::FormatPair offered = gst::format_pairs()[std::get<1>(GetParam())];
  const GstVideoFormat work = expected_format(e, offered.video);
  // Instrumented runs take every format with a rotating third of the effects.
  if (!test::runs_in_share(std::get<1>(GetParam()), 3, index)) GTEST_SKIP() << "in another share of instrumented runs";

  const TestFrame input =
      random_frame(offered.code, kWidth, kHeight, kPadding, 0x1234u + index * 16 + std::get<1>(GetParam()));
  const bool taken = work == offered.video;
  const TestFrame source = taken ? input : converted(input, offered.video, work);

  for (int threads : {1, 8}) {
    SCOPED_TRACE("n-threads=" + std::to_string(threads));
    // A format the effect takes comes straight from upstream; others through a converter.
    GstCaps* caps = video_caps(offered.video, kWidth, kHeight);
    GstHarness* h = harness_for("effect=" + nick(index) + " strength=" + std::to_string(kStrength) +
                                    " n-threads=" + std::to_string(threads) + " seed=" + std::to_string(kSeed),
                                taken ? nullptr : caps);
    if (taken) gst_harness_set_src_caps(h, caps);
    const TestFrame out = push_and_pull(h, input, offered.video);
    ASSERT_EQ(out.format(), gst::library_code(work));
    EXPECT_TRUE(pictures_equal(reference(e, source, kStrength, {}, &out), out));
    gst_harness_teardown(h);
  }
}

std::string effect_and_format(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  std::string name = effect_name({std::get<0>(info.param), 0}) + "_" +
                     gst_video_format_to_string(gst::format_pairs()[std::get<1>(info.param)].video);
  return name;
}

INSTANTIATE_TEST_SUITE_P(EffectsAndFormats, LibraryBytes,
                         ::testing::Combine(::testing::Range(0, kEffectCount),
                                            ::testing::Range(0, static_cast<int>(gst::format_pairs().size()))),
                         effect_and_format);

// The element renders with the hosts' render_frame, in every layout: on a
// padded frame of an odd size its output equals render_frame's on the same
// input, for a semi-planar, a packed 4:2:2 and a planar 4:2:2 layout, and
// for words: semi-planar with the value in the top bits, planar GBR and
// planar 4:2:2.
TEST(RenderFrame, ElementEqualsTheHostsRenderFrameOnOddSizes) {
  constexpr int kOddWidth = 335, kOddHeight = 239;
  hk::BandPool pool(3);
  for (GstVideoFormat format : {GST_VIDEO_FORMAT_NV12, GST_VIDEO_FORMAT_YUY2, GST_VIDEO_FORMAT_Y42B,
                                GST_VIDEO_FORMAT_P010_10LE, GST_VIDEO_FORMAT_GBR_12LE, GST_VIDEO_FORMAT_I422_10LE}) {
    const int code = gst::library_code(format);
    for (int i = 0; i < kEffectCount; ++i) {
      const EffectDescriptor& e = effect_at(i);
      SCOPED_TRACE(std::string(gst_video_format_to_string(format)) + " " + e.name);
      const TestFrame input = random_frame(code, kOddWidth, kOddHeight, kPadding, 0x77u + i);
      hk::Settings settings(e, kStrength);
      settings.seed = gst::buffer_seed(kSeed, {gst::StreamPosition::kFrame, 0});
      const hk::ParamBlock block = settings.make_block();
      GstHarness* h = harness_for("effect=" + nick(i) + " strength=" + std::to_string(kStrength) +
                                  " n-threads=5 seed=" + std::to_string(kSeed));
      gst_harness_set_src_caps(h, video_caps(format, kOddWidth, kOddHeight));
      const TestFrame out = push_and_pull(h, input, format);
      ASSERT_EQ(out.format(), code);
      // Over a copy of the element's output: bytes render_frame leaves (an
      // odd width's last pair has no second luma) are no matter.
      TestFrame expected = out;
      hk::render_frame(pool, e, expected.get(), input.get(), block.get(), settings.render_options());
      EXPECT_TRUE(pictures_equal(expected, out));
      gst_harness_teardown(h);
    }
  }
}

// Samples in words are read as 16-bit values: a frame of them with a plane
// that starts or steps on odd bytes is refused with an error, never read.
TEST(RenderFrame, WordPlanesOnOddBytesAreRefused) {
  for (const std::array<int, 4>& padding : {std::array<int, 4>{1, 0, 0, 0}, std::array<int, 4>{0, 0, 3, 0}}) {
    TestFrame input(kYUV420P10, 33, 17, padding);
    input.fill(0);
    GstHarness* h = harness_for("effect=" + nick(0));
    gst_harness_set_src_caps(h, video_caps(GST_VIDEO_FORMAT_I420_10LE, 33, 17));
    EXPECT_EQ(gst_harness_push(h, buffer_from(input, GST_VIDEO_FORMAT_I420_10LE)), GST_FLOW_ERROR);
    gst_harness_teardown(h);
  }
}

// Every user-facing field: unset it reads as the strength's value, set it
// overrides that value in the block the frames get.
class FieldProperties : public ::testing::TestWithParam<int> {};

TEST_P(FieldProperties, OverrideTheStrengthsValue) {
  const gst::FieldProperty& p = gst::field_properties()[GetParam()];
  const EffectDescriptor& e = effect_at(p.effect);
  const EffectField& f = *p.field;
  const GstVideoFormat work = gst::effect_formats(e).front();
  GstHarness* h = harness_for("effect=" + nick(p.effect) + " strength=2000 seed=" + std::to_string(kSeed));
  ElementRef fx(h);
  GParamSpec* pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(fx.element), p.name.c_str());
  ASSERT_NE(pspec, nullptr) << p.name;
  EXPECT_NE(pspec->flags & GST_PARAM_CONTROLLABLE, 0u);

  test::ParamBlock at2000(e.name, 2000);
  GValue v = G_VALUE_INIT;
  g_value_init(&v, G_TYPE_DOUBLE);
  auto read = [&] {
    GValue raw = G_VALUE_INIT;
    g_value_init(&raw, pspec->value_type);
    g_object_get_property(G_OBJECT(fx.element), p.name.c_str(), &raw);
    g_value_transform(&raw, &v);
    g_value_unset(&raw);
    return g_value_get_double(&v);
  };
  EXPECT_EQ(read(), read_field(f, at2000.get()));

  // A value inside the range offered, whole for integer fields.
  double value = f.min + (f.max - f.min) * 0.3;
  if (f.type == FieldType::kInt32) value = std::trunc(value);
  g_value_set_double(&v, value);
  GValue typed = G_VALUE_INIT;
  g_value_init(&typed, pspec->value_type);
  ASSERT_TRUE(g_value_transform(&v, &typed));
  g_object_set_property(G_OBJECT(fx.element), p.name.c_str(), &typed);
  g_value_unset(&typed);
  g_object_set(fx.element, "strength", 3000, nullptr);
  EXPECT_EQ(read(), value);

  TestFrame input(gst::library_code(work), 67, 45, kPadding);
  input.fill_random(77u + GetParam());
  gst_harness_set_src_caps(h, video_caps(work, 67, 45));
  const TestFrame out = push_and_pull(h, input, work);
  EXPECT_TRUE(pictures_equal(reference(e, input, 3000, {{&f, value}}), out));
  g_value_unset(&v);
  gst_harness_teardown(h);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, FieldProperties, ::testing::Range(0, static_cast<int>(gst::field_properties().size())),
    [](const ::testing::TestParamInfo<int>& info) {
      std::string name = gst::field_properties()[info.param].name;
      for (char& c : name) c = c == '-' ? '_' : c;
      return name;
    });

// GObject refuses values outside a property's range with a warning and keeps
// the old value; counts the warnings.
class Warnings {
 public:
  Warnings() { id_ = g_log_set_handler("GLib-GObject", G_LOG_LEVEL_WARNING, &Warnings::count, this); }
  ~Warnings() { g_log_remove_handler("GLib-GObject", id_); }
  int seen() const { return seen_; }

 private:
  static void count(const gchar*, GLogLevelFlags, const gchar*, gpointer self) { ++static_cast<Warnings*>(self)->seen_; }
  guint id_ = 0;
  int seen_ = 0;
};

TEST(Properties, ValuesOutsideTheirRangeAreRefusedAndTheOldValueKept) {
  GstElement* fx = gst_element_factory_make("bandfx", nullptr);
  ASSERT_NE(fx, nullptr);
  gst_util_set_object_arg(G_OBJECT(fx), "effect", "swirl");
  g_object_set(fx, "strength", 1234, nullptr);

  struct Case {
    const char* property;
    double value;
  };
  std::vector<Case> cases = {
      {"strength", 10001}, {"strength", -1}, {"effect", static_cast<double>(kEffectCount)}, {"effect", -1}};
  for (const gst::FieldProperty& p : gst::field_properties()) {
    cases.push_back({p.name.c_str(), p.field->max + 1});
    cases.push_back({p.name.c_str(), p.field->min - 1});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.property) + " = " + std::to_string(c.value));
    GParamSpec* pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(fx), c.property);
    ASSERT_NE(pspec, nullptr);
    GValue before = G_VALUE_INIT, after = G_VALUE_INIT, bad = G_VALUE_INIT;
    g_value_init(&before, pspec->value_type);
    g_value_init(&after, pspec->value_type);
    g_value_init(&bad, pspec->value_type);
    g_object_get_property(G_OBJECT(fx), c.property, &before);
    if (G_IS_PARAM_SPEC_ENUM(pspec)) {
      g_value_set_enum(&bad, static_cast<gint>(c.value));
    } else if (G_IS_PARAM_SPEC_INT(pspec)) {
      g_value_set_int(&bad, static_cast<gint>(c.value));
    } else {
      g_value_set_double(&bad, c.value);
    }
    Warnings warnings;
    g_object_set_property(G_OBJECT(fx), c.property, &bad);
    EXPECT_EQ(warnings.seen(), 1);
    g_object_get_property(G_OBJECT(fx), c.property, &after);
    EXPECT_EQ(gst_value_compare(&before, &after), GST_VALUE_EQUAL);
    g_value_unset(&before);
    g_value_unset(&after);
    g_value_unset(&bad);
  }

  // An unknown nick, as gst-launch-1.0 and applications set it from text.
  gst_util_set_object_arg(G_OBJECT(fx), "effect", "no-such-effect");
  gchar* now = nullptr;
  gint effect = -1;
  g_object_get(fx, "effect", &effect, nullptr);
  EXPECT_EQ(gst::gst_name(effect_at(effect).name), "swirl");
  g_free(now);
  gst_object_unref(fx);

  GError* error = nullptr;
  GstElement* parsed = gst_parse_launch("bandfx effect=no-such-effect", &error);
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(g_error_matches(error, GST_PARSE_ERROR, GST_PARSE_ERROR_COULD_NOT_SET_PROPERTY)) << error->message;
  g_error_free(error);
  if (parsed) gst_object_unref(parsed);
}

// A controller ramps the strength over 50 buffers; every buffer gets the block
// of the strength at its own time.
TEST(Controller, StrengthRampGivesEachBufferItsOwnBlock) {
  constexpr int kBuffers = 50;
  constexpr GstClockTime kFrame = GST_SECOND / 25;
  GstHarness* h = harness_for("effect=swirl");
  ElementRef fx(h);
  GstControlSource* ramp = gst_interpolation_control_source_new();
  g_object_set(ramp, "mode", GST_INTERPOLATION_MODE_LINEAR, nullptr);
  gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(ramp), 0, 0.0);
  gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(ramp), (kBuffers - 1) * kFrame, 9800.0);
  ASSERT_TRUE(gst_object_add_control_binding(GST_OBJECT(fx.element),
                                             gst_direct_control_binding_new_absolute(GST_OBJECT(fx.element),
                                                                                     "strength", ramp)));
  const GstVideoFormat work = GST_VIDEO_FORMAT_I420;
  TestFrame input(kYUV420P, 67, 45, kPadding);
  input.fill_random(5u);
  gst_harness_set_src_caps(h, video_caps(work, 67, 45));
  const EffectDescriptor& swirl = effect_at(1);
  ASSERT_EQ(gst::gst_name(swirl.name), "swirl");
  for (int i = 0; i < kBuffers; ++i) {
    SCOPED_TRACE("buffer " + std::to_string(i));
    const TestFrame out = push_and_pull(h, input, work, i * kFrame);
    gint strength = -1;
    g_object_get(fx.element, "strength", &strength, nullptr);
    EXPECT_NEAR(strength, 200 * i, 1);
    EXPECT_TRUE(pictures_equal(reference(swirl, input, strength), out));
  }
  gst_object_unref(ramp);
  gst_harness_teardown(h);
}

// A seed gives each buffer grain of its own, from the seed and the buffer's
// place in the stream; a restart begins the stream anew, so a second run on
// another thread count gives the first run's bytes.
TEST(Seed, EachBufferHasItsOwnGrainAndEveryRunTheSame) {
  using P = gst::StreamPosition;
  struct Case {
    const char* name;
    gint fps_n, fps_d;
    std::array<GstClockTime, 3> pts;
    std::array<P, 3> where;
  };
  constexpr GstClockTime kMs = GST_MSECOND;
  const Case cases[] = {
      // Frame numbers from the PTS, not from the buffers seen.
      {"25 fps from 10 s", 25, 1, {10000 * kMs, 10040 * kMs, 10080 * kMs},
       {P{P::kFrame, 250}, P{P::kFrame, 251}, P{P::kFrame, 252}}},
      // PTS rounded down to whole nanoseconds keep their frame's number.
      {"30000/1001 fps", 30000, 1001, {33366666, 66733333, 100100000},
       {P{P::kFrame, 1}, P{P::kFrame, 2}, P{P::kFrame, 3}}},
      {"variable rate", 0, 1, {0, 40 * kMs, 80 * kMs},
       {P{P::kNanoseconds, 0}, P{P::kNanoseconds, 40 * kMs}, P{P::kNanoseconds, 80 * kMs}}},
      {"no PTS", 25, 1, {GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE},
       {P{P::kCount, 0}, P{P::kCount, 1}, P{P::kCount, 2}}},
  };
  const EffectDescriptor& glass = effect_at(0);
  ASSERT_EQ(gst::gst_name(glass.name), "ground-glass");
  const GstVideoFormat work = gst::effect_formats(glass).front();
  TestFrame input(gst::library_code(work), 67, 45, kPadding);
  input.fill_random(21u);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GstHarness* h = harness_for("effect=ground-glass seed=" + std::to_string(kSeed));
    ElementRef fx(h);
    std::vector<TestFrame> first_run;
    for (int threads : {1, 8}) {
      SCOPED_TRACE("n-threads=" + std::to_string(threads));
      gst_element_set_state(h->element, GST_STATE_NULL);
      g_object_set(fx.element, "n-threads", threads, nullptr);
      gst_element_set_state(h->element, GST_STATE_PLAYING);
      GstCaps* caps = video_caps(work, 67, 45);
      gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, c.fps_n, c.fps_d, nullptr);
      ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_stream_start(c.name)));
      gst_harness_set_src_caps(h, caps);
      for (std::size_t i = 0; i < c.pts.size(); ++i) {
        SCOPED_TRACE("buffer " + std::to_string(i));
        const TestFrame out = push_and_pull(h, input, work, c.pts[i]);
        EXPECT_TRUE(pictures_equal(library_result(glass, input, gst::kDefaultStrength, {}, kSeed, c.where[i]), out));
        if (first_run.size() < c.pts.size()) {
          first_run.push_back(out);
        } else {
          EXPECT_TRUE(pictures_equal(first_run[i], out));
        }
      }
    }
    gst_harness_teardown(h);
    // The grain moves from buffer to buffer of the same picture.
    EXPECT_FALSE(pictures_equal(first_run[0], first_run[1]));
    EXPECT_FALSE(pictures_equal(first_run[1], first_run[2]));
  }
}

// Adjacent seeds and adjacent places give unrelated buffer seeds: no two of
// them meet, as (seed, frame) pairs would under a plain seed ^ frame.
TEST(Seed, NearbySeedsAndPlacesGiveDistinctBufferSeeds) {
  using P = gst::StreamPosition;
  std::set<std::uint64_t> seen;
  int made = 0;
  for (std::uint64_t seed = 1; seed <= 16; ++seed) {
    for (P::Kind kind : {P::kFrame, P::kNanoseconds, P::kCount}) {
      for (std::uint64_t value = 0; value < 16; ++value) {
        seen.insert(gst::buffer_seed(seed, {kind, value}));
        ++made;
      }
    }
  }
  EXPECT_EQ(static_cast<int>(seen.size()), made);
}

// Seed 0 leaves the grain to the thread's generator: fresh on every buffer,
// whatever its PTS, and on every run.
TEST(Seed, ZeroDrawsFreshGrain) {
  const GstVideoFormat work = gst::effect_formats(effect_at(0)).front();
  TestFrame input(gst::library_code(work), 67, 45, kPadding);
  input.fill_random(22u);
  std::vector<TestFrame> outs;
  for (int run = 0; run < 2; ++run) {
    GstHarness* h = harness_for("effect=ground-glass seed=0");
    gst_harness_set_src_caps(h, video_caps(work, 67, 45));
    outs.push_back(push_and_pull(h, input, work, 0));
    outs.push_back(push_and_pull(h, input, work, 0));
    gst_harness_teardown(h);
  }
  EXPECT_FALSE(pictures_equal(outs[0], outs[1]));
  EXPECT_FALSE(pictures_equal(outs[0], outs[2]));
}

// The element keeps its threads from start to stop: they exist once it has
// started, and none is left after it stopped, however often it restarts.
TEST(Lifecycle, RestartsKeepNoThreadsAndRenegotiate) {
  const int before = thread_count();
  const EffectDescriptor& emboss = effect_at(3);
  ASSERT_EQ(gst::gst_name(emboss.name), "emboss");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    GstHarness* h = harness_for("effect=emboss n-threads=8");
    // Eight threads of its own, or the shared pool's where there are no more CPUs.
    EXPECT_EQ(thread_count(), before + std::min(8, hk::cpu_count()) - 1);
    // Sizes and formats change mid-stream; every frame is the library's.
    struct Shape {
      GstVideoFormat format;
      int width, height;
    };
    for (const Shape& s : {Shape{GST_VIDEO_FORMAT_I420, 67, 45}, Shape{GST_VIDEO_FORMAT_I420, 101, 77},
                           Shape{GST_VIDEO_FORMAT_BGRA, 40, 31}, Shape{GST_VIDEO_FORMAT_NV21, 41, 29},
                           Shape{GST_VIDEO_FORMAT_UYVY, 33, 20}}) {
      TestFrame input(gst::library_code(s.format), s.width, s.height, kPadding);
      input.fill_random(round * 3u + s.width);
      gst_harness_set_src_caps(h, video_caps(s.format, s.width, s.height));
      const TestFrame out = push_and_pull(h, input, s.format);
      EXPECT_TRUE(pictures_equal(reference(emboss, input, gst::kDefaultStrength, {}, &out), out));
    }
    gst_harness_teardown(h);
    EXPECT_EQ(thread_count_down_to(before), before);
  }
}

// Sixteen elements in one process run on one pool, not one each: chained on
// one streaming thread or each on its own behind a queue (their runs take
// turns), the process has a pool's threads more while they play, none after,
// and the frames get the bytes of one element run sixteen times. An n-threads
// below the CPUs still limits its instance, with a pool of its own.
TEST(SharedPool, SixteenElementsRunOnOnePoolWithOneElementsBytes) {
  // Cut into 16 bands: a pool each would be up to 16 threads each.
  constexpr int kChain = 16, kFrames = 2, kW = 1280, kH = 768;
  const int cpus = hk::cpu_count();
  const EffectDescriptor& swirl = effect_at(1);
  ASSERT_EQ(gst::gst_name(swirl.name), "swirl");
  const std::string element = "bandfx effect=swirl n-threads=";

  // One element, each frame through it sixteen times.
  std::vector<TestFrame> inputs, expected;
  GstHarness* single = gst_harness_new_parse((element + "0").c_str());
  gst_harness_set_src_caps(single, video_caps(GST_VIDEO_FORMAT_BGRA, kW, kH));
  for (int f = 0; f < kFrames; ++f) {
    inputs.emplace_back(kBGRA, kW, kH, kPadding);
    inputs.back().fill_random(0x5150u + f);
    expected.push_back(inputs.back());
    for (int i = 0; i < kChain; ++i)
      expected.back() = push_and_pull(single, expected.back(), GST_VIDEO_FORMAT_BGRA, f * GST_SECOND / 25);
  }
  gst_harness_teardown(single);

  struct Case {
    const char* name;
    int n_threads;
    bool queues;
    int pool_threads;  // the threads the chain's pools add
  };
  const Case cases[] = {
      {"one per CPU, chained", 0, false, cpus - 1},
      {"n-threads=1: the streaming thread alone", 1, false, 0},
      {"n-threads=2: a pool each", 2, false, cpus > 2 ? kChain : cpus - 1},
      // Last: the queues' threads wind down in GLib's pool after the run.
      {"one per CPU, a streaming thread each", 0, true, cpus - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line = element + std::to_string(c.n_threads);
    for (int i = 1; i < kChain; ++i) line += (c.queues ? " ! queue ! " : " ! ") + element + std::to_string(c.n_threads);
    const int queues = c.queues ? kChain - 1 : 0;

    const int before = thread_count();
    GstHarness* chain = gst_harness_new_parse(line.c_str());
    gst_harness_set_src_caps(chain, video_caps(GST_VIDEO_FORMAT_BGRA, kW, kH));
    int most = 0;
    for (int f = 0; f < kFrames; ++f) {
      SCOPED_TRACE("frame " + std::to_string(f));
      const TestFrame out = push_and_pull(chain, inputs[f], GST_VIDEO_FORMAT_BGRA, f * GST_SECOND / 25);
      most = std::max(most, thread_count());
      ASSERT_EQ(out.format(), kBGRA);
      EXPECT_TRUE(pictures_equal(expected[f], out));
    }
    EXPECT_GE(most - before, c.pool_threads);
    EXPECT_LE(most - before, c.pool_threads + queues);
    gst_harness_teardown(chain);
    // GLib may keep a queue's streaming thread for later tasks; no pool's.
    EXPECT_LE(thread_count_down_to(before + queues), before + queues);
  }
}

// An effect that does not take the format under way mid-stream: the
// converter upstream converts to the format the new effect's rule answers from
// the next buffer on.
TEST(Lifecycle, EffectChangeRenegotiatesUpstream) {
  GstHarness* h = harness_for("effect=sketch", video_caps(GST_VIDEO_FORMAT_BGR, 67, 45));
  ElementRef fx(h);
  const EffectDescriptor& sketch = effect_at(4);
  ASSERT_EQ(gst::gst_name(sketch.name), "sketch");
  TestFrame input(kBGR24, 67, 45, kPadding);
  input.fill_random(9u);
  const TestFrame sketched = push_and_pull(h, input, GST_VIDEO_FORMAT_BGR);
  ASSERT_EQ(sketched.format(), kBGR24);
  EXPECT_TRUE(pictures_equal(reference(sketch, input, gst::kDefaultStrength), sketched));

  gst_util_set_object_arg(G_OBJECT(fx.element), "effect", "swirl");
  const TestFrame swirled = push_and_pull(h, input, GST_VIDEO_FORMAT_BGR, GST_SECOND / 25);
  ASSERT_EQ(swirled.format(), kBGRA);
  const TestFrame packed = converted(input, GST_VIDEO_FORMAT_BGR, GST_VIDEO_FORMAT_BGRA);
  EXPECT_TRUE(pictures_equal(reference(effect_at(1), packed, gst::kDefaultStrength), swirled));
  gst_harness_teardown(h);
}

// GLib drops its first block of quarks on purpose once a process has made
// 2048 of them, and LeakSanitizer then reports a leak that is not ours. The
// tests' processes load only the plug-ins they need (the environment of
// tests/gst/CMakeLists.txt), so that with every effect run they stay below
// that on any machine, whatever else it has installed.
TEST(Isolation, EveryEffectRunStaysBelowGlibsFirstQuarkBlock) {
  for (const EffectDescriptor* effect : catalogue()) {
    GstHarness* h = harness_for("effect=" + gst::gst_name(effect->name), video_caps(GST_VIDEO_FORMAT_BGRA, 16, 8));
    TestFrame input(kBGRA, 16, 8, kPadding);
    input.fill_random(1u);
    EXPECT_EQ(push_and_pull(h, input, GST_VIDEO_FORMAT_BGRA).width(), 16) << effect->name;
    gst_harness_teardown(h);
  }
  const GQuark fresh = g_quark_from_string("bandfx-isolation-fresh-quark");
  EXPECT_LT(fresh, 2048u) << "this process has loaded more than the tests' own plug-ins";
}

}  // namespace
}  // namespace bandfx::gst_test

int main(int argc, char** argv) {
  // The element from the module in the build tree, through a registry of the
  // build's own, built in this process (a sanitized module cannot be loaded by
  // GStreamer's unsanitized scanner).
  g_setenv("GST_PLUGIN_SYSTEM_PATH_1_0", BANDFX_GST_SYSTEM_PLUGINS, TRUE);
  g_setenv("GST_PLUGIN_PATH_1_0", BANDFX_GST_PLUGIN_DIR, TRUE);
  g_setenv("GST_REGISTRY_1_0", BANDFX_GST_REGISTRY, TRUE);
  g_setenv("GST_REGISTRY_FORK", "no", TRUE);
  gst_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  gst_deinit();
  return result;
}
