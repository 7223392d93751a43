// SPDX-License-Identifier: MIT
// Prints README's table of effects from the catalogue: one line per effect
// with its summary, the formats it works in and what the strength sets, all
// from its descriptor. tests/docs/table_check.sh compares it with README.
#include <cstdio>
#include <string>

#include "effects/descriptor.h"
#include "interface/catalogue.h"

namespace {

// The formats an effect takes as offered, by its negotiation rule.
const char* formats(bandfx::Negotiation rule) {
  switch (rule) {
    case bandfx::Negotiation::kThreeFormats: return "BGRA, YUV420P, RGB24";
    case bandfx::Negotiation::kTwoFormats: return "BGRA, YUV420P";
    case bandfx::Negotiation::kPlanarOnly: return "YUV420P";
  }
  return "";
}

}  // namespace

int main() {
  std::printf("| effect | what it does | works in | strength |\n|---|---|---|---|\n");
  for (const bandfx::EffectDescriptor* e : bandfx::catalogue())
    std::printf("| \"%s\" | %s | %s | %s |\n", e->name, e->summary, formats(e->negotiation), e->strength_text);
  return 0;
}
