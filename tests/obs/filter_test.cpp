// SPDX-License-Identifier: MIT
// The OBS filter's callbacks called as libobs calls them, with no libobs
// started and no display: the format table against libobs's own frames, every
// effect's bytes in every format against the library's, frames it does not
// take, its properties, defaults and strings, and settings through obs_data.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <obs.h>
#include <util/base.h>
#include <media-io/video-scaler.h>
#include <util/text-lookup.h>

#include "frame/pixel_format.h"
#include "hostkit/editors.h"
#include "hostkit/settings.h"
#include "interface/bandfx.h"
#include "interface/catalogue.h"
#include "obs/filter.h"
#include "obs/formats.h"
#include "tests/obs/obs_kit.h"

namespace {

namespace bo = bandfx::obs;
namespace hk = bandfx::hostkit;
using bandfx::EffectDescriptor;
using namespace bandfx::obs_test;


// Settings as OBS hands them to a new filter: the defaults under the values set.
Data filter_settings(const std::string& effect, int strength) {
  Data s(obs_data_create());
  bo::filter_info().get_defaults(s.get());
  obs_data_set_string(s.get(), bo::kEffectKey, effect.c_str());
  obs_data_set_int(s.get(), bo::kStrengthKey, strength);
  return s;
}

class Instance {
 public:
  explicit Instance(obs_data_t* settings) : data_(bo::filter_info().create(settings, nullptr)) {}
  ~Instance() { bo::filter_info().destroy(data_); }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  void update(obs_data_t* settings) { bo::filter_info().update(data_, settings); }
  // The frame filter_video hands on: the same frame, rendered in place.
  void filter(obs_source_frame* frame) { ASSERT_EQ(bo::filter_info().filter_video(data_, frame), frame); }

