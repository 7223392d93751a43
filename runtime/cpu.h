// SPDX-License-Identifier: MIT
// CPU levels for the fast paths.
//
// Every routine with a fast path keeps its plain scalar path as the reference
// and picks the path for the level the machine has, once per call, outside its
// loops. The level is read from the processor's feature flags on each call; the
// library keeps no state for it. Tests reach every path through each routine's
// internal `<routine>_at(level, ...)` entry, never through a setting of the
// shipped library.
#pragma once

#include <vector>

namespace bandfx {

enum class CpuLevel : int {
  kScalar = 0,  // plain C++: the reference every fast path is compared with
  kAvx2 = 1,    // AVX2 and FMA present (fused multiply-adds are still never used)
};

// The highest level this processor supports.
CpuLevel detected_cpu_level();

// Every level from kScalar up to the detected one, for tests and benchmarks.
std::vector<CpuLevel> available_cpu_levels();

const char* cpu_level_name(CpuLevel level);

}  // namespace bandfx
