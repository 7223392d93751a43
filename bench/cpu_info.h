// SPDX-License-Identifier: MIT
// The processor a benchmark ran on, for its report and CSV: the same CPU
// kinds give comparable figures, others not.
#pragma once

#include <string>

namespace bandfx::bench {

// "AuthenticAMD family 23 model 1 (AMD EPYC 7551 32-Core Processor), paths avx2":
// vendor, family and model as CPUID numbers them, the brand string, and the
// fast-path level the library picks here. Other processors: their
// architecture and the level.
std::string cpu_description();

}  // namespace bandfx::bench
