// SPDX-License-Identifier: MIT
// "Comicbook" and "Stretch": reserved effects without a block of their own.
#pragma once

#include "effects/descriptor.h"

namespace bandfx {

inline constexpr char kComicbookName[] = "Comicbook";
extern const EffectDescriptor kComicbookEffect;
inline constexpr char kStretchName[] = "Stretch";
extern const EffectDescriptor kStretchEffect;

}  // namespace bandfx
