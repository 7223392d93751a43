// INTERIM, removed when the descriptor catalogue lands: the catalogue API the
// module is written against, over the provisional core.
#pragma once
#include <span>
#include "effects/descriptor.h"
namespace bandfx {
inline namespace interim {
inline constexpr int kEffectCount = 11;
std::span<const EffectDescriptor* const> catalogue();
const EffectDescriptor* find_effect(const char* name);
}
}  // namespace bandfx
