// SPDX-License-Identifier: MIT
// The per-effect elements ("bandfx-swirl", ...): one for each effect editors
// offer, its properties read off the effect's descriptor, rendering as the
// `bandfx` element does with the same settings.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gst/check/gstharness.h>
#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include "gst/formats.h"
#include "gst/grain_seed.h"
#include "gst/properties.h"
#include "hostkit/bands.h"
#include "hostkit/editors.h"
#include "hostkit/settings.h"
#include "interface/catalogue.h"
#include "tests/gst/gst_kit.h"

namespace bandfx::gst_test {
namespace {

using test::pictures_equal;
using test::TestFrame;
namespace hk = hostkit;

// The catalogue indexes of the effects editors offer.
std::vector<int> offered() {
  std::vector<int> out;
  for (int i = 0; i < kEffectCount; ++i)
    if (hk::offered_in_editors(effect_at(i))) out.push_back(i);
  return out;
}

std::string test_name(const ::testing::TestParamInfo<int>& info) {
  std::string name = gst::gst_name(effect_at(info.param).name);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// A size that render_frame cuts into bands, large enough for Ground Glass's
// largest radius below the pass-through guard at the values used here. The
// width is even: an odd one leaves a byte of the last YUY2 pair to the
// buffer's old contents, which two elements' buffers need not share.
constexpr int kWidth = 96, kHeight = 71;
constexpr std::array<int, 4> kPadding = {7, 3, 5, 2};
constexpr GstClockTime kFrame = GST_SECOND / 25;

// The seed the element gives Ground Glass unless told another.
std::uint64_t seed_of(const EffectDescriptor& e) { return e.draws_grain ? gst::kDefaultSeed : 0; }

// A value a third of the way into the field's range: neither end, nor (for
// the fields that follow it) the value of the strengths used here.
double some_value(const EffectField& f) {
  const double v = f.min + (f.max - f.min) / 3.0;
  return f.type == FieldType::kInt32 ? std::round(v) : v;
}

std::string number(double v) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

double as_double(const GValue* v) {
  return G_VALUE_HOLDS_INT(v) ? g_value_get_int(v) : G_VALUE_HOLDS_UINT64(v) ? g_value_get_uint64(v)
                                                                              : g_value_get_double(v);
}

// The properties the element's own class installs, by name.
std::map<std::string, GParamSpec*> own_properties(GstElement* element) {
  guint n = 0;
  GParamSpec** listed = g_object_class_list_properties(G_OBJECT_GET_CLASS(element), &n);
  std::map<std::string, GParamSpec*> own;
  for (guint i = 0; i < n; ++i)
    if (listed[i]->owner_type == G_OBJECT_TYPE(element)) own[listed[i]->name] = listed[i];
  g_free(listed);
  return own;
}

double property_value(GstElement* element, GParamSpec* pspec) {
  GValue v = G_VALUE_INIT;
  g_value_init(&v, pspec->value_type);
  g_object_get_property(G_OBJECT(element), pspec->name, &v);
  const double value = as_double(&v);
  g_value_unset(&v);
  return value;
}

// The plug-in lists `bandfx` and one element per effect editors offer, and
// says whose it is and under which licence; each element is named, classed
// and described for editors' effect lists and takes every format its effect
// takes. An effect without an element passes frames through.
TEST(EffectElements, OneForEachEffectEditorsOfferInAPluginThatSaysWhoseAndUnderWhichLicence) {
  GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), "bandfx");
  ASSERT_NE(plugin, nullptr);
  EXPECT_STREQ(gst_plugin_get_license(plugin), "MIT/X11");
  EXPECT_STRNE(gst_plugin_get_package(plugin), "");
  EXPECT_EQ(std::string(gst_plugin_get_origin(plugin)).rfind("https://", 0), 0u) << gst_plugin_get_origin(plugin);
  gst_object_unref(plugin);

  std::set<std::string> listed, wanted = {"bandfx"};
  GList* features = gst_registry_get_feature_list_by_plugin(gst_registry_get(), "bandfx");
  for (GList* f = features; f != nullptr; f = f->next) listed.insert(gst_plugin_feature_get_name(f->data));
  gst_plugin_feature_list_free(features);
  // Editors list elements whose class says "Effect": the generic element,
  // which takes the effect by name, is not offered beside the others.
  GstElementFactory* generic = gst_element_factory_find("bandfx");
  ASSERT_NE(generic, nullptr);
  EXPECT_EQ(std::string(gst_element_factory_get_metadata(generic, GST_ELEMENT_METADATA_KLASS)).find("Effect"),
            std::string::npos);
  gst_object_unref(generic);

