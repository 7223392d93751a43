// SPDX-License-Identifier: MIT
// The plug-in's elements: `bandfx`, a GstVideoFilter that runs the catalogue
// effect its `effect` property names over every frame, and one element per
// effect editors offer ("bandfx-swirl", gst/properties.h), with that effect's
// own properties alone. Each renders in row bands on a pool of threads it
// holds from start to stop: the one pool all instances of a process share,
// or for an n-threads below the CPUs a pool of its own.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

// Registers every element with `plugin` (the plug-in's init, or a static
// registration in a program of our own).
gboolean gst_bandfx_register(GstPlugin* plugin);

G_END_DECLS
