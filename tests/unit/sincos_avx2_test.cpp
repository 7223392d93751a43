// SPDX-License-Identifier: MIT
// The four-lane sine and cosine of the warps' vector path: within far less
// than kSinCosError of the C library's functions over the whole range it
// claims, and not valid outside it. x86-64 only, as the header is.
#include "runtime/simd.h"

#if BANDFX_X86
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "effects/warp/sincos_avx2.h"
#include "runtime/cpu.h"

namespace bandfx::warp {
namespace {

BANDFX_AVX2 void sincos_of(const double* x, double* s, double* c, double* valid) {
  const SinCos4 r = sincos4(_mm256_loadu_pd(x));
  _mm256_storeu_pd(s, r.sin);
  _mm256_storeu_pd(c, r.cos);
  _mm256_storeu_pd(valid, r.valid);
}

TEST(SinCos4, WithinAFewUlpOfTheLibraryAndValidOnlyInItsRange) {
  if (detected_cpu_level() < CpuLevel::kAvx2) GTEST_SKIP() << "no AVX2";
  std::mt19937_64 rng(77);
  std::vector<double> xs = {0.0, -0.0, 1e-300, 0.7853981633974483, 1.5707963267948966, 3.141592653589793, 8.0,
                            -8.0, kSinCosLimit, -kSinCosLimit};
  for (int i = 0; i < 400000; ++i) xs.push_back(std::uniform_real_distribution<double>(0.0, 8.0)(rng));
  for (int i = 0; i < 400000; ++i) {
    xs.push_back(std::uniform_real_distribution<double>(-kSinCosLimit, kSinCosLimit)(rng));
  }
  for (int n = -200; n <= 200; ++n) {  // next to multiples of pi/4, where the quadrant changes
    const double m = n * 0.7853981633974483;
    double up = m, down = m;
    for (int k = 0; k < 8; ++k) {
      xs.push_back(up);
      xs.push_back(down);
      up = std::nextafter(up, 1e300);
      down = std::nextafter(down, -1e300);
    }
  }
  while (xs.size() % 4 != 0) xs.push_back(1.0);
  double worst = 0.0;
  for (std::size_t i = 0; i < xs.size(); i += 4) {
    double s[4], c[4], valid[4];
    sincos_of(&xs[i], s, c, valid);
    for (int l = 0; l < 4; ++l) {
      const double x = xs[i + l];
      ASSERT_TRUE(std::isnan(valid[l])) << x;  // all bits set
      worst = std::max({worst, std::fabs(s[l] - std::sin(x)), std::fabs(c[l] - std::cos(x))});
    }
  }
  // A few units in the last place; the callers assume kSinCosError (2^-40).
  EXPECT_LE(worst, 0x1p-50) << worst;

  const double inf = std::numeric_limits<double>::infinity();
  const double outside[4] = {std::nextafter(kSinCosLimit, inf), -1e300, inf, std::numeric_limits<double>::quiet_NaN()};
  double s[4], c[4], valid[4];
  sincos_of(outside, s, c, valid);
  for (int l = 0; l < 4; ++l) EXPECT_EQ(0.0, valid[l]) << outside[l];
}

}  // namespace
}  // namespace bandfx::warp

#endif  // BANDFX_X86
