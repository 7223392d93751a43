// SPDX-License-Identifier: MIT
// The ordered catalogue: pointers to the eleven effect descriptors in the
// order KestGetInfo lists them. Adding an effect is one line in catalogue.cpp
// (and the include of the effect's header).
#pragma once

#include <span>

#include "effects/descriptor.h"

namespace bandfx {

inline constexpr int kEffectCount = 11;

// The descriptors in catalogue order.
std::span<const EffectDescriptor* const> catalogue();

// The eleven names in catalogue order followed by a null pointer; constant.
const char* const* effect_names();

// The first descriptor whose name equals `name` byte for byte; null for a null
// name or one outside the catalogue.
const EffectDescriptor* find_effect(const char* name);

}  // namespace bandfx
