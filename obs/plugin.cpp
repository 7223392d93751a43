// SPDX-License-Identifier: MIT
// The OBS module: registers the asynchronous and the render-path video filters; its strings come
// from data/locale/<locale>.ini, English when a string is missing.
#include <obs-module.h>

#include "obs/filter.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("bandfx", "en-US")

MODULE_EXPORT const char* obs_module_name(void) { return "bandfx"; }
MODULE_EXPORT const char* obs_module_description(void) {
  return "bandfx video effects as filters of sources and scenes";
}

bool obs_module_load(void) {
  bandfx::obs::set_text_lookup(obs_module_get_string);
  obs_register_source(&bandfx::obs::filter_info());
  obs_register_source(&bandfx::obs::render_filter_info());
  return true;
}
