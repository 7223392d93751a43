// SPDX-License-Identifier: MIT
#include "bench/cpu_info.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "runtime/cpu.h"

namespace bandfx::bench {

namespace {

#if defined(__x86_64__) || defined(__i386__)
std::string x86_description() {
  // CPUID leaf 0 doubles as a probe: if it cannot be read, the bare architecture name is returned.
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d) == 0) return "x86-64";
  char vendor[13] = {};
  // The vendor text lies in EBX, EDX, ECX order, four bytes each; the 13th byte stays zero and
  // ends the string.
  std::memcpy(vendor, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  __get_cpuid(1, &a, &b, &c, &d);
  // Extended family and model count only where CPUID says they do.
  const unsigned base_family = (a >> 8) & 0xf, base_model = (a >> 4) & 0xf;
  // Family 23 arises as base 15 plus extended 8. The extended model forms the high four bits:
  // extended 3 with base 0xc gives 0x3c, model 60.
  const unsigned family = base_family == 0xf ? base_family + ((a >> 20) & 0xff) : base_family;
  const unsigned model = base_family == 0xf || base_family == 6 ? base_model | (((a >> 16) & 0xf) << 4) : base_model;
  std::string out = std::string(vendor) + " family " + std::to_string(family) + " model " + std::to_string(model);
  unsigned top = 0;
  __get_cpuid(0x80000000u, &top, &b, &c, &d);
  // The brand takes three leaves of 16 bytes, so it is read only when the last of them exists;
  // byte 49 stays zero as the terminator.
  if (top >= 0x80000004u) {
    char brand[49] = {};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
      unsigned r[4];
      __get_cpuid(0x80000002u + leaf, &r[0], &r[1], &r[2], &r[3]);
      std::memcpy(brand + 16 * leaf, r, 16);
    }
    std::string name(brand);
    const auto first = name.find_first_not_of(' ');
    const auto last = name.find_last_not_of(' ');
    // Padding spaces are trimmed, and a blank brand adds no parentheses.
    if (first != std::string::npos) out += " (" + name.substr(first, last - first + 1) + ")";
  }
  return out;
}
#endif

}  // namespace

std::string cpu_description() {
#if defined(__x86_64__) || defined(__i386__)
  std::string out = x86_description();
#elif defined(__aarch64__)
  std::string out = "aarch64";
#else
  std::string out = "unknown processor";
#endif
  return out + ", paths " + cpu_level_name(detected_cpu_level());
}

}  // namespace bandfx::bench
