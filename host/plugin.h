// SPDX-License-Identifier: MIT
// The plug-in as a host application sees it: five entry points, either those of
// the static core linked into bandfx (the default) or those of a shared object
// opened with dlopen and looked up by their exported names (--library).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "hostkit/settings.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace bandfx::host {

class Plugin {
 public:
  using GetInfoFn = const char* const* (*)();
  using CheckFormatFn = int (*)(const char* name, int format);
  using VideoFrameFn = int (*)(AVFrame* destination, const AVFrame* source, const char* name, void* block,
                               void* reserved, int first_row, int row_count);
  using GetParamFn = void* (*)(const char* name, int strength, int* size);
  using ReleaseParamFn = void (*)(void* block);

  // The static core built into this executable.
  Plugin();
  // Opens the shared object at `path` and finds the five entry points; throws
  // Error when it does not load or lacks one of them.
  explicit Plugin(const std::string& path);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // True for the static core: frames then go through the whole-frame band
  // entry, the same bytes for every band split.
  bool built_in() const { return handle_ == nullptr; }
  // The shared object's path as given, or "" for the static core.
  const std::string& path() const { return path_; }
  // "built in" or the absolute path of the shared object loaded.
  std::string where() const;
  // The names KestGetInfo lists, in its order.
  std::vector<std::string> effect_names() const;

  GetInfoFn get_info = nullptr;
  CheckFormatFn check_format = nullptr;
  VideoFrameFn video_frame = nullptr;
  GetParamFn get_param = nullptr;
  ReleaseParamFn release_param = nullptr;

 private:
  std::string path_;
  void* handle_ = nullptr;
};

// The name of the plug-in's list that `wanted` means, as every host of ours
// matches it (hostkit::match_effect_name: "zoom-blur" for "Zoom Blur").
// Throws a usage Error listing the valid names when there is none.
std::string resolve_effect(const Plugin& plugin, const std::string& wanted);

// Values that replace the ones the strength gives a block's fields, by the
// field's index in the effect's descriptor (--set); empty ones are left as
// the strength makes them.
using FieldValues = std::array<std::optional<double>, kMaxFieldCount>;

// The plug-in's parameter block for (effect, strength), made through its
// GetParamBuffer and handed back through its ReleaseParamBuffer, with the
// fields set written over it. A null block is a valid block (the effects that
// have none).
class ParamBlock {
 public:
  ParamBlock(const Plugin& plugin, std::string effect) : plugin_(plugin), effect_(std::move(effect)) {}

  // Releases the block held and asks for a new one when the strength or a
  // field's value differs from those it was made for (or none is held yet).
  // Fields are written where the built-in catalogue's descriptor of the
  // effect places them; a block of another size than it gives is an Error.
  void set(int strength, const FieldValues& fields = {});
  void set_strength(int strength) { set(strength); }
  void* get() const { return block_.get(); }
  int size() const { return size_; }

 private:
  const Plugin& plugin_;
  std::string effect_;
  hostkit::ParamBlock block_;
  int size_ = 0;
  bool made_ = false;
  int strength_ = 0;
  FieldValues fields_{};
};

}  // namespace bandfx::host
