// SPDX-License-Identifier: MIT
// The five entry points: the catalogue, negotiation, dispatch by name and the
// parameter blocks. Neither the frames, the block nor the band are examined
// here; each routine makes its own checks.
#include "interface/entry_points.h"

#include <cstdlib>

#include "frame/pixel_format.h"
#include "interface/catalogue.h"
#include "runtime/cpu.h"
#include "runtime/fp_state.h"

extern "C" const char* const* KestGetInfo(void) { return bandfx::effect_names(); }

extern "C" int filter_check_format(const char* name, int format) {
  const bandfx::EffectDescriptor* effect = bandfx::find_effect(name);
  if (effect == nullptr) return -1;
  return bandfx::negotiate(effect->negotiation, format);
}

extern "C" int filter_video_frame(AVFrame* destination, const AVFrame* source, const char* name, void* block,
                                  void* /*reserved*/, int first_row, int row_count) {
  const bandfx::EffectDescriptor* effect = bandfx::find_effect(name);
  if (effect == nullptr) return -1;
  // The interface knows its eight codes only: the library's own layouts are
  // reached through its own API, and here write nothing, as any other code.
  if (source != nullptr && !bandfx::is_interface_code(source->format)) return 0;
  bandfx::BandCall call;
  call.dst = destination;
  call.src = source;
  call.block = block;
  call.first_row = first_row;
  call.row_count = row_count;
  call.level = bandfx::detected_cpu_level();
  const bandfx::LibraryFpState fp;  // the caller's state comes back on return
  effect->routine(call);
  return 0;
}

namespace {

// Out of line, so that none of its double operations can be moved out of the
// floating-point state GetParamBuffer sets around the call.
[[gnu::noinline]] void* make_param_block(const bandfx::EffectDescriptor& effect, int strength, int* size) {
  return effect.make_block(strength / 10000.0, size);
}

}  // namespace

void* GetParamBuffer(const char* name, int strength, int* size) {
  if (name == nullptr || size == nullptr) return nullptr;
  const bandfx::EffectDescriptor* effect = bandfx::find_effect(name);
  if (effect == nullptr || effect->make_block == nullptr) return nullptr;
  const bandfx::LibraryFpState fp;
  return make_param_block(*effect, strength, size);
}

void* GetParamBuffer(char* name, int strength, int* size) {
  return GetParamBuffer(static_cast<const char*>(name), strength, size);
}

void ReleaseParamBuffer(void* block) { std::free(block); }
