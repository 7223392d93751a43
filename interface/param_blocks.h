// Parameter blocks: plain records of native-endian numbers, no header, fields
// back to back in the order below (the doubles 8 bytes apart from byte 0). The
// host owns a block between GetParamBuffer and ReleaseParamBuffer and may share
// it between threads; routines only read it (through read_block, so the host's
// pointer needs no particular alignment).
#pragma once

#include <cstdint>

namespace bandfx {

struct GroundGlassBlock {  // "Ground Glass": 4 bytes
  std::int32_t radius;     // largest random displacement in samples: trunc(s * 20)
};

struct SwirlBlock {  // "Swirl": 32 bytes
  double center_x;   // 0.5
  double center_y;   // 0.5
  double radius;     // 1.0
  double angle;      // s * 360
};

struct VignetteBlock {  // "Vignette": 32 bytes
  double center_x;      // 0.5
  double center_y;      // 0.5
  double inner_radius;  // 0.8 - s * 0.8
  double outer_radius;  // 2.0 - s * 2.0
};

struct AmountBlock {  // "Emboss", "Sketch": 8 bytes
  double amount;      // s
};

struct RadialBlock {  // "Pinch", "Bulge": 32 bytes
  double center_x;    // 0.5
  double center_y;    // 0.5
  double radius;      // 1.0 for "Pinch", 0.25 for "Bulge"
  double amount;      // s
};

struct ZoomBlurBlock {  // "Zoom Blur": 24 bytes
  double center_x;      // 0.5
  double center_y;      // 0.5
  double amount;        // s * 4
};

struct MotionBlurBlock {  // "Motion Blur": 16 bytes
  double amount;          // s * 4
  double angle;           // 0
};

static_assert(sizeof(GroundGlassBlock) == 4);
static_assert(sizeof(SwirlBlock) == 32 && sizeof(VignetteBlock) == 32 && sizeof(RadialBlock) == 32);
static_assert(sizeof(AmountBlock) == 8 && sizeof(ZoomBlurBlock) == 24 && sizeof(MotionBlurBlock) == 16);

// Block makers, one per effect that has a block: each allocates with the
// library's heap, stores the values for s and the size, and returns the block
// (null when the heap refuses; the size is stored all the same).
void* make_ground_glass_block(double s, int* size);
void* make_swirl_block(double s, int* size);
void* make_vignette_block(double s, int* size);
void* make_amount_block(double s, int* size);
void* make_pinch_block(double s, int* size);
void* make_bulge_block(double s, int* size);
void* make_zoom_blur_block(double s, int* size);
void* make_motion_blur_block(double s, int* size);

}  // namespace bandfx