  for (int i = 0; i < kEffectCount; ++i) {
    const EffectDescriptor& e = effect_at(i);
    SCOPED_TRACE(e.name);
    GstElementFactory* factory = gst_element_factory_find(gst::element_name(e).c_str());
    if (!hk::offered_in_editors(e)) {
      EXPECT_EQ(factory, nullptr);
      TestFrame input(kBGRA, kWidth, kHeight);
      input.fill_random(3u + i);
      EXPECT_TRUE(pictures_equal(library_result(e, input, 7000), input));
      continue;
    }
    wanted.insert(gst::element_name(e));
    ASSERT_NE(factory, nullptr);
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS), "Filter/Effect/Video");
    EXPECT_EQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME), hk::display_name(e));
    const std::string description = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_DESCRIPTION);
    EXPECT_EQ(description.rfind(e.summary, 0), 0u) << description;
    const std::vector<GstVideoFormat> formats = gst::effect_formats(e);
    const std::set<GstVideoFormat> taken(formats.begin(), formats.end());
    EXPECT_EQ(gst_element_factory_get_num_pad_templates(factory), 2u);
    for (const GList* t = gst_element_factory_get_static_pad_templates(factory); t != nullptr; t = t->next) {
      GstCaps* caps = gst_static_pad_template_get_caps(static_cast<GstStaticPadTemplate*>(t->data));
      EXPECT_EQ(listed_formats(caps), taken);
      gst_caps_unref(caps);
    }
    gst_object_unref(factory);
  }
  EXPECT_EQ(listed, wanted);
}

class EffectElement : public ::testing::TestWithParam<int> {};

// Strength, threads, the seed for an effect that draws grain, and the
// effect's fields alone, with the descriptor's names (as the other hosts
// spell them: "center_x" finds "center-x"), ranges, defaults and units; every
// setting of the picture controllable.
TEST_P(EffectElement, PropertiesAreTheDescriptorsFields) {
  const EffectDescriptor& e = effect_at(GetParam());
  GstElement* fx = gst_element_factory_make(gst::element_name(e).c_str(), nullptr);
  ASSERT_NE(fx, nullptr);
  GstElement* generic = gst_element_factory_make("bandfx", nullptr);
  const std::map<std::string, GParamSpec*> own = own_properties(fx);

  std::set<std::string> names, wanted = {"strength", "n-threads"};
  for (const auto& [name, pspec] : own) names.insert(name);
  if (e.draws_grain) wanted.insert("seed");
  for (int k = 0; k < e.field_count; ++k) wanted.insert(gst::gst_name(e.fields[k].name));
  ASSERT_EQ(names, wanted);

  auto controllable = [](GParamSpec* p) { return (p->flags & GST_PARAM_CONTROLLABLE) != 0; };
  GParamSpec* strength = own.at("strength");
  ASSERT_TRUE(G_IS_PARAM_SPEC_INT(strength));
  EXPECT_EQ(G_PARAM_SPEC_INT(strength)->minimum, 0);
  EXPECT_EQ(G_PARAM_SPEC_INT(strength)->maximum, gst::kMaxStrength);
  EXPECT_EQ(G_PARAM_SPEC_INT(strength)->default_value, gst::kDefaultStrength);
  EXPECT_TRUE(controllable(strength));
  EXPECT_NE(std::string(g_param_spec_get_blurb(strength)).find(e.strength_text), std::string::npos);
  EXPECT_FALSE(controllable(own.at("n-threads")));
  if (e.draws_grain) {
    ASSERT_TRUE(G_IS_PARAM_SPEC_UINT64(own.at("seed")));
    EXPECT_NE(G_PARAM_SPEC_UINT64(own.at("seed"))->default_value, 0u);
    EXPECT_EQ(property_value(fx, own.at("seed")), static_cast<double>(gst::kDefaultSeed));
  }

  for (int k = 0; k < e.field_count; ++k) {
    const EffectField& f = e.fields[k];
    SCOPED_TRACE(f.name);
    GParamSpec* pspec = own.at(gst::gst_name(f.name));
    EXPECT_EQ(g_object_class_find_property(G_OBJECT_GET_CLASS(fx), f.name), pspec);
    // The `bandfx` element names the same field with its effect's name first.
    const std::string generic_name = gst::gst_name(e.name) + "-" + pspec->name;
    EXPECT_NE(g_object_class_find_property(G_OBJECT_GET_CLASS(generic), generic_name.c_str()), nullptr);
    EXPECT_TRUE(controllable(pspec));
    const double fallback = std::clamp(hk::strength_value(e, f, gst::kDefaultStrength), f.min, f.max);
    if (f.type == FieldType::kInt32) {
      ASSERT_TRUE(G_IS_PARAM_SPEC_INT(pspec));
      EXPECT_EQ(G_PARAM_SPEC_INT(pspec)->minimum, f.min);
      EXPECT_EQ(G_PARAM_SPEC_INT(pspec)->maximum, f.max);
      EXPECT_EQ(G_PARAM_SPEC_INT(pspec)->default_value, static_cast<gint>(fallback));
    } else {
      ASSERT_TRUE(G_IS_PARAM_SPEC_DOUBLE(pspec));
      EXPECT_EQ(G_PARAM_SPEC_DOUBLE(pspec)->minimum, f.min);
      EXPECT_EQ(G_PARAM_SPEC_DOUBLE(pspec)->maximum, f.max);
      EXPECT_EQ(G_PARAM_SPEC_DOUBLE(pspec)->default_value, fallback);
    }
    EXPECT_EQ(g_param_spec_get_nick(pspec), hk::field_label(f));
    const std::string blurb = g_param_spec_get_blurb(pspec);
    EXPECT_EQ(blurb.rfind(f.explanation, 0), 0u) << blurb;
    if (f.unit != FieldUnit::kPlain) {
      EXPECT_NE(blurb.find(field_unit_name(f.unit)), std::string::npos) << blurb;
    }
  }
  gst_object_unref(generic);
  gst_object_unref(fx);

  // The descriptor's word on grain is the library's: unseeded, two renders of
  // a frame differ exactly for an effect that draws grain.
  TestFrame input(kBGRA, kWidth, kHeight);
  input.fill_random(11u);
  EXPECT_EQ(!pictures_equal(library_result(e, input, 7000), library_result(e, input, 7000)), e.draws_grain);
}

