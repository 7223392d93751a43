// SPDX-License-Identifier: MIT
// What editors and desktop effect lists show of an effect, the same in every
// host of ours: the name they list it under and whether they offer it.
#pragma once

#include <cctype>
#include <string>

#include "effects/descriptor.h"

namespace bandfx::hostkit {

// The name that says what and whose beside the editors' own effects of the
// same name: "Swirl (bandfx)".
inline std::string display_name(const EffectDescriptor& effect) { return std::string(effect.name) + " (bandfx)"; }

// Whether editors and effect lists offer the effect: not the ones that pass
// frames through, which stay in the catalogue for the programs that name them.
inline bool offered_in_editors(const EffectDescriptor& effect) { return !effect.passes_through(); }

// The kind an editor may file the effect under, in lower case ("distort",
// "blur", "stylize"); empty for the pass-throughs.
inline const char* kind_name(EffectKind kind) {
  switch (kind) {
    case EffectKind::kDistort: return "distort";
    case EffectKind::kBlur: return "blur";
    case EffectKind::kStylize: return "stylize";
    case EffectKind::kNone: break;
  }
  return "";
}

// A field's label for menus and panels: "center_x" -> "Center x".
inline std::string field_label(const EffectField& field) {
  std::string label = field.name;
  for (char& c : label) {
    if (c == '_') c = ' ';
  }
  if (!label.empty()) label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
  return label;
}

}  // namespace bandfx::hostkit
