// SPDX-License-Identifier: MIT
// The `bandfx` element: a GstVideoFilter that runs one catalogue effect over
// every frame, in row bands on a pool of threads it holds from start to stop:
// the one pool all instances of a process share, or for an n-threads below
// the CPUs a pool of its own.
#pragma once

#include <gst/gst.h>
#include <gst/video/gstvideofilter.h>

G_BEGIN_DECLS

#define GST_TYPE_BANDFX (gst_bandfx_get_type())
G_DECLARE_FINAL_TYPE(GstBandfx, gst_bandfx, GST, BANDFX, GstVideoFilter)

// Registers the element with `plugin` (the plug-in's init, or a static
// registration in a program of our own).
gboolean gst_bandfx_register(GstPlugin* plugin);

G_END_DECLS
