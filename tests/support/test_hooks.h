// SPDX-License-Identifier: MIT
// Seams through which tests replace the Ground Glass draws and the routines'
// scratch allocation. They live in the test program only: the library reaches
// them through weak hooks that stay null in the shipped object.
#pragma once

#include "effects/warp/draws.h"
#include "runtime/scratch.h"

namespace bandfx {

// Installs `source` for every later call on every thread (null restores the
// generator). The source must outlive its installation.
void set_draw_source_for_testing(const DrawSource* source);

// Installs `allocator` (null restores std::malloc) and returns the previous one
// (null for std::malloc).
ScratchAllocator set_scratch_allocator(ScratchAllocator allocator);

}  // namespace bandfx
