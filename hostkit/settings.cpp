// SPDX-License-Identifier: MIT
#include "hostkit/settings.h"

#include <cctype>
#include <charconv>
#include <new>
#include <vector>

#include "interface/catalogue.h"
#include "interface/entry_points.h"

namespace bandfx::hostkit {

namespace {

// The string_view is copied into a std::string before joining, because C++20 has no operator+ for
// a string and a view.
std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The shortest text that reads back as the same double: "-90", "0.25", "nan".
std::string number(double value) {
  // The longest shortest-form double takes 24 characters, so 32 leave room. std::to_chars writes
  // no terminating zero, which is why the string is built from the range up to `end`.
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc{} ? std::string(text, end) : std::string("?");
}

// `name` in lower case with `blank` for each blank, '-' and '_'.
std::string lower_case(std::string_view name, char blank) {
  std::string out;
  out.reserve(name.size());
  // std::tolower is undefined for a negative char, so each byte goes through unsigned char first.
  for (const char c : name)
    out += (c == ' ' || c == '-' || c == '_') ? blank : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Built once, on the first call, in the catalogue's order. effect_named relies on that order:
// entry i here must name entry i of catalogue().
const std::vector<std::string>& catalogue_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const EffectDescriptor* e : catalogue()) out.emplace_back(e->name);
    return out;
  }();
  return names;
}

}  // namespace

std::string name_key(std::string_view name) { return lower_case(name, ' '); }

std::string dashed_name(std::string_view name) { return lower_case(name, '-'); }

// The whole list is searched for an exact match before keys are compared, so an exact spelling
// wins even over an earlier entry with the same key. The result refers into the caller's `names`,
// which must outlive it.
const std::string& match_effect_name(std::span<const std::string> names, std::string_view wanted) {
  for (const std::string& n : names)
    if (n == wanted) return n;
  const std::string key = name_key(wanted);
  for (const std::string& n : names)
    if (name_key(n) == key) return n;
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : ", ") + quoted(n);
  throw SettingsError("unknown effect " + quoted(wanted) + "; the effects are " + list);
}

const EffectDescriptor& effect_named(std::string_view wanted) {
  const auto& names = catalogue_names();
  const std::string& name = match_effect_name(names, wanted);
  // The matched string lies inside `names`, so its distance from the first element is its index,
  // and the same index picks the descriptor.
  return *catalogue()[static_cast<std::size_t>(&name - names.data())];
}

const EffectField& field_named(const EffectDescriptor& effect, std::string_view name) {
  // The list for the error message grows during the search and is complete only when no field has
  // matched.
  std::string list;
  for (int i = 0; i < effect.field_count; ++i) {
    if (name == effect.fields[i].name) return effect.fields[i];
    list += (i > 0 ? ", " : "") + std::string(effect.fields[i].name);
  }
  throw SettingsError(quoted(effect.name) + " has no field " + quoted(name) +
                      (list.empty() ? "; it has no fields" : "; its fields are " + list));
}

void check_field_value(const EffectDescriptor& effect, const EffectField& field, double value) {
  // Both bounds are inclusive. The test asks whether the value is inside, so NaN, for which both
  // comparisons are false, falls through to the throw.
  if (value >= field.min && value <= field.max) return;
  const std::string unit =
      field.unit == FieldUnit::kPlain ? "" : std::string(" (") + field_unit_name(field.unit) + ")";
  throw SettingsError("field " + quoted(field.name) + " of " + quoted(effect.name) + " takes " +
                      number(field.min) + " to " + number(field.max) + unit + ", not " + number(value));
}

ParamBlock strength_block(const EffectDescriptor& effect, int strength) {
  // Returning here lets callers read a null block as "this effect has none", since a failed
  // allocation throws below.
  if (effect.make_block == nullptr) return {};
  int size = 0;
  // The strength as GetParamBuffer turns it into s.
  ParamBlock block(effect.make_block(strength / 10000.0, &size), &ReleaseParamBuffer);
  if (!block) throw std::bad_alloc();
  return block;
}

double strength_value(const EffectDescriptor& effect, const EffectField& field, int strength) {
  if (effect.make_block == nullptr) return 0.0;
  int size = 0;
  const ParamBlock block(effect.make_block(strength / 10000.0, &size), &ReleaseParamBuffer);
  return block ? read_field(field, block.get()) : 0.0;
}

void Settings::set_field(std::string_view name, double value) { set_field(field_named(*effect, name), value); }

// `field` must be an element of this effect's own array, not a copy, because its address gives the
// index. The check runs first, so a refused value leaves the earlier setting in place.
void Settings::set_field(const EffectField& field, double value) {
  check_field_value(*effect, field, value);
  fields[static_cast<std::size_t>(&field - effect->fields)] = value;
}

ParamBlock Settings::make_block() const {
  ParamBlock block = strength_block(*effect, strength);
  if (!block) return block;
  // Fields without a value keep what the strength gave them. Nothing is checked against the ranges
  // here, so values stored directly in `fields` are written as they stand.
  for (int i = 0; i < effect->field_count; ++i)
    if (const auto& value = fields[static_cast<std::size_t>(i)]) write_field(effect->fields[i], block.get(), *value);
  return block;
}

RenderOptions Settings::render_options() const {
  RenderOptions options;
  // The flag is kept apart from the number, so a seed of 0 still counts as a seed.
  options.seeded = seed.has_value();
  options.seed = seed.value_or(0);
  return options;
}

}  // namespace bandfx::hostkit
