// SPDX-License-Identifier: MIT
// The `bandfx` GStreamer plug-in: one element, `bandfx`.
#include <gst/gst.h>

#include "gst/element.h"

static gboolean plugin_init(GstPlugin* plugin) { return gst_bandfx_register(plugin); }

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, bandfx, "bandfx video effects", plugin_init,
                  BANDFX_VERSION, GST_LICENSE_UNKNOWN, "bandfx", "bandfx")
