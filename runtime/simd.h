// SPDX-License-Identifier: MIT
// The one way fast paths are built. Each effect family keeps its plain row
// functions as the reference and gathers them in a small table of function
// pointers; `<family>_rows(level)` fills the table with the plain functions and
// hands it to dispatch_table, which lets each processor's init override the
// entries it has faster versions of, in the manner of FFmpeg's ff_*_init_x86.
// Vector code lives in files of its own named `*_avx2.cpp`, which the build
// compiles only for x86-64, so the plain library builds on any processor.
#pragma once

#include <type_traits>

#include "runtime/cpu.h"

#if defined(__x86_64__)
#define BANDFX_X86 1
// The one target attribute of the AVX2 code. FMA is not enabled: results are
// defined on every product and sum rounded by itself.
#define BANDFX_AVX2 __attribute__((target("avx2")))
// An `_avx2.cpp` file's init, for dispatch_table: named only where the file is
// built, null on other processors.
#define BANDFX_AVX2_INIT(init) (init)
#else
#define BANDFX_X86 0
#define BANDFX_AVX2_INIT(init) nullptr
#endif

namespace bandfx {

// `plain`, the table of plain functions, with the entries overridden by the
// init of each level up to `level` (avx2_init: BANDFX_AVX2_INIT(...)).
template <class Table>
Table dispatch_table(CpuLevel level, Table plain, std::type_identity_t<void (*)(Table&)> avx2_init) {
  if (avx2_init != nullptr && level >= CpuLevel::kAvx2) avx2_init(plain);
  return plain;
}

}  // namespace bandfx
