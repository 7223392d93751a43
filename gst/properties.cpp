// SPDX-License-Identifier: MIT
#include "gst/properties.h"

#include <algorithm>
#include <memory>

#include <gst/gst.h>

#include "hostkit/editors.h"
#include "interface/catalogue.h"

namespace bandfx::gst {

// Turns the effect catalogue into GObject properties: an enum type naming the effects, one flat
// list of their fields, and the GParamSpecs for both the general element and the per-effect ones.
// Effects are known throughout by their catalogue index, which is the enum value and the link from
// a field back to its effect. property_specs() walks the whole field list, while
// effect_property_specs() picks one effect's entries but numbers them by their place in the whole
// list. Text composed for a spec goes through keep(), since the specs only point at it.
std::string gst_name(const char* name) { return hostkit::dashed_name(name); }

GType effect_enum_type() {
  // A GType name can be registered only once per process, so the static's initialiser does it on
  // the first call, even when threads race to it.
  static const GType type = [] {
    // GLib keeps the table for the life of the process.
    static std::vector<std::string> nicks;
    static std::vector<GEnumValue> values;
    const auto effects = catalogue();
    nicks.reserve(effects.size());
    for (const EffectDescriptor* e : effects) nicks.push_back(gst_name(e->name));
    // Pointers into nicks are taken only once it is full: growing the vector would move short
    // strings and leave earlier c_str() results dangling.
    for (std::size_t i = 0; i < effects.size(); ++i) {
      values.push_back({static_cast<gint>(i), effects[i]->name, nicks[i].c_str()});
    }
    // GLib finds the end of the table by this entry of null names.
    values.push_back({0, nullptr, nullptr});
    return g_enum_register_static("GstBandfxEffect", values.data());
  }();
  return type;
}

// An entry's index also fixes its property id in effect_property_specs(), so the order here, by
// effect and then by field, must hold for the life of the process.
const std::vector<FieldProperty>& field_properties() {
  static const std::vector<FieldProperty> fields = [] {
    std::vector<FieldProperty> out;
    const auto effects = catalogue();
    for (std::size_t i = 0; i < effects.size(); ++i) {
      const EffectDescriptor& e = *effects[i];
      for (int k = 0; k < e.field_count; ++k) {
        // The effect's name in front keeps fields of the same name in two effects apart on the one
        // general element.
        out.push_back({static_cast<int>(i), &e.fields[k], gst_name(e.name) + "-" + gst_name(e.fields[k].name)});
      }
    }
    return out;
  }();
  return fields;
}

namespace {

constexpr GParamFlags kFlags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
constexpr GParamFlags kControllable =
    static_cast<GParamFlags>(kFlags | GST_PARAM_CONTROLLABLE | GST_PARAM_MUTABLE_PLAYING);

// ParamSpecs keep their strings only by reference under G_PARAM_STATIC_STRINGS.
const char* keep(std::string text) {
  // The vector moves its pointers when it grows, not the strings, so text handed out earlier stays
  // put. Nothing is released, so each call costs memory until exit.
  static std::vector<std::unique_ptr<std::string>> kept;
  kept.push_back(std::make_unique<std::string>(std::move(text)));
  return kept.back()->c_str();
}

// The field's default: its value at the default strength, held to the range
// offered; reading an unset field gives its value at the current strength.
double field_default(const EffectDescriptor& e, const EffectField& f) {
  // GLib wants a default inside the spec's range: a computed 1.2 for a field offered from 0 to 1
  // becomes 1.
  return std::clamp(hostkit::strength_value(e, f, kDefaultStrength), f.min, f.max);
}

GParamSpec* number_spec(const EffectField& f, const char* name, const char* nick, const char* blurb, double value) {
  if (f.type == FieldType::kInt32) {
    // The casts drop fractions, so a default of 2.7 becomes 2; bounds and default are cut alike,
    // which keeps the default in range.
    return g_param_spec_int(name, nick, blurb, static_cast<gint>(f.min), static_cast<gint>(f.max),
                            static_cast<gint>(value), kControllable);
  }
  return g_param_spec_double(name, nick, blurb, f.min, f.max, value, kControllable);
}

GParamSpec* field_spec(const FieldProperty& p) {
  const EffectDescriptor& e = *catalogue()[p.effect];
  const EffectField& f = *p.field;
  const char* nick = keep(std::string(e.name) + ": " + f.name);
  const char* blurb =
      keep(std::string(f.explanation) + " (" + field_unit_name(f.unit) + "; \"" + e.name + "\" only)");
  return number_spec(f, keep(p.name), nick, blurb, field_default(e, f));
}

// A unit as a per-effect element's blurb ends: " (unit: degrees)"; nothing
// for a plain number.
std::string unit_words(FieldUnit unit) {
  if (unit == FieldUnit::kPlain) return "";
  if (unit == FieldUnit::kFraction) return " (unit: fraction of the frame)";
  return std::string(" (unit: ") + field_unit_name(unit) + ")";
}

GParamSpec* n_threads_spec() {
  return g_param_spec_uint("n-threads", "Threads", "Maximum number of threads to use (0 = one per CPU)", 0,
                           G_MAXUINT, 0, static_cast<GParamFlags>(kFlags | GST_PARAM_MUTABLE_PLAYING));
}

GParamSpec* seed_spec(const char* blurb, guint64 value) {
  return g_param_spec_uint64("seed", "Seed", blurb, 0, G_MAXUINT64, value,
                             static_cast<GParamFlags>(kFlags | GST_PARAM_MUTABLE_PLAYING));
}

// How a buffer's grain follows the seed, for both kinds of element.
constexpr const char* kSeedPlace =
    "each buffer's grain is drawn from this seed and the buffer's place in the stream (its PTS as a frame "
    "number at the negotiated frame rate, else its PTS in nanoseconds, else its count since start), so the "
    "grain moves from frame to frame and is the same on every run and thread count (0 = fresh grain on every "
    "frame)";

}  // namespace

// Four common specs come first, so the field at index k of field_properties() has its spec at
// index 4 + k.
std::vector<GParamSpec*> property_specs() {
  std::vector<GParamSpec*> pspecs;
  pspecs.push_back(g_param_spec_enum("effect", "Effect", "The effect to run", effect_enum_type(), 0,
                                    static_cast<GParamFlags>(kFlags | GST_PARAM_MUTABLE_PLAYING)));
  pspecs.push_back(g_param_spec_int("strength", "Strength",
                                   "Strength of the effect; every unset field follows it", 0, kMaxStrength,
                                   kDefaultStrength, kControllable));
  pspecs.push_back(n_threads_spec());
  pspecs.push_back(seed_spec(keep(std::string("\"Ground Glass\": ") + kSeedPlace), 0));
  for (const FieldProperty& p : field_properties()) pspecs.push_back(field_spec(p));
  return pspecs;
}

std::string element_name(const EffectDescriptor& effect) { return "bandfx-" + gst_name(effect.name); }

std::vector<ElementProperty> effect_property_specs(int effect) {
  const EffectDescriptor& e = *catalogue()[effect];
  std::vector<ElementProperty> out;
  out.push_back({kPropStrength,
                 g_param_spec_int("strength", "Strength",
                                  keep("Strength of the effect in ten-thousandths of its full measure, s = "
                                       "strength / 10000: " + std::string(e.strength_text) +
                                       "; every field left unset follows it"),
                                  0, kMaxStrength, kDefaultStrength, kControllable)});
  out.push_back({kPropNThreads, n_threads_spec()});
  if (e.draws_grain) {
    out.push_back({kPropSeed, seed_spec(keep(std::string("The grain's seed: ") + kSeedPlace), kDefaultSeed)});
  }
  const auto& fields = field_properties();
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (fields[k].effect != effect) continue;
    const EffectField& f = *fields[k].field;
    const char* blurb = keep(std::string(f.explanation) + unit_words(f.unit));
    // The id counts from the full list: if earlier effects hold entries 0 to 4, this effect's
    // first field gets kPropFirstField + 5, not kPropFirstField.
    out.push_back({static_cast<guint>(kPropFirstField + k),
                   number_spec(f, keep(gst_name(f.name)), keep(hostkit::field_label(f)), blurb, field_default(e, f))});
  }
  return out;
}

}  // namespace bandfx::gst
