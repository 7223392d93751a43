// SPDX-License-Identifier: MIT
// The two video filters. The asynchronous one: one of the effects over every
// frame of a media, camera or other asynchronous source, in the frame's own
// format, in bands on the shared pool. The render-path one, for every other
// source and for scenes: the source drawn to a texture, read back, processed
// in BGRA on the same pool and drawn in its place. Their settings: the effect,
// the strength and the fields of every effect editors offer, under the names
// every host of ours gives them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <obs-module.h>

#include "effects/descriptor.h"

namespace bandfx::obs {

inline constexpr const char* kFilterId = "bandfx_filter";
inline constexpr const char* kRenderFilterId = "bandfx_render_filter";
inline constexpr int kMaxStrength = 10000;

// The filters as obs_register_source takes them: the asynchronous one and
// the render-path one.
const obs_source_info& filter_info();
const obs_source_info& render_filter_info();

// The settings' keys: the effect is stored as its dashed name ("zoom-blur"),
// a field as "<effect>-<field>" ("zoom-blur-center-x"), as the GStreamer
// element names its properties.
inline constexpr const char* kEffectKey = "effect";
inline constexpr const char* kStrengthKey = "strength";
std::string effect_key(const EffectDescriptor& effect);
std::string field_key(const EffectDescriptor& effect, const EffectField& field);

// The module's strings, in the order data/locale/en-US.ini lists them: each
// key with its English text (obs_module_get_string looks keys up; a key
// missing from a locale shows in English).
struct LocaleText {
  std::string key, english;
};
std::vector<LocaleText> locale_texts();

// Where the filter looks its strings up (the module's obs_module_get_string);
// without one, or for a key it lacks, they are English.
using TextLookup = bool (*)(const char* key, const char** text);
void set_text_lookup(TextLookup lookup);

// "Ground Glass" draws each frame's grain from a seed of the frame's
// timestamp: the grain moves from frame to frame, and the same frames give
// the same bytes on any number of threads.
std::uint64_t frame_grain_seed(std::uint64_t timestamp);

}  // namespace bandfx::obs
