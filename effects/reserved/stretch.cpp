// SPDX-License-Identifier: MIT
// "Stretch": a reserved effect without a block of its own. It runs the Ground Glass
// routine, which without a block performs the pass-through copy; a host that
// passes a block of its own gets the grain.
#include "effects/reserved/reserved.h"
#include "effects/warp/ground_glass.h"

namespace bandfx {

const EffectDescriptor kStretchEffect = {
    .name = kStretchName,
    .summary = "Passes the picture through unchanged (reserved effect)",
    .strength_text = "—",
    .negotiation = Negotiation::kTwoFormats,
    .routine = ground_glass_routine,
};

}  // namespace bandfx
