// The frei0r plug-ins: one row per effect of the catalogue, naming the plug-in
// (its file's base name too), the catalogue effect it runs, and the block fields
// it offers as parameters besides the strength.
//
// Plug-in names are public once released: hosts save them in projects
// (ffmpeg's filter_name=, MLT's frei0r.NAME), so a row's name never changes.
// The bandfx_ prefix keeps them apart from the frei0r collection's own plug-ins
// (it ships a vignette and an emboss).
//
// Parameter 0 is always `strength`. The fields follow, the ones that follow the
// strength last: ffmpeg's filter_params are positional, so a user can set the
// centre without pinning the strength-driven fields to a value.
#pragma once

#include <cstddef>
#include <string_view>

#include "interface/param_blocks.h"

namespace bandfx::frei0r {

enum class FieldType {
  kDouble,  // a double of the block
  kInt32,   // a signed 32-bit integer of the block (Ground Glass `radius`)
};

struct Field {
  const char* name;         // the block field's name, used as the parameter's name
  const char* explanation;  // what it does, its unit and its value at the default strength
  std::size_t offset;       // byte offset in the block
  FieldType type;
};

inline constexpr int kMaxFields = 4;

struct Plugin {
  const char* name;         // frei0r name and file base name: lower case, no blanks
  const char* effect;       // catalogue name passed to the library
  const char* explanation;  // one line for the host's effect list
  // True when the library guarantees that the frame cut into bands gives the
  // bytes of one whole-frame call (or the effect is random anyway): only then
  // may update split a frame across threads. Every other effect places its
  // positions or its row-above rule at each band's first row, so a split would
  // leave seams that depend on the machine's core count.
  bool split_allowed;
  int field_count;
  Field fields[kMaxFields];
};

inline constexpr const char* kStrengthName = "strength";
inline constexpr const char* kStrengthExplanation =
    "Effect strength: 0..1 is the library's strength 0..10000 (rounded to the nearest step; "
    "values outside 0..1 are passed on as well); default 0.5";

#define BANDFX_FIELD(Block, field, type, text) \
  Field { #field, text, offsetof(Block, field), FieldType::type }

#define BANDFX_CENTER(Block, effect)                                                                          \
  BANDFX_FIELD(Block, center_x, kDouble,                                                                      \
               "Horizontal centre of the " effect " as a fraction of the frame width (0 left edge, 1 right "  \
               "edge); default 0.5"),                                                                         \
      BANDFX_FIELD(Block, center_y, kDouble,                                                                  \
                   "Vertical centre of the " effect " as a fraction of the frame height (0 top, 1 bottom); " \
                   "default 0.5")

inline constexpr Plugin kPlugins[] = {
    {"bandfx_ground_glass", "Ground Glass", "Frosted glass: every pixel is taken from a random spot near it", true, 1,
     {BANDFX_FIELD(GroundGlassBlock, radius, kInt32,
                   "Largest random displacement in pixels, truncated to a whole number; 0 or less, or half the "
                   "frame's width or height and more, passes the frame through; follows the strength "
                   "(strength x 20) unless set to another value; default 10")}},
    {"bandfx_swirl", "Swirl", "Twists the picture around a centre point", false, 4,
     {BANDFX_CENTER(SwirlBlock, "swirl"),
      BANDFX_FIELD(SwirlBlock, radius, kDouble,
                   "Distance from the centre within which pixels turn, in fractions of the frame's width and "
                   "height (1 covers the whole frame); default 1"),
      BANDFX_FIELD(SwirlBlock, angle, kDouble,
                   "Twist in degrees (the turn at the centre is angle / 45 radians); follows the strength "
                   "(strength x 360) unless set to another value; default 180")}},
    {"bandfx_vignette", "Vignette", "Darkens the picture towards its borders", false, 4,
     {BANDFX_CENTER(VignetteBlock, "vignette"),
      BANDFX_FIELD(VignetteBlock, inner_radius, kDouble,
                   "Distance from the centre, in fractions of the frame's width and height, where darkening "
                   "begins; follows the strength (0.8 - strength x 0.8) unless set to another value; "
                   "default 0.4"),
      BANDFX_FIELD(VignetteBlock, outer_radius, kDouble,
                   "Distance from the centre, in fractions of the frame's width and height, where the picture "
                   "is black; follows the strength (2 - strength x 2) unless set to another value; "
                   "default 1")}},
    {"bandfx_emboss", "Emboss", "Relief look from the picture's brightness changes", false, 1,
     {BANDFX_FIELD(AmountBlock, amount, kDouble,
                   "Relief scale; follows the strength (equal to it) unless set to another value; default 0.5")}},
    {"bandfx_sketch", "Sketch", "Pencil line drawing blended over the picture", false, 1,
     {BANDFX_FIELD(AmountBlock, amount, kDouble,
                   "Brightness offset and blend weight of the line drawing; follows the strength (equal to it) "
                   "unless set to another value; default 0.5")}},
    {"bandfx_comicbook", "Comicbook", "Passes the picture through unchanged (reserved effect)", false, 0, {}},
    {"bandfx_pinch", "Pinch", "Squeezes the picture towards a centre point", false, 4,
     {BANDFX_CENTER(RadialBlock, "pinch"),
      BANDFX_FIELD(RadialBlock, radius, kDouble,
                   "Distance from the centre within which pixels move, in fractions of the frame's width and "
                   "height; default 1"),
      BANDFX_FIELD(RadialBlock, amount, kDouble,
                   "Pinch strength; follows the strength (equal to it) unless set to another value; "
                   "default 0.5")}},
    {"bandfx_bulge", "Bulge", "Magnifies the picture around a centre point like a lens", false, 4,
     {BANDFX_CENTER(RadialBlock, "bulge"),
      BANDFX_FIELD(RadialBlock, radius, kDouble,
                   "Distance from the centre within which pixels move, in fractions of the frame's width and "
                   "height; default 0.25"),
      BANDFX_FIELD(RadialBlock, amount, kDouble,
                   "Magnification strength; follows the strength (equal to it) unless set to another value; "
                   "default 0.5")}},
    {"bandfx_stretch", "Stretch", "Passes the picture through unchanged (reserved effect)", false, 0, {}},
    {"bandfx_zoom_blur", "Zoom Blur", "Radial streaks, as if the camera zoomed during the exposure", false, 3,
     {BANDFX_CENTER(ZoomBlurBlock, "zoom"),
      BANDFX_FIELD(ZoomBlurBlock, amount, kDouble,
                   "Spacing of the blur's nine taps in percent of the distance to the centre; follows the "
                   "strength (strength x 4) unless set to another value; default 2")}},
    {"bandfx_motion_blur", "Motion Blur", "Smears the picture along one direction, as a camera pan does", true, 2,
     {BANDFX_FIELD(MotionBlurBlock, angle, kDouble, "Direction of the smear in degrees; default 0"),
      BANDFX_FIELD(MotionBlurBlock, amount, kDouble,
                   "Distance between the blur's nine taps in pixels; follows the strength (strength x 4) unless set "
                   "to another value; default 2")}},
};

#undef BANDFX_CENTER
#undef BANDFX_FIELD

inline constexpr int kPluginCount = static_cast<int>(sizeof kPlugins / sizeof kPlugins[0]);

// The index of the row for a plug-in name, or -1.
constexpr int find_plugin(std::string_view name) {
  for (int i = 0; i < kPluginCount; ++i) {
    if (name == kPlugins[i].name) return i;
  }
  return -1;
}

}  // namespace bandfx::frei0r
