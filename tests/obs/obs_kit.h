// SPDX-License-Identifier: MIT
// OBS frames for the OBS plug-in's tests: made by libobs in its own plane
// layout, painted, compared with the library's bytes for the format's layout.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <obs.h>

#include "effects/descriptor.h"

namespace bandfx::obs_test {

struct FrameFree {
  void operator()(obs_source_frame* f) const { obs_source_frame_destroy(f); }
};
using Frame = std::unique_ptr<obs_source_frame, FrameFree>;

struct DataFree {
  void operator()(obs_data_t* d) const { obs_data_release(d); }
};
using Data = std::unique_ptr<obs_data_t, DataFree>;

// Planes libobs gives a frame, whether or not a layout of ours fits it.
int obs_planes(const obs_source_frame& f);

// A frame of `format` as libobs allocates it, every byte of its planes'
// pictures set from `seed` and the byte's place (the words of a deep format
// kept to its depth).
Frame painted_frame(video_format format, int width, int height, std::uint32_t seed);

// A frame of the same format and size with the same bytes (and flip, timestamp).
Frame copy_of(const obs_source_frame& frame);

// What the filter should make of `src` with `effect` at `strength` (the
// fields its strength gives, but for `field` = `value` when `field` is
// given): the library's bytes for the layout `code`, through its C API, the
// frame walked from its last row up when it is flipped, Ground Glass's grain
// seeded as the filter seeds it.
Frame expected_frame(const obs_source_frame& src, int code, const EffectDescriptor& effect, int strength,
                     const char* field = nullptr, double value = 0);

// An empty string when the picture parts of `a` and `b` (in layout `code`)
// hold the same bytes, else where they first differ.
std::string first_difference(const obs_source_frame& a, const obs_source_frame& b, int code);

}  // namespace bandfx::obs_test