// The element with every field set gives the `bandfx` element's bytes for the
// same settings (Ground Glass: its default seed), in every format the effect
// takes, directly linked.
TEST_P(EffectElement, BytesEqualTheGenericElementsInEveryFormat) {
  const EffectDescriptor& e = effect_at(GetParam());
  const std::string nick = gst::gst_name(e.name);
  std::string own = gst::element_name(e) + " strength=7000";
  std::string generic = "bandfx effect=" + nick + " strength=7000 seed=" + std::to_string(seed_of(e));
  for (int k = 0; k < e.field_count; ++k) {
    const std::string field = gst::gst_name(e.fields[k].name), value = number(some_value(e.fields[k]));
    own += " " + field + "=" + value;
    generic += " " + nick + "-" + field + "=" + value;
  }
  bool changed = false;
  for (GstVideoFormat format : gst::effect_formats(e)) {
    SCOPED_TRACE(gst_video_format_to_string(format));
    const int code = gst::library_code(format);
    const TestFrame input = random_frame(code, kWidth, kHeight, kPadding, 0x600u + GetParam() * 32 + code);
    std::vector<TestFrame> outs;
    for (const std::string& line : {own, generic}) {
      GstHarness* h = gst_harness_new_parse(line.c_str());
      gst_harness_set_src_caps(h, video_caps(format, kWidth, kHeight));
      outs.push_back(push_and_pull(h, input, format, 3 * kFrame));
      gst_harness_teardown(h);
    }
    ASSERT_EQ(outs[0].format(), code);
    EXPECT_TRUE(pictures_equal(outs[0], outs[1]));
    changed = changed || !pictures_equal(outs[0], input);
  }
  EXPECT_TRUE(changed) << "the settings leave every picture as it was";
}

