// SPDX-License-Identifier: MIT
#include "tests/frei0r/reference.h"

#include <cmath>
#include <cstring>
#include <limits>

extern "C" {
#include <libavutil/frame.h>
}

#include "effects/descriptor.h"
#include "frame/pixel_format.h"
#include "frei0r/params.h"
#include "frei0r/plugins.h"
#include "hostkit/whole_frame.h"
#include "interface/catalogue.h"
#include "interface/entry_points.h"

namespace bandfx::frei0r_test {

namespace {

// The descriptor's field called `name`, if the effect has one.
const EffectField* field_named(const std::string& effect, std::string_view name) {
  const EffectDescriptor* d = find_effect(effect.c_str());
  if (d == nullptr) return nullptr;
  for (int i = 0; i < d->field_count; ++i) {
    if (name == d->fields[i].name) return &d->fields[i];
  }
  return nullptr;
}

// Whether the field lies inside a block of `bytes`.
bool fits(const EffectField& f, const Block& bytes) {
  // A 32-bit integer field takes 4 bytes and the other types 8, so an int field at offset 8 needs
  // a block of at least 12 bytes. An empty block fits no field.
  const std::size_t width = f.type == FieldType::kInt32 ? 4 : 8;
  return f.offset + width <= bytes.size();
}

}  // namespace

std::string effect_of_plugin(std::string_view plugin) {
  const int row = frei0r::find_plugin(plugin);
  return row < 0 ? std::string() : frei0r::kPluginNames[row].effect;
}

std::string plugin_of_effect(std::string_view effect) {
  for (const frei0r::PluginName& p : frei0r::kPluginNames) {
    if (effect == p.effect) return p.plugin;
  }
  return {};
}

std::vector<std::string> parameter_names(const std::string& effect) {
  const EffectDescriptor* d = find_effect(effect.c_str());
  if (d == nullptr) return {};
  std::vector<std::string> names = {"strength"};
  // Two passes put the fields that keep their value when the strength changes ahead of those it
  // drives, each group in descriptor order. The tests compare this list with the plug-in's
  // parameters index by index.
  for (int i = 0; i < d->field_count; ++i) {
    if (!d->fields[i].follows_strength) names.emplace_back(d->fields[i].name);
  }
  for (int i = 0; i < d->field_count; ++i) {
    if (d->fields[i].follows_strength) names.emplace_back(d->fields[i].name);
  }
  return names;
}

double mapped_value(const std::string& effect, std::string_view name, double x) {
  const EffectField* f = field_named(effect, name);
  if (f == nullptr) return std::nan("");
  // std::lerp gives exactly min at 0 and max at 1, and extrapolates outside that range.
  const double v = std::lerp(f->min, f->max, x);
  return f->type == FieldType::kInt32 ? std::round(v) : v;
}

double test_position(const std::string& effect, std::string_view name) {
  if (name == "strength") return 0.8;
  const EffectDescriptor* d = find_effect(effect.c_str());
  const EffectField* f = field_named(effect, name);
  if (d == nullptr || f == nullptr) return std::nan("");
  Block defaults;
  // Stays NaN if the default can't be read. NaN differs from every number, so the first candidate
  // below is then taken.
  double at_default = std::nan("");
  if (make_block(effect, 0.5, {}, defaults)) read_field(effect, defaults, name, at_default);
  constexpr double kPositions[] = {0.375, 0.625, 0.875, 0.125};
  // Starting at the field's own index gives neighbouring fields different positions: field 1 tries
  // 0.625, 0.875, 0.125, then 0.375. The comparison is on mapped values because integer fields
  // round: over 0..10, 0.375 maps to 3.75 and becomes 4, so a default of 4 moves on to the next
  // position.
  const int place = static_cast<int>(f - d->fields);
  for (int k = 0; k < 4; ++k) {
    const double x = kPositions[(place + k) % 4];
    if (mapped_value(effect, name, x) != at_default) return x;
  }
  return std::nan("");
}

int strength_code(double value) {
  const double scaled = value * 10000.0;
  // Saturates before rounding, so huge and infinite strengths become the int limits; 0.5 becomes
  // 5000.
  if (scaled >= 2147483647.0) return std::numeric_limits<int>::max();
  if (scaled <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(std::lround(scaled));
}

bool make_block(const std::string& effect, double strength, const std::vector<Setting>& fields, Block& block) {
  block.clear();
  int size = 0;
  void* made = GetParamBuffer(effect.c_str(), strength_code(strength), &size);
  // A null buffer leaves the block empty, which still succeeds when no fields are given. Otherwise
  // the bytes are copied out before the buffer is released.
  if (made != nullptr) {
    const auto* bytes = static_cast<const unsigned char*>(made);
    block.assign(bytes, bytes + size);
    ReleaseParamBuffer(made);
  }
  // Settings go in after the strength has filled the block, so they override what it derived. On
  // failure, earlier settings stay written.
  for (const Setting& s : fields) {
    const EffectField* f = field_named(effect, s.name);
    if (f == nullptr || !fits(*f, block)) return false;
    write_field(*f, block.data(), s.value);
  }
  return true;
}

bool read_field(const std::string& effect, const Block& block, std::string_view name, double& value) {
  const EffectField* f = field_named(effect, name);
  if (f == nullptr || !fits(*f, block)) return false;
  // Qualified because this function hides the library's function of the same name.
  value = bandfx::read_field(*f, block.data());
  return true;
}

void apply(const std::string& effect, const Block& block, int width, int height, const std::uint8_t* in,
           std::uint8_t* out, double time) {
  filter_check_format(effect.c_str(), kRGBA);
  AVFrame src{}, dst{};
  for (AVFrame* f : {&src, &dst}) {
    f->linesize[0] = width * 4;
    f->width = width;
    f->height = height;
    f->format = kRGBA;
  }
  src.data[0] = const_cast<std::uint8_t*>(in);
  dst.data[0] = out;
  const EffectDescriptor* e = find_effect(effect.c_str());
  if (e == nullptr) return;
  RenderOptions options;
  // Takes the seed from the frame time, so equal times give equal grain.
  options.seeded = true;
  options.seed = frei0r::grain_seed(time);
  // One band covers the whole frame, the reference for frames the plug-in cuts into bands.
  render_band(*e, &dst, &src, block.empty() ? nullptr : block.data(), 0, height, options);
}

}  // namespace bandfx::frei0r_test
