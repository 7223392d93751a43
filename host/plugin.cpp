// SPDX-License-Identifier: MIT
#include "host/plugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "host/error.h"
#include "hostkit/settings.h"
#include "interface/catalogue.h"
#include "interface/entry_points.h"

namespace bandfx::host {
namespace fs = std::filesystem;

namespace {

// Binds the five plug-in entry points, either to functions linked into the program or to symbols
// looked up in a shared object, and calls through them to list effects and make parameter blocks.
// A Plugin owns the library handle, and the pointers taken from the library are good only while it
// is open. It must therefore outlive each ParamBlock, which keeps a reference to it and hands its
// block back through release_param. ParamBlock::set reuses the block until the strength or a field
// value changes.
template <class Fn>
void find_entry(void* handle, const std::string& path, const char* symbol, Fn& fn) {
  dlerror();
  fn = reinterpret_cast<Fn>(dlsym(handle, symbol));
  if (fn == nullptr) throw Error("the library " + path + " lacks the entry point " + symbol);
}

}  // namespace

Plugin::Plugin()
    : get_info(&KestGetInfo), check_format(&filter_check_format), video_frame(&filter_video_frame),
      get_param(static_cast<GetParamFn>(&GetParamBuffer)), release_param(&ReleaseParamBuffer) {}

Plugin::Plugin(const std::string& path) : path_(path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) throw Error("cannot load the library " + path + ": no such file");
  // A path without a slash would make dlopen search the system's library path.
  const std::string open_path = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW resolves the library's functions here, so a missing one fails the load rather than a
  // later call. RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
  handle_ = dlopen(open_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    throw Error("cannot load the library " + path + ": " + (why ? why : "unknown reason"));
  }
  try {
    find_entry(handle_, path, "KestGetInfo", get_info);
    find_entry(handle_, path, "filter_check_format", check_format);
    find_entry(handle_, path, "filter_video_frame", video_frame);
    // These two are looked up by their mangled C++ names, which encode the parameter types: a
    // changed signature is a different symbol and is not found.
    find_entry(handle_, path, "_Z14GetParamBufferPKciPi", get_param);
    find_entry(handle_, path, "_Z18ReleaseParamBufferPv", release_param);
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the handle has to be closed
    // here.
    dlclose(handle_);
    throw;
  }
}

Plugin::~Plugin() {
  if (handle_ != nullptr) dlclose(handle_);
}

std::string Plugin::where() const {
  if (built_in()) return "built in";
  std::error_code ec;
  const fs::path absolute = fs::absolute(path_, ec);
  return ec ? path_ : absolute.lexically_normal().string();
}

std::vector<std::string> Plugin::effect_names() const {
  std::vector<std::string> names;
  const char* const* list = get_info();
  // A catalogue is short; the bound keeps a library without its null entry from
  // running the host off the end.
  for (int i = 0; list != nullptr && list[i] != nullptr && i < 1024; ++i) names.emplace_back(list[i]);
  return names;
}

std::string resolve_effect(const Plugin& plugin, const std::string& wanted) {
  const auto names = plugin.effect_names();
  try {
    return hostkit::match_effect_name(names, wanted);
  } catch (const hostkit::SettingsError& e) {
    // Rethrown as the host's own Error so that a wrong effect name carries the usage exit code.
    throw Error(e.what(), kExitUsage);
  }
}

void ParamBlock::set(int strength, const FieldValues& fields) {
  // made_ is needed because a first call with strength 0 and no fields equals the initial members
  // and would otherwise return without a block.
  if (made_ && strength == strength_ && fields == fields_) return;
  // Lets go of the old block before the new one is requested, so the two are not held together.
  block_ = {};
  int size = 0;
  block_ = hostkit::ParamBlock(plugin_.get_param(effect_.c_str(), strength, &size), plugin_.release_param);
  size_ = block_ ? size : 0;
  strength_ = strength;
  fields_ = fields;
  made_ = true;
  if (!block_ || std::none_of(fields.begin(), fields.end(), [](const auto& v) { return v.has_value(); })) return;
  const EffectDescriptor* effect = find_effect(effect_.c_str());
  // Field positions come from the built-in catalogue, while the block may come from another
  // library. A size that differs means those positions cannot be relied on, so nothing is written.
  if (effect == nullptr || effect->block_size != size_)
    throw Error("the block of \"" + effect_ + "\" from " + plugin_.where() + " is " + std::to_string(size_) +
                " bytes, not laid out as this bandfx knows it, so its fields cannot be set");
  for (int i = 0; i < effect->field_count; ++i)
    if (const auto& v = fields[static_cast<std::size_t>(i)]) write_field(effect->fields[i], block_.get(), *v);
}

}  // namespace bandfx::host
