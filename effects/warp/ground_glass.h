// SPDX-License-Identifier: MIT
// "Ground Glass": its block, its routine and its descriptor.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

#include "effects/descriptor.h"

namespace bandfx {

struct GroundGlassBlock {  // 4 bytes
  std::int32_t radius;     // largest random displacement in samples: trunc(s * 20)
};
static_assert(sizeof(GroundGlassBlock) == 4);

void ground_glass(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);

// Where "Ground Glass" takes its draws from.
struct GrainSource {
  // Set: every row's draws come from a generator started from (seed, plane,
  // row), so the grain is a function of the seed and the sample's position,
  // the same bytes on any split and thread. Unset: the calling thread's
  // generator, or a test's sequence (draws.h), as filter_video_frame draws.
  bool seeded = false;
  std::uint64_t seed = 0;
};

// ground_glass with its draws from `grain`, and the band placed as the level
// routines' whole_frame places it (routines.h).
void ground_glass_at(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
                     bool whole_frame, GrainSource grain);

// The descriptor routine: "Comicbook" and "Stretch" run it too.
void ground_glass_routine(const BandCall& call);

inline constexpr char kGroundGlassName[] = "Ground Glass";
extern const EffectDescriptor kGroundGlassEffect;

}  // namespace bandfx
