// SPDX-License-Identifier: MIT
// The ordered catalogue: pointers to the effect descriptors in the order
// KestGetInfo lists them. Adding an effect is one line in catalogue.cpp (and
// the include of the effect's header); the count follows from that list.
#pragma once

#include <span>

#include "effects/descriptor.h"

namespace bandfx {

// The number of effects: the length of the catalogue's list.
extern const int kEffectCount;

// The descriptors in catalogue order.
std::span<const EffectDescriptor* const> catalogue();

// The effects' names in catalogue order followed by a null pointer; constant.
const char* const* effect_names();

// The first descriptor whose name equals `name` byte for byte; null for a null
// name or one outside the catalogue.
const EffectDescriptor* find_effect(const char* name);

}  // namespace bandfx
