// SPDX-License-Identifier: MIT
// The `bandfx` GStreamer plug-in: the element `bandfx` and one per effect.
#include <gst/gst.h>

#include "gst/element.h"

static gboolean plugin_init(GstPlugin* plugin) { return gst_bandfx_register(plugin); }

// MIT is the X11 licence, which GStreamer knows as "MIT/X11".
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, bandfx, "bandfx video effects", plugin_init,
                  BANDFX_VERSION, "MIT/X11", BANDFX_PACKAGE, BANDFX_ORIGIN)
