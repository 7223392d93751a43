// SPDX-License-Identifier: MIT
#include "interface/catalogue.h"

#include <iterator>
#include <cstring>

#include "effects/blur/motion_blur.h"
#include "effects/blur/zoom_blur.h"
#include "effects/reserved/reserved.h"
#include "effects/tone/emboss.h"
#include "effects/tone/sketch.h"
#include "effects/tone/vignette.h"
#include "effects/warp/bulge.h"
#include "effects/warp/ground_glass.h"
#include "effects/warp/pinch.h"
#include "effects/warp/swirl.h"

namespace bandfx {

namespace {

// One entry per effect, in the public order of KestGetInfo: the effect's
// descriptor k<Id>Effect and name k<Id>Name, from its header. The names are
// listed on their own so that the array KestGetInfo hands out is a constant.
#define BANDFX_CATALOGUE(X)                                                                                    \
  X(GroundGlass) X(Swirl) X(Vignette) X(Emboss) X(Sketch) X(Comicbook) X(Pinch) X(Bulge) X(Stretch) X(ZoomBlur) \
  X(MotionBlur)

#define BANDFX_DESCRIPTOR(id) &k##id##Effect,
#define BANDFX_NAME(id) k##id##Name,
constexpr const EffectDescriptor* kCatalogue[] = {BANDFX_CATALOGUE(BANDFX_DESCRIPTOR)};
constexpr const char* kNames[] = {BANDFX_CATALOGUE(BANDFX_NAME) nullptr};
#undef BANDFX_NAME
#undef BANDFX_DESCRIPTOR
#undef BANDFX_CATALOGUE

static_assert(std::size(kNames) == std::size(kCatalogue) + 1);

}  // namespace

// Constant-initialised: readable while other files' statics are made.
constinit const int kEffectCount = static_cast<int>(std::size(kCatalogue));

std::span<const EffectDescriptor* const> catalogue() { return kCatalogue; }

const char* const* effect_names() { return kNames; }

const EffectDescriptor* find_effect(const char* name) {
  if (name == nullptr) return nullptr;
  for (const EffectDescriptor* e : kCatalogue) {
    if (std::strcmp(e->name, name) == 0) return e;
  }
  return nullptr;
}

}  // namespace bandfx
