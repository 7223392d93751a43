// SPDX-License-Identifier: MIT
// Prints README's table of layouts from the layout description and the
// descriptors' chroma rules: what every effect does with each layout.
// tests/docs/table_check.sh compares it with README.
#include <cstdio>
#include <string>

#include "effects/descriptor.h"
#include "frame/pixel_format.h"
#include "interface/catalogue.h"

namespace {

using bandfx::ChromaRule;
using bandfx::Family;
using bandfx::Layout;

// The quoted names of the effects that match, "A", "B" and "C".
template <class Pred>
std::string effects_where(Pred pred) {
  std::string out;
  for (const bandfx::EffectDescriptor* e : bandfx::catalogue())
    if (pred(*e)) out += (out.empty() ? "" : ", ") + ("\"" + std::string(e->name) + "\"");
  return out;
}

std::string effects_with(ChromaRule rule) {
  return effects_where([rule](const bandfx::EffectDescriptor& e) { return !e.passes_through() && e.chroma == rule; });
}

const char* subsampling(const Layout& l) {
  if (!l.chroma) return "grey";
  if (l.shift_x == 1 && l.shift_y == 1) return "4:2:0";
  if (l.shift_x == 1) return "4:2:2";
  return "4:4:4";
}

// Bytes, or the words of a layout of deep samples.
const char* unit(const Layout& l) { return l.deep() ? "words" : "bytes"; }

std::string family(const Layout& l) {
  std::string f;
  switch (l.family) {
    case Family::kPacked3: f = std::string("packed, 3 ") + unit(l); break;
    case Family::kPacked4:
      f = std::string("packed, 4 ") + unit(l) + (l.alpha ? " with alpha" : " with filler");
      break;
    case Family::kPlanar: f = std::string("planar ") + subsampling(l) + (l.alpha ? " with alpha" : ""); break;
    case Family::kUnsupported: break;
  }
  if (l.repack == bandfx::Repack::kPlanarRGB) f = "planar R, G, B";
  if (l.deep()) {
    f += ", " + std::to_string(l.depth) + " bits";
    if (l.value_shift != 0) f += " in the top of 16-bit words";
  }
  if (!l.direct()) f += ", repacked";
  return f;
}

// Packed layouts: the samples of a pixel as FFmpeg's name orders them.
std::string pixel_bytes(const char* name) {
  std::string out;
  for (const char* c = name; *c != '\0' && (c == name || *c < '0' || *c > '9'); ++c) {
    const char* byte = *c == 'r' ? "R" : *c == 'g' ? "G" : *c == 'b' ? "B" : *c == 'a' ? "A" : "filler";
    out += (out.empty() ? "" : " ") + std::string(byte);
  }
  return out;
}

std::string planes(const Layout& l) {
  switch (l.repack) {
    case bandfx::Repack::kSemiPlanarUV: return "Y; U V pairs at half width and height";
    case bandfx::Repack::kSemiPlanarVU: return "Y; V U pairs at half width and height";
    case bandfx::Repack::kYUYV: return "Y0 U Y1 V for each two pixels";
    case bandfx::Repack::kUYVY: return "U Y0 V Y1 for each two pixels";
    case bandfx::Repack::kPlanarRGB: return "G; B; R at full size";
    case bandfx::Repack::kAlphaFirst:
    case bandfx::Repack::kNone: break;
  }
  if (l.family != Family::kPlanar) return pixel_bytes(l.name);
  std::string p = "Y";
  if (l.chroma) {
    p += "; U, V at ";
    p += l.shift_x ? "half" : "full";
    p += " width, ";
    p += l.shift_y ? "half" : "full";
    p += " height";
  }
  if (l.alpha) p += "; A at full size";
  return p;
}

// What the effects of one chroma rule do with a layout.
std::string cell(const Layout& l, ChromaRule rule) {
  if (!l.direct()) return std::string("as ") + bandfx::layout_of(l.work).name;
  if (l.family != Family::kPlanar) {
    if (l.code != bandfx::kBGR24) {
      if (l.packed_bytes != 4 * l.sample_bytes) return "packed rule";
      return l.deep() ? "packed rule, word 3 kept" : "packed rule, byte 3 kept";
    }
    return rule == ChromaRule::kNeutral ? "packed rule, BGR order" : "nothing written";
  }
  std::string c;
  if (!l.chroma) {
    c = "luma only";
  } else if (rule == ChromaRule::kFromLuma) {
    c = std::string("chroma (x, y) from pixel (") + (l.shift_x ? "2x" : "x") + ", " + (l.shift_y ? "2y" : "y") + ")";
  } else if (rule == ChromaRule::kOwnPlane) {
    c = std::string("chroma rule on ") + (l.shift_x ? "⌈W/2⌉" : "W") + " × " + (l.shift_y ? "⌈H/2⌉" : "H");
  } else {
    c = "chroma 128";
  }
  return l.alpha ? c + ", alpha kept" : c;
}

}  // namespace

int main() {
  const ChromaRule rules[] = {ChromaRule::kFromLuma, ChromaRule::kOwnPlane, ChromaRule::kNeutral};
  std::printf("| layout | code | family | planes |");
  for (ChromaRule r : rules) std::printf(" %s |", effects_with(r).c_str());
  std::printf("\n|---|---|---|---|---|---|---|\n");
  for (int i = 0; i < bandfx::kEveryLayoutCount; ++i) {
    const Layout& l = bandfx::all_layouts()[i];
    std::printf("| %s | %d | %s | %s |", l.name, l.code, family(l).c_str(), planes(l).c_str());
    for (ChromaRule r : rules) std::printf(" %s |", cell(l, r).c_str());
    std::printf("\n");
  }
  return 0;
}
