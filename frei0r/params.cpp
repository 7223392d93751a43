// SPDX-License-Identifier: MIT
#include "frei0r/params.h"

#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "frei0r/plugins.h"
#include "interface/catalogue.h"
#include "hostkit/settings.h"
#include "runtime/splitmix.h"

namespace bandfx::frei0r {

std::string plugin_name(const EffectDescriptor& effect) {
  for (const PluginName& p : kPluginNames) {
    // Going through string_view compares the text; two char pointers would compare as addresses.
    if (std::string_view(effect.name) == p.effect) return p.plugin;
  }
  return {};
}

const EffectDescriptor* effect_of_plugin(std::string_view plugin) {
  const int row = find_plugin(plugin);
  // A negative row means the table has no such plug-in and must not be used as an index.
  return row < 0 ? nullptr : find_effect(kPluginNames[row].effect);
}

std::uint64_t grain_seed(double time) {
  // Released plug-ins draw with this base; changing it changes every seeded frame.
  constexpr std::uint64_t kBaseSeed = 0x62616e646678f0f0ULL;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(time == 0.0 ? 0.0 : time);
  return splitmix64(kBaseSeed ^ splitmix64(bits));
}

const EffectField* param_field(const EffectDescriptor& effect, int index) {
  if (index < 1) return nullptr;
  int n = 0;
  // The count n runs on through both passes. If fields A and C follow the strength and B and D do
  // not, indexes 1 to 4 give B, D, A, C.
  for (const bool follows : {false, true}) {
    for (int i = 0; i < effect.field_count; ++i) {
      if (effect.fields[i].follows_strength == follows && ++n == index) return &effect.fields[i];
    }
  }
  return nullptr;
}

// Only the limits of int bound the result: -0.1 gives -1000 and 300000 gives the largest int. The
// limits are tested before the conversion because a value beyond int has no defined result there.
int strength_code(double value) {
  const double scaled = value * 10000.0;
  if (scaled >= 2147483647.0) return std::numeric_limits<int>::max();
  if (scaled <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(std::lround(scaled));
}

double field_value(const EffectField& field, double x) {
  // std::lerp is exact at both ends and monotonic, so 0 and 1 give the range's
  // own limits whatever rounding min + (max - min) would bring. It makes NaN
  // of an infinite x (infinity x 0 for a range end at 0): that one goes to the
  // map's limit instead.
  const double v = std::isinf(x) ? (x > 0) == (field.max > field.min) ? HUGE_VAL : -HUGE_VAL
                                 : std::lerp(field.min, field.max, x);
  // Halves round away from zero. On a range of 0..10 an x of 0.26 gives 2.6 and so 3.
  return field.type == FieldType::kInt32 ? std::round(v) : v;
}

double field_position(const EffectField& field, double value) {
  // The range must not be empty, since its width is the divisor. On -360..360 a value of 180 gives
  // 0.75.
  return (value - field.min) / (field.max - field.min);
}

double default_value(const EffectDescriptor& effect, const EffectField& field) {
  return hostkit::strength_value(effect, field, hostkit::kDefaultStrength);
}

std::string number_text(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminating zero, so the string is built from both pointers. The shortest
  // form of a double needs at most 24 characters, which fit the buffer.
  return error == std::errc{} ? std::string(text, end) : std::string("nan");
}

std::string with_unit(const EffectField& field, const std::string& numbers) {
  // A plain number has no unit to show; a fraction is of the frame's size.
  switch (field.unit) {
    case FieldUnit::kPlain:
      return numbers;
    case FieldUnit::kFraction:
      return numbers + " of the frame";
    default:
      return numbers + " " + field_unit_name(field.unit);
  }
}

std::string mapping_text(const EffectField& field) {
  return "0..1 \u2194 " + with_unit(field, number_text(field.min) + ".." + number_text(field.max));
}

std::string explanation(const EffectDescriptor& effect, int index) {
  if (index == 0) {
    return "Effect strength: 0..1 \u2194 0..10000, the library's strength (rounded to the nearest step; values "
           "outside 0..1 are passed on as well); default 0.5";
  }
  const EffectField* field = param_field(effect, index);
  if (field == nullptr) return {};
  const EffectField& f = *field;
  std::string text = std::string(f.explanation) + "; " + mapping_text(f);
  if (f.type == FieldType::kInt32) text += ", rounded to a whole number";
  // The default appears twice, as the host's position and as the field's own value, for example
  // "0.75 (180 degrees)".
  text += " (values outside 0..1 extrapolate); default " + number_text(default_position(effect, f)) + " (" +
          with_unit(f, number_text(default_value(effect, f))) + ")";
  if (f.follows_strength) text += ", which follows the strength until the parameter is set to another value";
  return text;
}

}  // namespace bandfx::frei0r
