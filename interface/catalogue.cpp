#include "interface/catalogue.h"

#include <array>
#include <cstring>

#include "frame/pixel_format.h"
#include "interface/param_blocks.h"

namespace bandfx {

namespace {

// "Comicbook" and "Stretch" run the Ground Glass routine; without a block of
// their own it performs the pass-through copy.
constexpr Effect kEffects[kEffectCount] = {
    {"Ground Glass", Negotiation::kThreeFormats, ground_glass, make_ground_glass_block},
    {"Swirl", Negotiation::kThreeFormats, swirl, make_swirl_block},
    {"Vignette", Negotiation::kThreeFormats, vignette, make_vignette_block},
    {"Emboss", Negotiation::kThreeFormats, emboss, make_amount_block},
    {"Sketch", Negotiation::kPlanarOnly, sketch, make_amount_block},
    {"Comicbook", Negotiation::kTwoFormats, ground_glass, nullptr},
    {"Pinch", Negotiation::kThreeFormats, pinch, make_pinch_block},
    {"Bulge", Negotiation::kThreeFormats, bulge, make_bulge_block},
    {"Stretch", Negotiation::kTwoFormats, ground_glass, nullptr},
    {"Zoom Blur", Negotiation::kThreeFormats, zoom_blur, make_zoom_blur_block},
    {"Motion Blur", Negotiation::kThreeFormats, motion_blur, make_motion_blur_block},
};

// The array KestGetInfo hands out: the names in catalogue order, then null.
constexpr auto kNames = [] {
  std::array<const char*, kEffectCount + 1> names{};
  for (int i = 0; i < kEffectCount; ++i) names[i] = kEffects[i].name;
  names[kEffectCount] = nullptr;
  return names;
}();

}  // namespace

const Effect* effects() { return kEffects; }

const char* const* effect_names() { return kNames.data(); }

const Effect* find_effect(const char* name) {
  if (name == nullptr) return nullptr;
  for (const Effect& e : kEffects) {
    if (std::strcmp(e.name, name) == 0) return &e;
  }
  return nullptr;
}

int negotiate(Negotiation rule, int offered) {
  switch (rule) {
    case Negotiation::kThreeFormats:
      return (offered == kBGRA || offered == kYUV420P || offered == kRGB24) ? offered : kBGRA;
    case Negotiation::kTwoFormats:
      return (offered == kBGRA || offered == kYUV420P) ? offered : kBGRA;
    case Negotiation::kPlanarOnly:
      return kYUV420P;
  }
  return kBGRA;
}

}  // namespace bandfx
