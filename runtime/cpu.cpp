// SPDX-License-Identifier: MIT
#include "runtime/cpu.h"

namespace bandfx {

// Turns the processor's feature flags into a CpuLevel, and lists and names such levels.
CpuLevel detected_cpu_level() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return CpuLevel::kAvx2;
#endif
  return CpuLevel::kScalar;
}

std::vector<CpuLevel> available_cpu_levels() {
  std::vector<CpuLevel> levels;
  // Relies on the enumerators being contiguous from 0: a detected kAvx2 (1) gives {kScalar,
  // kAvx2}.
  for (int l = 0; l <= static_cast<int>(detected_cpu_level()); ++l) levels.push_back(static_cast<CpuLevel>(l));
  return levels;
}

const char* cpu_level_name(CpuLevel level) {
  switch (level) {
    case CpuLevel::kScalar: return "scalar";
    case CpuLevel::kAvx2: return "avx2";
  }
  // Reached only by a value matching no enumerator.
  return "?";
}

}  // namespace bandfx
