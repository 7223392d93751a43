// SPDX-License-Identifier: MIT
// What the benchmark measures: every effect (Swirl twice), three formats, two
// frame sizes, each on its own list of thread counts; and the library's own
// layouts on their own sizes and thread counts.
#pragma once

#include <string>
#include <vector>

#include "bench/frames.h"

namespace bandfx::bench {

struct EffectCase {
  std::string effect;  // catalogue name
  int strength;
};

// A frame size and the thread counts it is measured on.
struct SizeRun {
  Size size;
  std::vector<int> threads;
};

struct Matrix {
  std::vector<EffectCase> effects;
  std::vector<int> formats;
  std::vector<SizeRun> runs;
  // The library's own layouts (bandfx.h), on runs of their own; they have no
  // OpenCV peers.
  std::vector<int> layouts;
  std::vector<SizeRun> layout_runs;
};

// Every measurement is named kind/effect@strength/format/WxH/threads, with kind
// "bandfx", "copy" (the pass-through copy of the same frame), "opencv", or for
// the effects with sample plans "record" and "replay".
std::string case_name(const std::string& kind, const std::string& effect, int strength, int format, Size size,
                      int threads);

void register_bandfx(const Matrix& m);
#if BANDFX_BENCH_OPENCV
void register_opencv(const Matrix& m);
#endif

}  // namespace bandfx::bench
