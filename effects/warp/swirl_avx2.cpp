// SPDX-License-Identifier: MIT
// "Swirl" on the AVX2 sampler: the mapping's operations in four lanes, with
// sine and cosine from sincos4 (each within kSinCosError of the library's), so
// positions are approximate and come with tolerances the sampler checks.
#include <cmath>

#include "effects/warp/swirl_mapping.h"
#include "effects/warp/warp_avx2.h"

namespace bandfx::warp {

namespace {

struct SwirlMapping4 : SwirlMapping {
  static constexpr bool kApproximate = true;
  static constexpr bool kTurns = true;

  [[gnu::always_inline]] BANDFX_AVX2 __m256d angle4(__m256d r) const {
    const __m256d rad = _mm256_set1_pd(radius);
    __m256d t = _mm256_div_pd(_mm256_sub_pd(rad, r), rad);
    t = _mm256_mul_pd(t, t);
    return _mm256_mul_pd(_mm256_mul_pd(t, _mm256_set1_pd(g)), _mm256_set1_pd(8.0));
  }

  // The positions from the sines s and cosines c of the angles. A position
  // (c dx + s dy) + cx lies within (kSinCosError + a few roundings) *
  // (|dx| + |dy| + |cx|) of the plain one; 2^-38 is four times that bound.
  [[gnu::always_inline]] BANDFX_AVX2 Mapped4 turn4(__m256d dx, __m256d dy, __m256d s, __m256d c) const {
    Mapped4 m;
    m.x = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c, dx), _mm256_mul_pd(s, dy)), _mm256_set1_pd(center_x));
    m.y = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(c, dy), _mm256_mul_pd(s, dx)), _mm256_set1_pd(center_y));
    const __m256d sign_bit = _mm256_set1_pd(-0.0);
    const __m256d reach = _mm256_add_pd(_mm256_andnot_pd(sign_bit, dx), _mm256_andnot_pd(sign_bit, dy));
    const __m256d factor = _mm256_set1_pd(0x1p-38);
    static_assert(kSinCosError <= 0x1p-40);
    m.tolerance_x = _mm256_mul_pd(_mm256_add_pd(reach, _mm256_set1_pd(std::fabs(center_x))), factor);
    m.tolerance_y = _mm256_mul_pd(_mm256_add_pd(reach, _mm256_set1_pd(std::fabs(center_y))), factor);
    m.valid = _mm256_setzero_pd();  // the sampler has the lanes sincos4 takes
    return m;
  }
};

}  // namespace

void swirl_init_avx2(WarpPaths<SwirlMapping>& paths) { install_avx2<SwirlMapping4>(paths); }

}  // namespace bandfx::warp
