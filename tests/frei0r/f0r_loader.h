// SPDX-License-Identifier: MIT
// A frei0r plug-in as a host sees it: dlopened, every function of frei0r.h
// found by its exported name. Unloaded when the record goes.
#pragma once

#include <dlfcn.h>

#include <string>

extern "C" {
#include <frei0r.h>
}

namespace bandfx::frei0r_test {

// Loading runs in the constructor as one sequence: open the library, resolve the entry points,
// call f0r_init. The first step that fails leaves its text in error, and ok() reports the result,
// so a caller checks it before calling through the pointers. The destructor undoes the steps that
// succeeded.
struct F0rPlugin {
  void* handle = nullptr;
  std::string error;
  int (*init)() = nullptr;
  void (*deinit)() = nullptr;
  void (*get_plugin_info)(f0r_plugin_info_t*) = nullptr;
  void (*get_param_info)(f0r_param_info_t*, int) = nullptr;
  f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
  void (*destruct)(f0r_instance_t) = nullptr;
  void (*set_param_value)(f0r_instance_t, f0r_param_t, int) = nullptr;
  void (*get_param_value)(f0r_instance_t, f0r_param_t, int) = nullptr;
  void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*) = nullptr;
  void (*update2)(f0r_instance_t, double, const uint32_t*, const uint32_t*, const uint32_t*, uint32_t*) = nullptr;

  explicit F0rPlugin(const std::string& path) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      error = dlerror();
      return;
    }
    // The && chain stops at the first missing symbol, so error names that one and the pointers
    // after it stay null.
    bool ok = find("f0r_init", init) && find("f0r_deinit", deinit) && find("f0r_get_plugin_info", get_plugin_info) &&
              find("f0r_get_param_info", get_param_info) && find("f0r_construct", construct) &&
              find("f0r_destruct", destruct) && find("f0r_set_param_value", set_param_value) &&
              find("f0r_get_param_value", get_param_value) && find("f0r_update", update) &&
              find("f0r_update2", update2);
    // In frei0r, f0r_init returns 1 for success.
    if (ok && init() != 1) error = "f0r_init failed";
  }
  ~F0rPlugin() {
    if (handle == nullptr) return;
    // An empty error means init succeeded, so deinit is paired with it. It has to run before
    // dlclose, which may unmap its code.
    if (error.empty()) deinit();
    dlclose(handle);
  }
  // A copy would deinit and close the same handle a second time.
  F0rPlugin(const F0rPlugin&) = delete;
  F0rPlugin& operator=(const F0rPlugin&) = delete;

  bool ok() const { return handle != nullptr && error.empty(); }

 private:
  template <class Fn>
  bool find(const char* symbol, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(handle, symbol));
    if (fn == nullptr) error = std::string("missing ") + symbol;
    return fn != nullptr;
  }
};

}  // namespace bandfx::frei0r_test
