// SPDX-License-Identifier: MIT
// The `bandfx` element in GStreamer's own test harness, against the library
// called directly on the same frames.
#include <dirent.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gst/check/gstharness.h>
#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include "frame/pixel_format.h"
#include "gst/formats.h"
#include "gst/grain_seed.h"
#include "gst/properties.h"
#include "interface/catalogue.h"
#include "tests/gst/gst_kit.h"

namespace bandfx::gst_test {
namespace {

using test::TestFrame;
using test::pictures_equal;

const EffectDescriptor& effect_at(int i) { return *catalogue()[i]; }

std::string nick(int effect) { return gst::gst_name(effect_at(effect).name); }

// An odd size that render_frame cuts into three bands.
constexpr int kWidth = 521, kHeight = 479;
// Line sizes past the picture, different for every plane.
constexpr std::array<int, 4> kPadding = {13, 6, 5, 9};
constexpr int kStrength = 7000;
constexpr std::uint64_t kSeed = 0x5eedf00d;

GstVideoFormat video_of(int code) { return gst::video_format(code); }

// The format an effect works in for an offered GStreamer format, by the
// library's own negotiation (codes outside the eight: any other offer).
GstVideoFormat expected_format(const EffectDescriptor& e, GstVideoFormat offered) {
  return video_of(negotiate(e.negotiation, gst::library_code(offered)));
}

// The harness's output caps (what the element negotiated downstream).
GstCaps* output_caps(GstHarness* h) { return gst_pad_get_current_caps(h->sinkpad); }

GstVideoFormat format_of_caps(GstCaps* caps) {
  GstVideoInfo info;
  if (caps == nullptr || !gst_video_info_from_caps(&info, caps)) return GST_VIDEO_FORMAT_UNKNOWN;
  return GST_VIDEO_INFO_FORMAT(&info);
}

GstVideoFormat sink_format(GstElement* element) {
  GstPad* pad = gst_element_get_static_pad(element, "sink");
  GstCaps* caps = gst_pad_get_current_caps(pad);
  const GstVideoFormat f = format_of_caps(caps);
  if (caps) gst_caps_unref(caps);
  gst_object_unref(pad);
  return f;
}

// Pushes one frame and returns the element's output as the library's record.
TestFrame push_and_pull(GstHarness* h, const TestFrame& frame, GstVideoFormat format, GstClockTime pts = 0) {
  GstBuffer* in = buffer_from(frame, format);
  GST_BUFFER_PTS(in) = pts;
  GST_BUFFER_DURATION(in) = GST_SECOND / 25;
  EXPECT_EQ(gst_harness_push(h, in), GST_FLOW_OK);
  GstBuffer* out = gst_harness_pull(h);
  GstCaps* caps = output_caps(h);
  const int code = gst::library_code(format_of_caps(caps));
  TestFrame result = out && code >= 0 ? frame_from(out, caps, code) : TestFrame(kYUV420P, 1, 1);
  if (caps) gst_caps_unref(caps);
  if (out) gst_buffer_unref(out);
  return result;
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
    line = "capsfilter caps=\"" + std::string(text) + "\" ! videoconvert ! " + line;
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
TestFrame reference(const EffectDescriptor& e, const TestFrame& source, int strength,
                    const std::vector<Override>& fields = {}) {
  TestFrame once = library_result(e, source, strength, fields);
  if (pictures_equal(once, library_result(e, source, strength, fields))) return once;
  return library_result(e, source, strength, fields, kSeed);
}

TEST(FormatMap, AgreesWithGStreamersLayouts) {
  // Where red (or luma) sits in a packed pixel, by the library's channel order.
  struct Layout {
    int code;
    int red_offset;
    bool alpha;
  };
  const Layout layouts[] = {{kYUV420P, 0, false}, {kYUVA420P, 0, true}, {kRGB24, 0, false}, {kBGR24, 2, false},
                            {kRGBA, 0, true},     {kBGRA, 2, true},     {kRGB0, 0, false},  {kBGR0, 2, false}};
  ASSERT_EQ(gst::format_pairs().size(), std::size(layouts));
  for (const Layout& l : layouts) {
    SCOPED_TRACE(test::format_name(l.code));
    const GstVideoFormat v = video_of(l.code);
    ASSERT_NE(v, GST_VIDEO_FORMAT_UNKNOWN);
    EXPECT_EQ(gst::library_code(v), l.code);
    const GstVideoFormatInfo* info = gst_video_format_get_info(v);
    const Family family = family_of(l.code);
    EXPECT_EQ(static_cast<int>(GST_VIDEO_FORMAT_INFO_N_PLANES(info)), plane_count(l.code));
    EXPECT_EQ(GST_VIDEO_FORMAT_INFO_IS_YUV(info), is_planar(family));
    EXPECT_EQ(GST_VIDEO_FORMAT_INFO_HAS_ALPHA(info), l.alpha);
    EXPECT_EQ(GST_VIDEO_FORMAT_INFO_PSTRIDE(info, 0), packed_bytes(l.code));
    EXPECT_EQ(GST_VIDEO_FORMAT_INFO_POFFSET(info, 0), l.red_offset);
    if (is_planar(family)) {
      // Planes in the library's order: Y, U, V, then alpha.
      for (int p = 0; p < plane_count(l.code); ++p) EXPECT_EQ(GST_VIDEO_FORMAT_INFO_PLANE(info, p), p);
      EXPECT_EQ(GST_VIDEO_FORMAT_INFO_W_SUB(info, 1), 1);
      EXPECT_EQ(GST_VIDEO_FORMAT_INFO_H_SUB(info, 1), 1);
    }
  }
}

// Every offer (the eight formats and one outside them) for every effect.
class Negotiation : public ::testing::TestWithParam<int> {};

TEST_P(Negotiation, ConverterUpstreamGivesTheFormatTheRuleAnswers) {
  const EffectDescriptor& e = effect_at(GetParam());
  std::vector<GstVideoFormat> offers;
  for (const gst::FormatPair& p : gst::format_pairs()) offers.push_back(p.video);
  offers.push_back(GST_VIDEO_FORMAT_NV12);
  for (GstVideoFormat offered : offers) {
    SCOPED_TRACE(gst_video_format_to_string(offered));
    const GstVideoFormat want = expected_format(e, offered);
    GstHarness* h = harness_for("effect=" + nick(GetParam()), video_caps(offered, 33, 17));
    GstBuffer* in = gst_harness_create_buffer(h, 33 * 17 * 4);
    ASSERT_EQ(gst_harness_push(h, in), GST_FLOW_OK);
    gst_buffer_unref(gst_harness_pull(h));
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

// Every effect, every format offered upstream, on one thread and on eight.
class LibraryBytes : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(LibraryBytes, EqualTheLibraryOnTheFramesTheElementGets) {
  const int index = std::get<0>(GetParam());
  const EffectDescriptor& e = effect_at(index);
  const gst::FormatPair offered = gst::format_pairs()[std::get<1>(GetParam())];
  const GstVideoFormat work = expected_format(e, offered.video);

  TestFrame input(offered.code, kWidth, kHeight, kPadding);
  input.fill_random(0x1234u + index * 16 + std::get<1>(GetParam()));
  const TestFrame source = work == offered.video ? input : converted(input, offered.video, work);
  const TestFrame expected = reference(e, source, kStrength);

  for (int threads : {1, 8}) {
    SCOPED_TRACE("n-threads=" + std::to_string(threads));
    GstHarness* h = harness_for("effect=" + nick(index) + " strength=" + std::to_string(kStrength) +
                                    " n-threads=" + std::to_string(threads) + " seed=" + std::to_string(kSeed),
                                video_caps(offered.video, kWidth, kHeight));
    const TestFrame out = push_and_pull(h, input, offered.video);
    EXPECT_EQ(out.format(), gst::library_code(work));
    EXPECT_TRUE(pictures_equal(expected, out));
    gst_harness_teardown(h);
  }
}

std::string effect_and_format(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  std::string name = effect_name({std::get<0>(info.param), 0}) + "_" +
                     gst_video_format_to_string(gst::format_pairs()[std::get<1>(info.param)].video);
  return name;
}

INSTANTIATE_TEST_SUITE_P(EffectsAndFormats, LibraryBytes,
                         ::testing::Combine(::testing::Range(0, kEffectCount), ::testing::Range(0, 8)),
                         effect_and_format);

// Every user-facing field: unset it reads as the strength's value, set it
// overrides that value in the block the frames get.
class FieldProperties : public ::testing::TestWithParam<int> {};

TEST_P(FieldProperties, OverrideTheStrengthsValue) {
  const gst::FieldProperty& p = gst::field_properties()[GetParam()];
  const EffectDescriptor& e = effect_at(p.effect);
  const EffectField& f = *p.field;
  const GstVideoFormat work = gst::effect_formats(e.negotiation).front();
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
  const GstVideoFormat work = gst::effect_formats(glass.negotiation).front();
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
  const GstVideoFormat work = gst::effect_formats(effect_at(0).negotiation).front();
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

int thread_count() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) n += entry->d_name[0] != '.';
    closedir(dir);
  }
  return n;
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
    EXPECT_EQ(thread_count(), before + 7);
    // Sizes and formats change mid-stream; every frame is the library's.
    struct Shape {
      GstVideoFormat format;
      int width, height;
    };
    for (const Shape& s : {Shape{GST_VIDEO_FORMAT_I420, 67, 45}, Shape{GST_VIDEO_FORMAT_I420, 101, 77},
                           Shape{GST_VIDEO_FORMAT_BGRA, 40, 31}}) {
      TestFrame input(gst::library_code(s.format), s.width, s.height, kPadding);
      input.fill_random(round * 3u + s.width);
      gst_harness_set_src_caps(h, video_caps(s.format, s.width, s.height));
      const TestFrame out = push_and_pull(h, input, s.format);
      EXPECT_TRUE(pictures_equal(reference(emboss, input, gst::kDefaultStrength), out));
    }
    gst_harness_teardown(h);
    EXPECT_EQ(thread_count(), before);
  }
}

// An effect with another rule mid-stream: the converter upstream converts to
// the new effect's format from the next buffer on.
TEST(Lifecycle, EffectChangeRenegotiatesUpstream) {
  GstHarness* h = harness_for("effect=swirl", video_caps(GST_VIDEO_FORMAT_RGB, 67, 45));
  ElementRef fx(h);
  TestFrame input(kRGB24, 67, 45, kPadding);
  input.fill_random(9u);
  const TestFrame swirled = push_and_pull(h, input, GST_VIDEO_FORMAT_RGB);
  EXPECT_TRUE(pictures_equal(reference(effect_at(1), input, gst::kDefaultStrength), swirled));

  gst_util_set_object_arg(G_OBJECT(fx.element), "effect", "sketch");
  const EffectDescriptor& sketch = effect_at(4);
  ASSERT_EQ(gst::gst_name(sketch.name), "sketch");
  const TestFrame sketched = push_and_pull(h, input, GST_VIDEO_FORMAT_RGB, GST_SECOND / 25);
  ASSERT_EQ(sketched.format(), kYUV420P);
  const TestFrame planar = converted(input, GST_VIDEO_FORMAT_RGB, GST_VIDEO_FORMAT_I420);
  EXPECT_TRUE(pictures_equal(reference(sketch, planar, gst::kDefaultStrength), sketched));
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
