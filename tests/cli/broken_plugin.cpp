// SPDX-License-Identifier: MIT
// A shared object that looks like the plug-in but lacks three of its entry
// points; the host must refuse it with a message, not crash.
extern "C" {
__attribute__((visibility("default"))) const char* const* KestGetInfo() {
  static const char* const names[] = {"Swirl", nullptr};
  return names;
}
__attribute__((visibility("default"))) int filter_check_format(const char*, int format) { return format; }
}