// A linear control source on the strength alone, then on every field at
// once, moves each from its lowest to its highest value over the buffers;
// every buffer gets the library's bytes for its own time's values.
TEST_P(EffectElement, ControlledPropertiesAnimateOverTheStream) {
  constexpr int kBuffers = 4;
  const EffectDescriptor& e = effect_at(GetParam());
  const GstVideoFormat format = gst::effect_formats(e).front();
  TestFrame input(gst::library_code(format), 2 * kWidth + 1, 3 * kHeight, kPadding);
  input.fill_random(0x700u + GetParam());

  std::vector<std::string> strength_alone = {"strength"}, fields;
  for (int k = 0; k < e.field_count; ++k) fields.push_back(gst::gst_name(e.fields[k].name));
  for (const std::vector<std::string>& controlled : {strength_alone, fields}) {
    SCOPED_TRACE(controlled.front());
    GstHarness* h = gst_harness_new(gst::element_name(e).c_str());
    gst_harness_set_src_caps(h, video_caps(format, input.width(), input.height()));
    const std::map<std::string, GParamSpec*> own = own_properties(h->element);
    std::vector<GstControlSource*> sources;
    for (const std::string& name : controlled) {
      GParamSpec* pspec = own.at(name);
      GstControlSource* ramp = gst_interpolation_control_source_new();
      g_object_set(ramp, "mode", GST_INTERPOLATION_MODE_LINEAR, nullptr);
      const double lowest = G_IS_PARAM_SPEC_INT(pspec) ? G_PARAM_SPEC_INT(pspec)->minimum
                                                       : G_PARAM_SPEC_DOUBLE(pspec)->minimum;
      const double highest = G_IS_PARAM_SPEC_INT(pspec) ? G_PARAM_SPEC_INT(pspec)->maximum
                                                        : G_PARAM_SPEC_DOUBLE(pspec)->maximum;
      gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(ramp), 0, lowest);
      gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(ramp), (kBuffers - 1) * kFrame, highest);
      ASSERT_TRUE(gst_object_add_control_binding(
          GST_OBJECT(h->element), gst_direct_control_binding_new_absolute(GST_OBJECT(h->element), name.c_str(), ramp)));
      sources.push_back(ramp);
    }

    std::vector<TestFrame> outs;
    for (int i = 0; i < kBuffers; ++i) {
      SCOPED_TRACE("buffer " + std::to_string(i));
      const TestFrame out = push_and_pull(h, input, format, i * kFrame);
      // Each controlled value at the buffer's time, read back as the element holds it.
      const int strength = static_cast<int>(property_value(h->element, own.at("strength")));
      std::vector<Override> overrides;
      for (std::size_t k = 0; k < fields.size(); ++k) {
        const EffectField& f = e.fields[k];
        const double value = property_value(h->element, own.at(fields[k]));
        if (controlled == fields) {
          const double want = f.min + (f.max - f.min) * i / (kBuffers - 1);
          EXPECT_NEAR(value, want, f.type == FieldType::kInt32 ? 0.5 : 1e-9 * (f.max - f.min)) << fields[k];
          overrides.push_back({&f, value});
        }
      }
      if (controlled == strength_alone) {
        EXPECT_NEAR(strength, gst::kMaxStrength * i / (kBuffers - 1), 1);
      }
      const gst::StreamPosition where{gst::StreamPosition::kFrame, static_cast<std::uint64_t>(i)};
      EXPECT_TRUE(pictures_equal(library_result(e, input, strength, overrides, seed_of(e), where, &out), out));
      outs.push_back(out);
    }
    const auto same_as_first = [&](const TestFrame& f) { return pictures_equal(f, outs.front()); };
    EXPECT_FALSE(std::all_of(outs.begin(), outs.end(), same_as_first)) << "the ramp never changed the picture";
    for (GstControlSource* ramp : sources) gst_object_unref(ramp);
    gst_harness_teardown(h);
  }
}

INSTANTIATE_TEST_SUITE_P(Offered, EffectElement, ::testing::ValuesIn(offered()), test_name);

// An element of an effect that draws grain gives the same bytes on every run
// of the same stream, on any thread count, with the grain moving from frame to
// frame: its default seed combined with each buffer's place.
TEST(EffectElements, GrainIsTheSameOnEveryRun) {
  int checked = 0;
  for (int index : offered()) {
    const EffectDescriptor& e = effect_at(index);
    if (!e.draws_grain) continue;
    SCOPED_TRACE(e.name);
    ++checked;
    const GstVideoFormat format = gst::effect_formats(e).front();
    TestFrame input(gst::library_code(format), kWidth, kHeight, kPadding);
    input.fill_random(0x800u + index);
    std::vector<TestFrame> runs[2];
    for (int run = 0; run < 2; ++run) {
      GstHarness* h = gst_harness_new_parse((gst::element_name(e) + " n-threads=" + (run ? "7" : "1")).c_str());
      gst_harness_set_src_caps(h, video_caps(format, kWidth, kHeight));
      for (int i = 0; i < 3; ++i) runs[run].push_back(push_and_pull(h, input, format, i * kFrame));
      gst_harness_teardown(h);
    }
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pictures_equal(runs[0][i], runs[1][i])) << "buffer " << i;
    EXPECT_FALSE(pictures_equal(runs[0][0], runs[0][1]));
    EXPECT_FALSE(pictures_equal(runs[0][0], input));
  }
  EXPECT_GT(checked, 0);
}

