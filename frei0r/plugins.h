// The frei0r plug-ins: the frozen table of plug-in names and the catalogue
// effects they run (generated from frei0r/plugins.txt), and what the plug-ins
// add to the descriptors' fields.
//
// Parameter 0 is always `strength`. The effect's fields follow, the ones that
// follow the strength last: ffmpeg's filter_params are positional, so a user
// can set the centre without pinning the strength-driven fields to a value.
#pragma once

#include <string_view>

namespace bandfx::frei0r {

struct PluginName {
  const char* plugin;  // frei0r name and file base name: lower case, no blanks
  const char* effect;  // catalogue name passed to the library
};

inline constexpr PluginName kPluginNames[] = {
#include "frei0r/plugin_names.inc"
};

inline constexpr int kPluginCount = static_cast<int>(sizeof kPluginNames / sizeof kPluginNames[0]);

// The index of the row for a plug-in name, or -1.
constexpr int find_plugin(std::string_view name) {
  for (int i = 0; i < kPluginCount; ++i) {
    if (name == kPluginNames[i].plugin) return i;
  }
  return -1;
}

inline constexpr const char* kStrengthName = "strength";
inline constexpr const char* kStrengthExplanation =
    "Effect strength: 0..1 is the library's strength 0..10000 (rounded to the nearest step; "
    "values outside 0..1 are passed on as well); default 0.5";

}  // namespace bandfx::frei0r
