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

// The descriptor routine: "Comicbook" and "Stretch" run it too.
void ground_glass_routine(const BandCall& call);

inline constexpr char kGroundGlassName[] = "Ground Glass";
extern const EffectDescriptor kGroundGlassEffect;

}  // namespace bandfx
