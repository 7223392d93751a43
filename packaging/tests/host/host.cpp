// SPDX-License-Identifier: MIT
// Loads the installed plug-in by the path its -dev files give (BANDFX_PLUGIN)
// and prints the effect catalogue, one name a line, after checking that every
// name is one that the library's own negotiation accepts.
#include <dlfcn.h>

#include <cstdio>

#include "interface/entry_points.h"

int main() {
  void* handle = dlopen(BANDFX_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", BANDFX_PLUGIN, dlerror());
    return 1;
  }
  // The declarations of the header give the types of the exported entries.
  auto get_info = reinterpret_cast<decltype(&KestGetInfo)>(dlsym(handle, "KestGetInfo"));
  auto check_format = reinterpret_cast<decltype(&filter_check_format)>(dlsym(handle, "filter_check_format"));
  if (get_info == nullptr || check_format == nullptr) {
    std::fprintf(stderr, "%s lacks KestGetInfo or filter_check_format\n", BANDFX_PLUGIN);
    return 1;
  }
  const char* const* names = get_info();
  int count = 0;
  for (; names != nullptr && names[count] != nullptr && count < 1024; ++count) {
    if (check_format(names[count], 30) < 0) {
      std::fprintf(stderr, "%s refuses its own effect \"%s\"\n", BANDFX_PLUGIN, names[count]);
      return 1;
    }
    std::printf("%s\n", names[count]);
  }
  dlclose(handle);
  return count > 0 ? 0 : 1;
}
