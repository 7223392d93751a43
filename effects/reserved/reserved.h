// "Comicbook" and "Stretch": reserved effects without a block of their own.
#pragma once

#include "effects/descriptor.h"

namespace bandfx {

extern const EffectDescriptor kComicbookEffect;
extern const EffectDescriptor kStretchEffect;

}  // namespace bandfx