// Sixteen elements, per-effect ones and `bandfx` ones in turn, chained on one
// streaming thread, run on the process's one pool: a thread per CPU more while
// they play, none after.
TEST(EffectElements, SixteenChainedRunOnTheSharedPool) {
  constexpr int kChain = 16;
  const std::vector<int> effects = offered();
  // A format every offered effect takes.
  std::vector<GstVideoFormat> common = gst::effect_formats(effect_at(effects.front()));
  for (int i : effects) {
    const std::vector<GstVideoFormat> taken = gst::effect_formats(effect_at(i));
    std::erase_if(common, [&](GstVideoFormat f) { return std::find(taken.begin(), taken.end(), f) == taken.end(); });
  }
  ASSERT_FALSE(common.empty());
  std::string line;
  for (int i = 0; i < kChain; ++i) {
    const EffectDescriptor& e = effect_at(effects[i % effects.size()]);
    if (i > 0) line += " ! ";
    line += i % 2 == 0 ? gst::element_name(e) : "bandfx effect=" + gst::gst_name(e.name);
  }
  const int before = thread_count();
  GstHarness* chain = gst_harness_new_parse(line.c_str());
  gst_harness_set_src_caps(chain, video_caps(common.front(), kWidth, kHeight));
  TestFrame input(gst::library_code(common.front()), kWidth, kHeight, kPadding);
  input.fill_random(0x900u);
  EXPECT_EQ(push_and_pull(chain, input, common.front()).width(), kWidth);
  EXPECT_EQ(thread_count() - before, hk::cpu_count() - 1);
  gst_harness_teardown(chain);
  EXPECT_EQ(thread_count_down_to(before), before);
}

// GNOME's video-effects files: one for each element, none other, each a key
// file GLib reads with the element's display name, its effect's summary and a
// pipeline of that element alone.
TEST(EffectElements, GnomeVideoEffectsFilesNameEachElement) {
  std::set<std::string> files, wanted;
  for (const auto& entry : std::filesystem::directory_iterator(BANDFX_GNOME_EFFECTS_DIR))
    files.insert(entry.path().filename().string());
  for (int index : offered()) {
    const EffectDescriptor& e = effect_at(index);
    SCOPED_TRACE(e.name);
    const std::string name = gst::element_name(e) + ".effect";
    wanted.insert(name);
    GKeyFile* file = g_key_file_new();
    GError* error = nullptr;
    ASSERT_TRUE(g_key_file_load_from_file(file, (std::string(BANDFX_GNOME_EFFECTS_DIR "/") + name).c_str(),
                                          G_KEY_FILE_NONE, &error))
        << (error ? error->message : "");
    auto value = [&](const char* key) {
      gchar* text = g_key_file_get_locale_string(file, "Effect", key, nullptr, nullptr);
      std::string out = text ? text : "";
      g_free(text);
      return out;
    };
    EXPECT_EQ(value("Name"), hk::display_name(e));
    EXPECT_EQ(value("Comment"), e.summary);
    // One category of the format's list, from the effect's kind.
    static const std::set<std::string> kGnomeCategories = {"Analysis;", "Blur;",  "Colors;", "Fancy;",
                                                           "Geometry;", "Noise;", "Time;"};
    EXPECT_EQ(kGnomeCategories.count(value("Category")), 1u) << "category '" << value("Category") << "'";
    GstElement* bin = gst_parse_bin_from_description(value("PipelineDescription").c_str(), TRUE, &error);
    ASSERT_NE(bin, nullptr) << error->message;
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(bin));
    std::vector<std::string> factories;
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
      factories.push_back(GST_OBJECT_NAME(gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)))));
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    EXPECT_EQ(factories, std::vector<std::string>{gst::element_name(e)});
    gst_object_unref(bin);
    g_key_file_free(file);
  }
  EXPECT_EQ(files, wanted);
}

}  // namespace
}  // namespace bandfx::gst_test
