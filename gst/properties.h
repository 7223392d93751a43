// SPDX-License-Identifier: MIT
// The element's properties, read off the effect descriptors: the effect enum,
// the strength, one property per user-facing block field, the thread count and
// the grain seed. The element and the docs' table generator both use these.
#pragma once

#include <string>
#include <vector>

#include <glib-object.h>

#include "effects/descriptor.h"
#include "hostkit/settings.h"

namespace bandfx::gst {

inline constexpr int kDefaultStrength = hostkit::kDefaultStrength;
inline constexpr int kMaxStrength = 10000;

enum PropertyId : guint {
  kPropEffect = 1,
  kPropStrength,
  kPropNThreads,
  kPropSeed,
  kPropFirstField,  // field k of field_properties() is kPropFirstField + k
};

// A catalogue or field name as GStreamer spells names: lower case, '-' for
// blanks and underscores ("Zoom Blur" -> "zoom-blur", "center_x" -> "center-x").
std::string gst_name(const char* name);

// The enum of the `effect` property: value i is catalogue entry i, its nick
// the entry's gst_name.
GType effect_enum_type();

struct FieldProperty {
  int effect;  // catalogue index
  const EffectField* field;
  std::string name;  // "<effect>-<field>": "swirl-angle", "zoom-blur-center-x"
};

// Every user-facing field of the catalogue, in catalogue order, then field order.
const std::vector<FieldProperty>& field_properties();

// The pspecs of every property of the `bandfx` element, the one for id
// kPropEffect first and the others in id order. The caller owns the
// (floating) pspecs.
std::vector<GParamSpec*> property_specs();

// The per-effect elements: one for each effect editors offer
// (hostkit::offered_in_editors), named "bandfx-" and the effect's gst_name
// ("bandfx-zoom-blur"), listed as its display_name ("Zoom Blur (bandfx)").
std::string element_name(const EffectDescriptor& effect);

// The seed a per-effect element of an effect that draws grain starts with, so
// that renders of the same stream repeat unless the user picks another.
inline constexpr guint64 kDefaultSeed = 0x62616e6466786770ULL;

// A property of a per-effect element and the id the element installs it
// under: the ids of the `bandfx` element's properties that set the same
// thing, so both kinds of element read their settings alike.
struct ElementProperty {
  guint id;
  GParamSpec* pspec;  // floating, owned by the caller
};

// The properties of the element of catalogue entry `effect`: the strength,
// the thread count, the seed for an effect that draws grain, then the
// effect's own fields under their names alone ("center-x"), in field order.
std::vector<ElementProperty> effect_property_specs(int effect);

}  // namespace bandfx::gst
