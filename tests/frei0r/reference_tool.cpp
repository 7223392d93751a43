// SPDX-License-Identifier: MIT
// The library's bytes for what a frei0r host ran, for the host tests.
//
//   bandfx_frei0r_reference names PLUGIN.so
//       the plug-in's parameter names in index order, one a line
//   bandfx_frei0r_reference effect PLUGIN_NAME
//       the plug-in's catalogue effect on one line, and on the next "passes"
//       for an effect that passes frames through, "changes" for the others
//   bandfx_frei0r_reference params PLUGIN_NAME
//       per parameter in the plug-in's order, from the effect's descriptor:
//       name, the ends of the range 0..1 maps onto, and the default in 0..1
//       (strength: 0 10000 0.5)
//   bandfx_frei0r_reference settings PLUGIN_NAME
//       per parameter in the plug-in's order, name=value with a value in 0..1
//       off its default (test_position in reference.h)
//   bandfx_frei0r_reference apply PLUGIN_NAME WIDTH HEIGHT IN OUT [name=value ...]
//       every RGBA frame of IN through the library directly, written to OUT;
//       the values are the plug-in's 0..1 ones: a field takes the value
//       mapped_value gives (reference.h), or follows the strength at its
//       default
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interface/catalogue.h"
#include "tests/frei0r/f0r_loader.h"
#include "tests/frei0r/reference.h"

namespace ft = bandfx::frei0r_test;

namespace {

int names(const char* path) {
  ft::F0rPlugin plugin(path);
  if (!plugin.ok()) {
    std::fprintf(stderr, "%s: %s\n", path, plugin.error.c_str());
    return 1;
  }
  f0r_plugin_info_t info{};
  plugin.get_plugin_info(&info);
  for (int i = 0; i < info.num_params; ++i) {
    f0r_param_info_t p{};
    plugin.get_param_info(&p, i);
    std::printf("%s\n", p.name);
  }
  return 0;
}

const bandfx::EffectDescriptor* descriptor(const char* plugin) {
  return bandfx::find_effect(ft::effect_of_plugin(plugin).c_str());
}

const bandfx::EffectField* field_named(const bandfx::EffectDescriptor* e, const std::string& name) {
  for (int j = 0; e != nullptr && j < e->field_count; ++j) {
    if (name == e->fields[j].name) return &e->fields[j];
  }
  return nullptr;
}

int effect(const char* plugin) {
  const bandfx::EffectDescriptor* e = descriptor(plugin);
  if (e == nullptr) return std::fprintf(stderr, "no effect for %s\n", plugin), 2;
  std::printf("%s\n%s\n", e->name, e->passes_through() ? "passes" : "changes");
  return 0;
}

int params(const char* plugin) {
  const bandfx::EffectDescriptor* e = descriptor(plugin);
  if (e == nullptr) return std::fprintf(stderr, "no effect for %s\n", plugin), 2;
  std::printf("strength 0 10000 0.5\n");
  const std::vector<std::string> order = ft::parameter_names(e->name);
  for (std::size_t i = 1; i < order.size(); ++i) {
    const bandfx::EffectField& f = *field_named(e, order[i]);
    ft::Block block;
    double d = 0;
    ft::make_block(e->name, 0.5, {}, block);
    ft::read_field(e->name, block, f.name, d);
    std::printf("%s %.17g %.17g %.17g\n", f.name, f.min, f.max, (d - f.min) / (f.max - f.min));
  }
  return 0;
}

int settings(const char* plugin) {
  const bandfx::EffectDescriptor* e = descriptor(plugin);
  if (e == nullptr) return std::fprintf(stderr, "no effect for %s\n", plugin), 2;
  for (const std::string& name : ft::parameter_names(e->name))
    std::printf("%s=%g\n", name.c_str(), ft::test_position(e->name, name));
  return 0;
}

int apply(int argc, char** argv) {
  const std::string effect = ft::effect_of_plugin(argv[2]);
  const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  double strength = 0.5;
  std::vector<ft::Setting> fields;
  for (int i = 7; i < argc; ++i) {
    const char* eq = std::strchr(argv[i], '=');
    if (eq == nullptr) return std::fprintf(stderr, "not name=value: %s\n", argv[i]), 2;
    const std::string name(argv[i], static_cast<std::size_t>(eq - argv[i]));
    const double value = std::strtod(eq + 1, nullptr);
    if (name == "strength") {
      strength = value;
      continue;
    }
    const bandfx::EffectDescriptor* e = descriptor(argv[2]);
    const bandfx::EffectField* f = field_named(e, name);
    if (f == nullptr) return std::fprintf(stderr, "no parameter %s\n", name.c_str()), 2;
    ft::Block defaults;
    double d = 0;
    ft::make_block(e->name, 0.5, {}, defaults);
    ft::read_field(e->name, defaults, f->name, d);
    if (value == (d - f->min) / (f->max - f->min)) continue;  // at its default it follows the strength
    fields.push_back({name, ft::mapped_value(e->name, name, value)});
  }
  ft::Block block;
  if (effect.empty() || width <= 0 || height <= 0 || !ft::make_block(effect, strength, fields, block)) {
    std::fprintf(stderr, "bad plug-in, size or field for %s\n", argv[2]);
    return 2;
  }
  std::ifstream in(argv[5], std::ios::binary);
  if (!in) return std::fprintf(stderr, "cannot read %s\n", argv[5]), 2;
  const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t frame = static_cast<std::size_t>(width) * height * 4;
  if (input.empty() || input.size() % frame != 0) {
    std::fprintf(stderr, "%s does not hold whole %dx%d RGBA frames\n", argv[5], width, height);
    return 2;
  }
  std::vector<std::uint8_t> output(input.size());
  for (std::size_t at = 0; at < input.size(); at += frame) {
    ft::apply(effect, block, width, height, input.data() + at, output.data() + at);
  }
  std::ofstream out(argv[6], std::ios::binary);
  out.write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(output.size()));
  return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "names") == 0) return names(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "effect") == 0) return effect(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "params") == 0) return params(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "settings") == 0) return settings(argv[2]);
  if (argc >= 7 && std::strcmp(argv[1], "apply") == 0) return apply(argc, argv);
  std::fprintf(stderr,
               "usage: %s names PLUGIN.so\n"
               "       %s effect PLUGIN_NAME\n"
               "       %s params PLUGIN_NAME\n"
               "       %s settings PLUGIN_NAME\n"
               "       %s apply PLUGIN_NAME WIDTH HEIGHT IN OUT [name=value ...]\n",
               argv[0], argv[0], argv[0], argv[0], argv[0]);
  return 2;
}
