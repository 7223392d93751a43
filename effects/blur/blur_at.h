// Internal entries of the blurs with the CPU level given: the exported routines
// call them with detected_cpu_level(); the equivalence tests call them with
// every level the machine has and compare the bytes with CpuLevel::kScalar.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include "frame/cpu.h"

namespace bandfx {

void zoom_blur_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count);
void motion_blur_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row,
                    int row_count);

}  // namespace bandfx
