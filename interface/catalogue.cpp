#include "interface/catalogue.h"

#include <array>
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

// The order is the public one of KestGetInfo.
constexpr const EffectDescriptor* kCatalogue[] = {
    &kGroundGlassEffect, &kSwirlEffect, &kVignetteEffect, &kEmbossEffect,   &kSketchEffect,     &kComicbookEffect,
    &kPinchEffect,       &kBulgeEffect, &kStretchEffect,  &kZoomBlurEffect, &kMotionBlurEffect,
};
static_assert(std::size(kCatalogue) == kEffectCount);

// The array KestGetInfo hands out: the names in catalogue order, then null.
// Filled on first use, not at load: the descriptors live in other files.
const std::array<const char*, kEffectCount + 1>& names() {
  static const auto table = [] {
    std::array<const char*, kEffectCount + 1> n{};
    for (int i = 0; i < kEffectCount; ++i) n[i] = kCatalogue[i]->name;
    return n;
  }();
  return table;
}

}  // namespace

std::span<const EffectDescriptor* const> catalogue() { return kCatalogue; }

const char* const* effect_names() { return names().data(); }

const EffectDescriptor* find_effect(const char* name) {
  if (name == nullptr) return nullptr;
  for (const EffectDescriptor* e : kCatalogue) {
    if (std::strcmp(e->name, name) == 0) return e;
  }
  return nullptr;
}

}  // namespace bandfx