 private:
  void* data_;
};

std::vector<const EffectDescriptor*> offered() {
  std::vector<const EffectDescriptor*> effects;
  for (const EffectDescriptor* e : bandfx::catalogue()) {
    if (hk::offered_in_editors(*e)) effects.push_back(e);
  }
  return effects;
}

// The formats OBS has that no layout of ours is byte for byte.
constexpr video_format kWithoutLayout[] = {VIDEO_FORMAT_YVYU, VIDEO_FORMAT_AYUV};

TEST(ObsFormats, EachPairHasThePlanesLibobsAllocates) {
  for (const bo::FormatPair& pair : bo::format_pairs()) {
    SCOPED_TRACE(get_video_format_name(pair.video));
    EXPECT_EQ(bo::layout_code(pair.video), pair.code);
    for (const int width : {13, 8}) {
      const Frame f = painted_frame(pair.video, width, 7, 1);
      ASSERT_EQ(obs_planes(*f), bandfx::plane_count(pair.code));
      for (int p = 0; p < obs_planes(*f); ++p) {
        const bandfx::PlaneExtent e = bandfx::plane_extent(pair.code, p, width, 7);
        EXPECT_GE(f->linesize[p], e.row_bytes()) << "plane " << p;
        // A plane's rows end before the next one starts.
        if (p + 1 < obs_planes(*f)) {
          EXPECT_GE(f->data[p + 1] - f->data[p], static_cast<std::ptrdiff_t>(e.rows) * f->linesize[p]) << p;
        }
      }
    }
  }
  for (const video_format v : kWithoutLayout) EXPECT_EQ(bo::layout_code(v), -1) << get_video_format_name(v);
}

struct ScalerFree {
  void operator()(video_scaler_t* s) const { video_scaler_destroy(s); }
};

// libobs's own conversions between its formats (unscaled, so byte moves)
// agree with the library's between the layouts the table pairs them with:
// the chroma order of NV12, YUY2 and UYVY against I420 and I422 is OBS's.
TEST(ObsFormats, LibobsConvertsBetweenFormatsAsTheLibraryConvertsTheirLayouts) {
  const video_format conversions[][2] = {
      {VIDEO_FORMAT_NV12, VIDEO_FORMAT_I420}, {VIDEO_FORMAT_I420, VIDEO_FORMAT_NV12},
      {VIDEO_FORMAT_YUY2, VIDEO_FORMAT_I422}, {VIDEO_FORMAT_UYVY, VIDEO_FORMAT_I422},
  };
  constexpr int kWidth = 16, kHeight = 8;
  for (const auto& [from, to] : conversions) {
    SCOPED_TRACE(std::string(get_video_format_name(from)) + " -> " + get_video_format_name(to));
    const int from_code = bo::layout_code(from), to_code = bo::layout_code(to);
    const Frame src = painted_frame(from, kWidth, kHeight, 9);
    const video_scale_info in{from, kWidth, kHeight, VIDEO_RANGE_PARTIAL, VIDEO_CS_709};
    const video_scale_info out{to, kWidth, kHeight, VIDEO_RANGE_PARTIAL, VIDEO_CS_709};
    video_scaler_t* raw = nullptr;
    ASSERT_EQ(video_scaler_create(&raw, &out, &in, VIDEO_SCALE_POINT), VIDEO_SCALER_SUCCESS);
    const std::unique_ptr<video_scaler_t, ScalerFree> scaler(raw);
    const Frame by_obs = painted_frame(to, kWidth, kHeight, 10);
    ASSERT_TRUE(video_scaler_scale(scaler.get(), by_obs->data, by_obs->linesize, src->data, src->linesize));

    const Frame by_us = painted_frame(to, kWidth, kHeight, 11);
    bandfx_image dst{}, source{};
    for (int p = 0; p < MAX_AV_PLANES && p < 4; ++p) {
      dst.data[p] = by_us->data[p];
      dst.linesize[p] = static_cast<int>(by_us->linesize[p]);
      source.data[p] = src->data[p];
      source.linesize[p] = static_cast<int>(src->linesize[p]);
    }
    dst.width = source.width = kWidth;
    dst.height = source.height = kHeight;
    dst.layout = to_code;
    source.layout = from_code;
    ASSERT_EQ(bandfx_convert_rows(&dst, &source, 0, kHeight), BANDFX_OK);
    EXPECT_EQ(first_difference(*by_obs, *by_us, to_code), "");
  }
}

// One instance per effect takes frames of every format and two sizes in
// turn, upright and flipped: each comes out as the library renders that
// layout (a format the effect does not take, untouched).
TEST(ObsFilter, EveryFormatAsTheLibraryRendersItMidStreamChangesIncluded) {
  std::uint32_t seed = 1;
  for (const EffectDescriptor* effect : offered()) {
    SCOPED_TRACE(effect->name);
    // A radius kept inside the frame (Ground Glass's: 2 pixels, below half of
    // the smaller frame's height); the others at a strength that shows.
    const bool radius_in_frame = std::any_of(effect->fields, effect->fields + effect->field_count,
        [](const bandfx::EffectField& f) { return f.guard == bandfx::FieldGuard::kRadiusInFrame; });
    const int kStrength = radius_in_frame ? 1000 : 6000;
    const Data settings = filter_settings(bo::effect_key(*effect), kStrength);
    Instance instance(settings.get());
    struct Shape {
      int width, height;
      bool flip;
    };
    for (const Shape shape : {Shape{13, 9, false}, Shape{8, 6, true}}) {
      for (const bo::FormatPair& pair : bo::format_pairs()) {
        SCOPED_TRACE(std::string(get_video_format_name(pair.video)) + " " + std::to_string(shape.width) + "x" +
                     std::to_string(shape.height) + (shape.flip ? " flipped" : ""));
        Frame frame = painted_frame(pair.video, shape.width, shape.height, seed++);
        frame->flip = shape.flip;
        const Frame before = copy_of(*frame);
        instance.filter(frame.get());
        const bool takes = bandfx_effect_takes(effect->name, pair.code) == 1;
        const Frame want = takes ? expected_frame(*before, pair.code, *effect, kStrength) : copy_of(*before);
        ASSERT_NE(want, nullptr);
        EXPECT_EQ(first_difference(*frame, *want, pair.code), "");
        // The effect changes the picture at this strength.
        if (takes) {
          EXPECT_NE(first_difference(*frame, *before, pair.code), "");
        }
      }
    }
  }
}

struct LogCapture {
  LogCapture() {
    base_get_log_handler(&previous, &previous_param);
    base_set_log_handler(
        [](int, const char* format, va_list args, void* param) {
          char line[512];
          std::vsnprintf(line, sizeof line, format, args);
          if (std::string(line).rfind("[bandfx]", 0) == 0) static_cast<LogCapture*>(param)->lines.push_back(line);
        },
        this);
  }
  ~LogCapture() { base_set_log_handler(previous, previous_param); }
  log_handler_t previous = nullptr;
  void* previous_param = nullptr;
  std::vector<std::string> lines;
};

// A run of frames the filter does not render passes untouched and logs one
// line; the next run of another format or reason logs its own.
TEST(ObsFilter, FramesItDoesNotTakePassUntouchedWithOneLineARun) {
  const Data settings = filter_settings("swirl", 8000);
  Instance instance(settings.get());
  LogCapture log;
  struct Step {
    video_format format;
    std::size_t lines_after;
  };
  const Step steps[] = {
      {VIDEO_FORMAT_YVYU, 1}, {VIDEO_FORMAT_YVYU, 1}, {VIDEO_FORMAT_YVYU, 1}, {VIDEO_FORMAT_AYUV, 2},
      {VIDEO_FORMAT_AYUV, 2}, {VIDEO_FORMAT_BGR3, 3}, {VIDEO_FORMAT_BGR3, 3}, {VIDEO_FORMAT_I420, 3},
      {VIDEO_FORMAT_YVYU, 4},
  };
  std::uint32_t seed = 7;
  for (const Step& step : steps) {
    SCOPED_TRACE(get_video_format_name(step.format));
    Frame frame = painted_frame(step.format, 10, 6, seed++);
    const Frame before = copy_of(*frame);
    instance.filter(frame.get());
    EXPECT_EQ(log.lines.size(), step.lines_after);
    if (step.format != VIDEO_FORMAT_I420) {
      for (int p = 0; p < obs_planes(*frame); ++p)
        EXPECT_EQ(std::memcmp(frame->data[p], before->data[p], frame->linesize[p] * 3), 0) << p;
    }
  }
  ASSERT_EQ(log.lines.size(), 4u);
  EXPECT_NE(log.lines[0].find("YVYU"), std::string::npos) << log.lines[0];
  EXPECT_NE(log.lines[2].find("does not take"), std::string::npos) << log.lines[2];
}

// Settings saved as JSON (as scene collections keep them) and loaded again
// give the same render; a change reaches the next frame.
TEST(ObsFilter, SettingsRoundTripThroughObsDataAndChangesReachTheNextFrame) {
  const EffectDescriptor& swirl = hk::effect_named("Swirl");
  const EffectDescriptor& vignette = hk::effect_named("Vignette");
  Data saved = filter_settings("swirl", 3000);
  obs_data_set_double(saved.get(), "swirl-angle", 90.0);
  const Data loaded(obs_data_create_from_json(obs_data_get_json(saved.get())));
  ASSERT_NE(loaded, nullptr);
  bo::filter_info().get_defaults(loaded.get());
  EXPECT_STREQ(obs_data_get_string(loaded.get(), bo::kEffectKey), "swirl");
  EXPECT_EQ(obs_data_get_int(loaded.get(), bo::kStrengthKey), 3000);
  EXPECT_EQ(obs_data_get_double(loaded.get(), "swirl-angle"), 90.0);

  Instance instance(loaded.get());
  Frame frame = painted_frame(VIDEO_FORMAT_NV12, 12, 8, 3);
  Frame want = expected_frame(*frame, bandfx::kNV12, swirl, 3000, "angle", 90.0);
  instance.filter(frame.get());
  EXPECT_EQ(first_difference(*frame, *want, bandfx::kNV12), "");

  // A field left alone follows the strength.
  obs_data_unset_user_value(loaded.get(), "swirl-angle");
  instance.update(loaded.get());
  EXPECT_EQ(obs_data_get_double(loaded.get(), "swirl-angle"), hk::strength_value(swirl, swirl.fields[3], 3000));
  frame = painted_frame(VIDEO_FORMAT_NV12, 12, 8, 4);
  want = expected_frame(*frame, bandfx::kNV12, swirl, 3000);
  instance.filter(frame.get());
  EXPECT_EQ(first_difference(*frame, *want, bandfx::kNV12), "");

  obs_data_set_string(loaded.get(), bo::kEffectKey, "vignette");
  obs_data_set_int(loaded.get(), bo::kStrengthKey, 7000);
  instance.update(loaded.get());
  frame = painted_frame(VIDEO_FORMAT_I420, 12, 8, 5);
  want = expected_frame(*frame, bandfx::kYUV420P, vignette, 7000);
  instance.filter(frame.get());
  EXPECT_EQ(first_difference(*frame, *want, bandfx::kYUV420P), "");

  // A name no effect has leaves frames as they are.
  obs_data_set_string(loaded.get(), bo::kEffectKey, "no-such-effect");
  instance.update(loaded.get());
  frame = painted_frame(VIDEO_FORMAT_I420, 12, 8, 6);
  const Frame before = copy_of(*frame);
  instance.filter(frame.get());
  EXPECT_EQ(first_difference(*frame, *before, bandfx::kYUV420P), "");
}

// Settings changed from another thread (OBS's UI) while frames are filtered
// (its graphics thread): every frame has the bytes of one whole setting or
// the other, never a mixture, and both are seen.
TEST(ObsFilter, SettingsChangedWhileFilteringGiveEachFrameOneWholeSetting) {
  const Data swirl = filter_settings("swirl", 2000), vignette = filter_settings("vignette", 8000);
  Instance instance(swirl.get());
  const Frame source = painted_frame(VIDEO_FORMAT_NV12, 24, 16, 20);
  const Frame as_swirl = expected_frame(*source, bandfx::kNV12, hk::effect_named("Swirl"), 2000);
  const Frame as_vignette = expected_frame(*source, bandfx::kNV12, hk::effect_named("Vignette"), 8000);
  std::atomic<bool> done{false};
  std::thread ui([&] {
    for (int i = 0; !done; ++i) instance.update(i % 2 == 0 ? vignette.get() : swirl.get());
  });
  int swirls = 0, vignettes = 0;
  // At least 40 frames, and on until both settings were seen (a few seconds at most).
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (int i = 0; i < 40 || ((swirls == 0 || vignettes == 0) && std::chrono::steady_clock::now() < give_up); ++i) {
    const Frame frame = copy_of(*source);
    instance.filter(frame.get());
    const bool is_swirl = first_difference(*frame, *as_swirl, bandfx::kNV12).empty();
    const bool is_vignette = first_difference(*frame, *as_vignette, bandfx::kNV12).empty();
    EXPECT_TRUE(is_swirl || is_vignette) << "frame " << i;
    swirls += is_swirl;
    vignettes += is_vignette;
  }
  done = true;
  ui.join();
  EXPECT_GT(swirls, 0);
  EXPECT_GT(vignettes, 0);
}

struct PropertiesFree {
  void operator()(obs_properties_t* p) const { obs_properties_destroy(p); }
};

// The effect list offers the effects editors offer under their display
// names; the strength and every field with the descriptor's type and range;
// only the chosen effect's fields shown, at the values its strength gives.
void expect_properties_from_descriptors(const obs_source_info& info) {
  std::unique_ptr<obs_properties_t, PropertiesFree> props(info.get_properties(nullptr));
  obs_property_t* list = obs_properties_get(props.get(), bo::kEffectKey);
  ASSERT_NE(list, nullptr);
  const auto effects = offered();
  ASSERT_EQ(obs_property_list_item_count(list), effects.size());
  for (std::size_t i = 0; i < effects.size(); ++i) {
    EXPECT_EQ(obs_property_list_item_string(list, i), bo::effect_key(*effects[i]));
    EXPECT_EQ(obs_property_list_item_name(list, i), hk::display_name(*effects[i]));
  }
  obs_property_t* strength = obs_properties_get(props.get(), bo::kStrengthKey);
  ASSERT_NE(strength, nullptr);
  EXPECT_EQ(obs_property_get_type(strength), OBS_PROPERTY_INT);
  EXPECT_EQ(obs_property_int_min(strength), 0);
  EXPECT_EQ(obs_property_int_max(strength), 10000);
  EXPECT_EQ(obs_property_int_type(strength), OBS_NUMBER_SLIDER);

  const Data settings = filter_settings("zoom-blur", 2000);
  obs_properties_apply_settings(props.get(), settings.get());
  for (const EffectDescriptor* e : effects) {
    for (int i = 0; i < e->field_count; ++i) {
      const bandfx::EffectField& field = e->fields[i];
      const std::string key = bo::field_key(*e, field);
      SCOPED_TRACE(key);
      obs_property_t* p = obs_properties_get(props.get(), key.c_str());
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(obs_property_description(p), hk::field_label(field));
      EXPECT_EQ(obs_property_visible(p), std::string(e->name) == "Zoom Blur");
      const double value = hk::strength_value(*e, field, std::string(e->name) == "Zoom Blur" ? 2000 : 5000);
      if (field.type == bandfx::FieldType::kInt32) {
        ASSERT_EQ(obs_property_get_type(p), OBS_PROPERTY_INT);
        EXPECT_EQ(obs_property_int_min(p), field.min);
        EXPECT_EQ(obs_property_int_max(p), field.max);
        EXPECT_EQ(obs_data_get_int(settings.get(), key.c_str()), static_cast<long long>(value));
      } else {
        ASSERT_EQ(obs_property_get_type(p), OBS_PROPERTY_FLOAT);
        EXPECT_EQ(obs_property_float_min(p), field.min);
        EXPECT_EQ(obs_property_float_max(p), field.max);
        EXPECT_EQ(obs_data_get_double(settings.get(), key.c_str()), value);
      }
    }
  }
}

// Both filters, the asynchronous and the render-path one, list the same.
TEST(ObsProperties, ListStrengthAndFieldsFromTheDescriptors) {
  for (const obs_source_info* info : {&bo::filter_info(), &bo::render_filter_info()}) {
    SCOPED_TRACE(info->id);
    expect_properties_from_descriptors(*info);
  }
}

const char* g_ini = BANDFX_OBS_LOCALE_INI;
lookup_t* g_lookup = nullptr;

// Every string of the module, read through libobs's own reader from the
// en-US.ini the module ships, is its English text, and the filter shows it.
TEST(ObsLocale, TheShippedIniGivesEveryStringAndTheFilterShowsThem) {
  g_lookup = text_lookup_create(g_ini);
  ASSERT_NE(g_lookup, nullptr) << g_ini;
  for (const bo::LocaleText& t : bo::locale_texts()) {
    const char* out = nullptr;
    ASSERT_TRUE(text_lookup_getstr(g_lookup, t.key.c_str(), &out)) << t.key;
    EXPECT_EQ(std::string(out), t.english) << t.key;
  }
  bo::set_text_lookup([](const char* key, const char** out) { return text_lookup_getstr(g_lookup, key, out); });
  EXPECT_STREQ(bo::filter_info().get_name(nullptr), "Video Effect (bandfx)");
  EXPECT_STREQ(bo::render_filter_info().get_name(nullptr), "Render Effect (bandfx)");
  bo::set_text_lookup(nullptr);
  text_lookup_destroy(g_lookup);
}

}  // namespace
