// SPDX-License-Identifier: MIT
// The frei0r plug-ins: the frozen table of plug-in names and the catalogue
// effects they run, generated from frei0r/plugins.txt. What the plug-ins make
// of the descriptors' fields is in frei0r/params.h.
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

}  // namespace bandfx::frei0r
