// SPDX-License-Identifier: MIT
// `bandfx demo`: every effect on the built-in test picture, a labelled contact
// sheet, a clip of a strength sweep and index.html, a page with a strength
// slider per effect.
#pragma once

#include <string>

#include "host/effect_session.h"
#include "host/plugin.h"

namespace bandfx::host {

struct DemoOptions {
  std::string out_dir = "out/demo";
  int strength = 5000;
  BandSettings bands;
  bool quiet = false;
};

void demo(const Plugin& plugin, const DemoOptions& options);

// A file name for an effect: lower case, blanks as '-' ("zoom-blur").
std::string slug(const std::string& effect);

}  // namespace bandfx::host
