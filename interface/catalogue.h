// The effect catalogue: one table that every entry point walks in order.
// Adding or reordering an effect is one line in catalogue.cpp.
#pragma once

#include "effects/routines.h"

namespace bandfx {

// How filter_check_format answers an offered pixel-format code.
enum class Negotiation {
  kThreeFormats,  // BGRA, YUV420P or RGB24 as offered; anything else BGRA
  kTwoFormats,    // BGRA or YUV420P as offered; anything else (RGB24 too) BGRA
  kPlanarOnly,    // always YUV420P; builds the "Sketch" luma tables first
};

struct Effect {
  const char* name;
  Negotiation negotiation;
  void (*routine)(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);
  void* (*make_block)(double s, int* size);  // null: the effect has no block
};

inline constexpr int kEffectCount = 11;

// The catalogue rows in order.
const Effect* effects();

// The eleven names in catalogue order followed by a null pointer; constant.
const char* const* effect_names();

// The first entry whose name equals `name` byte for byte; null for a null name
// or one outside the catalogue.
const Effect* find_effect(const char* name);

// The format an effect works in when the host offers `offered`.
int negotiate(Negotiation rule, int offered);

}  // namespace bandfx
