// The warp routines at a chosen CPU level (internal: the exported routines
// call these with detected_cpu_level(); tests and benchmarks reach every path
// through them). kScalar is the plain reference path.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include "frame/cpu.h"

namespace bandfx {

void swirl_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);
void pinch_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);
void bulge_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);

}  // namespace bandfx
