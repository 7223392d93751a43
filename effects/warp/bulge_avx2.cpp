// SPDX-License-Identifier: MIT
// "Bulge" on the AVX2 sampler: the mapping's operations in four lanes, in the
// plain order, so the positions are exactly the plain ones.
#include "effects/warp/bulge_mapping.h"
#include "effects/warp/warp_avx2.h"

namespace bandfx::warp {

namespace {

struct BulgeMapping4 : BulgeMapping {
  static constexpr bool kApproximate = false;
  static constexpr bool kTurns = false;

  [[gnu::always_inline]] BANDFX_AVX2 Mapped4 map4(__m256d dx, __m256d dy, __m256d r) const {
    const __m256d rad = _mm256_set1_pd(radius);
    __m256d t = _mm256_div_pd(_mm256_sub_pd(rad, r), rad);
    t = _mm256_mul_pd(t, _mm256_set1_pd(amount));
    const __m256d m = _mm256_sub_pd(_mm256_set1_pd(1.0), t);
    const __m256d f = _mm256_mul_pd(m, m);
    return exact4(_mm256_add_pd(_mm256_mul_pd(f, dx), _mm256_set1_pd(center_x)),
                  _mm256_add_pd(_mm256_mul_pd(f, dy), _mm256_set1_pd(center_y)));
  }
};

}  // namespace

void bulge_init_avx2(WarpPaths<BulgeMapping>& paths) { install_avx2<BulgeMapping4>(paths); }

}  // namespace bandfx::warp
