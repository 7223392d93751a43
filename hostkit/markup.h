// SPDX-License-Identifier: MIT
// Text placed into the XML and HTML our hosts generate (the editors'
// effect descriptions, the demo page): the characters markup gives a meaning
// to become entities, so a name or summary shows as written.
#pragma once

#include <string>
#include <string_view>

namespace bandfx::hostkit {

inline std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace bandfx::hostkit
