// What the benchmark measures: every effect (Swirl twice), three formats, two
// frame sizes, one to all cores.
#pragma once

#include <string>
#include <vector>

#include "bench/frames.h"

namespace bandfx::bench {

struct EffectCase {
  std::string effect;  // catalogue name
  int strength;
};

struct Matrix {
  std::vector<EffectCase> effects;
  std::vector<int> formats;
  std::vector<Size> sizes;
  std::vector<int> threads;
};

// Every measurement is named kind/effect@strength/format/WxH/threads, with kind
// "bandfx", "copy" (the pass-through copy of the same frame) or "opencv".
std::string case_name(const std::string& kind, const std::string& effect, int strength, int format, Size size,
                      int threads);

void register_bandfx(const Matrix& m);
#if BANDFX_BENCH_OPENCV
void register_opencv(const Matrix& m);
#endif

}  // namespace bandfx::bench
