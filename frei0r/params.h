// SPDX-License-Identifier: MIT
// What a frei0r host sees of an effect, read from its descriptor: the plug-in
// name, and the parameters (the strength, then the descriptor's fields) with
// the linear map from frei0r's 0..1 onto each field's own range. The plug-ins,
// the generated Kdenlive and Shotcut descriptions and docs/frei0r.md's table are all
// made from these functions, so a range or a text is written once, in the
// effect's descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "effects/descriptor.h"
#include "hostkit/editors.h"

namespace bandfx::frei0r {

// The effect's plug-in name from the table of frei0r/plugins.h
// ("Zoom Blur" -> "bandfx_zoom_blur"); empty for an effect it does not list.
std::string plugin_name(const EffectDescriptor& effect);

// The catalogue effect the table gives the plug-in `plugin`, or null.
const EffectDescriptor* effect_of_plugin(std::string_view plugin);

// The name editors list the plug-in under ("Swirl (bandfx)") and whether they
// offer it, as every host of ours has them. The plug-in's frei0r name stays
// plugin_name: hosts match saved projects on that one; the plug-ins of the
// effects editors do not offer are still built for the projects that name them.
using hostkit::display_name;
using hostkit::offered_in_editors;

// The seed every plug-in renders a frame with, from a fixed base and the
// frame's time as f0r_update gets it: the same frame at the same time draws
// the same grain ("Ground Glass") in a preview and in the final render, on
// any thread count; other times draw other grain. -0 counts as 0.
std::uint64_t grain_seed(double time);

inline constexpr const char* kStrengthName = "strength";

// Parameter 0 is the strength; the effect's fields follow, those the strength
// does not drive first and those it drives last, each group in the
// descriptor's order. ffmpeg's filter_params are positional, so a user can set
// the centre without pinning the strength-driven fields; command lines rely on
// this order, it never changes.
inline int param_count(const EffectDescriptor& effect) { return 1 + effect.field_count; }

// The field of parameter `index`, 1 <= index < param_count; null otherwise.
const EffectField* param_field(const EffectDescriptor& effect, int index);

// The library's strength for a frei0r value: 0..1 onto 0..10000, rounded to
// the nearest step (0.57 x 10000 is 5699.999... in doubles), saturated to int.
int strength_code(double value);

// The field's value for the frei0r value `x`: min + x (max - min), exactly min
// at 0 and max at 1, extrapolated outside 0..1 (an infinite x gives the
// map's infinite limit); an integer field takes the nearest whole number, so
// a slider position lands on the value it shows.
double field_value(const EffectField& field, double x);

// The frei0r value of a field's value: the inverse map.
double field_position(const EffectField& field, double value);

// The field's value in the block of strength 5000 (0 if the heap refuses the block).
double default_value(const EffectDescriptor& effect, const EffectField& field);

// The frei0r default of a field: the position of default_value.
inline double default_position(const EffectDescriptor& effect, const EffectField& field) {
  return field_position(field, default_value(effect, field));
}

// The shortest text that reads back as the same double: "0.5", "-360", "1e-05".
std::string number_text(double value);

// A number with the field's unit: "180 degrees", "0.25 of the frame", or a
// plain number alone.
std::string with_unit(const EffectField& field, const std::string& number);

// The map in words: "0..1 ↔ -360..360 degrees".
std::string mapping_text(const EffectField& field);

// The plug-in's explanation of parameter `index`: what it does, the map, the
// default, and whether it follows the strength.
std::string explanation(const EffectDescriptor& effect, int index);

// A label for menus and panels: "center_x" -> "Center x".
using hostkit::field_label;

}  // namespace bandfx::frei0r
