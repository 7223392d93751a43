// SPDX-License-Identifier: MIT
// Sine and cosine of four doubles at once, for |x| <= kSinCosLimit.
//
// Not the C library's functions, and not meant to give its bits: a caller
// uses these only where a difference of kSinCosError from the library's
// values cannot change its result (see warp_avx2.h). The argument is reduced
// by the nearest multiple n of pi/2 in two parts (n * the high part is exact
// for |n| < 2^20), and sine and cosine of the reduced argument come from the
// classic minimax polynomials on [-pi/4, pi/4], evaluated by Estrin's scheme;
// the error is a few units in the last place, far below kSinCosError (the unit
// tests measure it against std::sin and std::cos).
#pragma once

#include <immintrin.h>

#include "runtime/simd.h"

namespace bandfx::warp {

inline constexpr double kSinCosLimit = 1e5;
// The largest difference from the library's sine and cosine a caller may
// assume: 2^-40, some thousand times the actual one.
inline constexpr double kSinCosError = 0x1p-40;

struct SinCos4 {
  __m256d sin, cos;
  __m256d valid;  // lanes with |x| <= kSinCosLimit (NaN is not)
};

namespace detail {
// c0 + z c1 + z^2 c2 + ... + z^5 c5 by Estrin's scheme: three independent
// pairs c + z c', joined by z^2 and z^4. Its dependent chain is half as long
// as Horner's, and it rounds differently only in the last place or two.
[[gnu::always_inline]] BANDFX_AVX2 inline __m256d poly5(__m256d z, __m256d z2, __m256d z4, double c0, double c1,
                                                      double c2, double c3, double c4, double c5) {
  const __m256d p01 = _mm256_add_pd(_mm256_set1_pd(c0), _mm256_mul_pd(z, _mm256_set1_pd(c1)));
  const __m256d p23 = _mm256_add_pd(_mm256_set1_pd(c2), _mm256_mul_pd(z, _mm256_set1_pd(c3)));
  const __m256d p45 = _mm256_add_pd(_mm256_set1_pd(c4), _mm256_mul_pd(z, _mm256_set1_pd(c5)));
  return _mm256_add_pd(_mm256_add_pd(p01, _mm256_mul_pd(z2, p23)), _mm256_mul_pd(z4, p45));
}
}  // namespace detail

[[gnu::always_inline]] BANDFX_AVX2 inline SinCos4 sincos4(__m256d x) {
  const __m256d sign_bit = _mm256_set1_pd(-0.0);
  const __m256d valid = _mm256_cmp_pd(_mm256_andnot_pd(sign_bit, x), _mm256_set1_pd(kSinCosLimit), _CMP_LE_OQ);
  const __m256d n = _mm256_round_pd(_mm256_mul_pd(x, _mm256_set1_pd(0x1.45f306dc9c883p-1)),  // 2 / pi
                                    _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  // pi/2 = 0x1.921fb544p+0 (33 bits) + 0x1.0b4611a626331p-34
  __m256d r = _mm256_sub_pd(x, _mm256_mul_pd(n, _mm256_set1_pd(0x1.921fb544p+0)));
  r = _mm256_sub_pd(r, _mm256_mul_pd(n, _mm256_set1_pd(0x1.0b4611a626331p-34)));

  const __m256d z = _mm256_mul_pd(r, r);
  const __m256d z2 = _mm256_mul_pd(z, z);
  const __m256d z4 = _mm256_mul_pd(z2, z2);
  // sin r = r + r z (S1 + z (S2 + ... + z S6))
  const __m256d ps = detail::poly5(z, z2, z4, -1.66666666666666324348e-01, 8.33333333332248946124e-03,
                                   -1.98412698298579493134e-04, 2.75573137070700676789e-06,
                                   -2.50507602534068634195e-08, 1.58969099521155010221e-10);
  const __m256d sin_r = _mm256_add_pd(r, _mm256_mul_pd(_mm256_mul_pd(r, z), ps));
  // cos r = w + (((1 - w) - z/2) + z^2 (C1 + z (C2 + ... + z C6))), w = 1 - z/2
  const __m256d pc = detail::poly5(z, z2, z4, 4.16666666666666019037e-02, -1.38888888888741095749e-03,
                                   2.48015872894767294178e-05, -2.75573143513906633035e-07,
                                   2.08757232129817482790e-09, -1.13596475577881948265e-11);
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d hz = _mm256_mul_pd(_mm256_set1_pd(0.5), z);
  const __m256d w = _mm256_sub_pd(one, hz);
  const __m256d cos_r = _mm256_add_pd(
      w, _mm256_add_pd(_mm256_sub_pd(_mm256_sub_pd(one, w), hz), _mm256_mul_pd(z2, pc)));

  // Quadrant n mod 4: sin x = sin r, cos r, -sin r, -cos r; cos x = cos r, -sin r, -cos r, sin r.
  const __m256i q = _mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(_mm256_and_pd(n, valid)));
  const __m256d swap = _mm256_castsi256_pd(_mm256_slli_epi64(q, 63));
  const __m256d sin_sign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(q, _mm256_set1_epi64x(2)), 62));
  const __m256d cos_sign = _mm256_castsi256_pd(
      _mm256_slli_epi64(_mm256_and_si256(_mm256_add_epi64(q, _mm256_set1_epi64x(1)), _mm256_set1_epi64x(2)), 62));
  SinCos4 out;
  out.sin = _mm256_xor_pd(_mm256_blendv_pd(sin_r, cos_r, swap), sin_sign);
  out.cos = _mm256_xor_pd(_mm256_blendv_pd(cos_r, sin_r, swap), cos_sign);
  out.valid = valid;
  return out;
}

}  // namespace bandfx::warp
