// SPDX-License-Identifier: MIT
// The OBS module: registers the asynchronous video filter; its strings come
// from data/locale/<locale>.ini, English when a string is missing.
#include <obs-module.h>

#include "obs/filter.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("bandfx", "en-US")

MODULE_EXPORT const char* obs_module_name(void) { return "bandfx"; }
MODULE_EXPORT const char* obs_module_description(void) {
  return "bandfx video effects as filters of asynchronous sources";
}

bool obs_module_load(void) {
  bandfx::obs::set_text_lookup(obs_module_get_string);
  obs_register_source(&bandfx::obs::filter_info());
  return true;
}
