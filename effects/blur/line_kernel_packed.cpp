// SPDX-License-Identifier: MIT
// The plain functions of the packed 4:2:2 line kernel, and the table of one
// CPU level.
#include "effects/blur/line_kernel_packed.h"

namespace bandfx::blur::packed {

namespace {

// The plain strip reads the tables as they are: no blocks.
void plan_plain(const std::int32_t* luma_cols, const std::int32_t* chroma_cols, int pairs, int whole, int, Placing,
                Plan& plan) {
  plan.luma_cols = luma_cols;
  plan.chroma_cols = chroma_cols;
  plan.pairs = pairs;
  plan.whole = whole;
  plan.block_count = 0;
}

void strip_plain(std::uint8_t* dst, const std::uint8_t* const src[kTaps], const Plan& plan, Placing at,
                 const std::uint8_t*, const std::uint8_t*) {
  filter_pairs(dst, src, plan, at, 0, plan.pairs);
}

}  // namespace

PackedRows packed_rows(CpuLevel level) {
  return dispatch_table(level, PackedRows{plan_plain, strip_plain}, BANDFX_AVX2_INIT(packed_init_avx2));
}

}  // namespace bandfx::blur::packed
