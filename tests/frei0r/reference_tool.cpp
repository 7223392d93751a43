// The library's bytes for what a frei0r host ran, for the host tests.
//
//   bandfx_frei0r_reference names PLUGIN.so
//       the plug-in's parameter names in index order, one a line
//   bandfx_frei0r_reference apply PLUGIN_NAME WIDTH HEIGHT IN OUT [name=value ...]
//       every RGBA frame of IN through the library directly (strength=V is the
//       frei0r strength, any other name a block field), written to OUT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
    } else {
      fields.push_back({name, value});
    }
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
  if (argc >= 7 && std::strcmp(argv[1], "apply") == 0) return apply(argc, argv);
  std::fprintf(stderr,
               "usage: %s names PLUGIN.so\n"
               "       %s apply PLUGIN_NAME WIDTH HEIGHT IN OUT [name=value ...]\n",
               argv[0], argv[0]);
  return 2;
}
