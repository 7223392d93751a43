// SPDX-License-Identifier: MIT
// "Pinch" on the AVX2 sampler: the mapping's operations in four lanes, in the
// plain order, so the positions are exactly the plain ones.
#include "effects/warp/pinch_mapping.h"
#include "effects/warp/warp_avx2.h"

namespace bandfx::warp {

namespace {

struct PinchMapping4 : PinchMapping {
  static constexpr bool kApproximate = false;
  static constexpr bool kTurns = false;

  [[gnu::always_inline]] BANDFX_AVX2 Mapped4 map4(__m256d dx, __m256d dy, __m256d r) const {
    const __m256d p = _mm256_sub_pd(_mm256_set1_pd(0.5), r);
    const __m256d k = _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(p, p), _mm256_set1_pd(amount)), _mm256_set1_pd(1.0));
    return exact4(_mm256_add_pd(_mm256_mul_pd(k, dx), _mm256_set1_pd(center_x)),
                  _mm256_add_pd(_mm256_mul_pd(k, dy), _mm256_set1_pd(center_y)));
  }
};

}  // namespace

void pinch_init_avx2(WarpPaths<PinchMapping>& paths) { install_avx2<PinchMapping4>(paths); }

}  // namespace bandfx::warp
