// SPDX-License-Identifier: MIT
// The squared-distance bounds "Vignette" decides most factors by: each must be
// sound (its root on the right side of the radius) and, so that the square
// root is rarely needed, the tightest such bound.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "effects/tone/vignette.h"

namespace bandfx {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();

std::vector<double> radii() {
  std::vector<double> r = {0.4, 1.0, 0.8, 2.0, 0.6000000000000001, 1.5, 0.7, 0.7071067811865476, 0.3, 1e-300,
                           std::numeric_limits<double>::denorm_min(), 1e-160, 3e-162, 2.2250738585072014e-308,
                           1e154, 1.3407807929942596e154, 1.4e154, 1e300, kMax, 0.0, -0.0, -1.0, -kMax, -kInf, kInf,
                           std::numeric_limits<double>::quiet_NaN()};
  std::mt19937_64 rng(2024);
  while (r.size() < 200000) {
    const std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) r.push_back(v);
  }
  return r;
}

TEST(VignetteBounds, InsideIsTheLargestSquareWithARootBelowTheRadius) {
  for (double r : radii()) {
    const double a = square_inside(r);
    if (!(r > 0.0)) {
      EXPECT_EQ(-kInf, a) << r;
      continue;
    }
    ASSERT_LT(std::sqrt(a), r) << "r " << r << " a " << a;
    if (a < kMax) {
      ASSERT_GE(std::sqrt(std::nextafter(a, kInf)), r) << "r " << r << " a " << a;
    }
  }
}

TEST(VignetteBounds, BeyondIsTheSmallestSquareWithARootAboveTheRadius) {
  for (double r : radii()) {
    const double b = square_beyond(r);
    if (std::isnan(r) || r == kInf) {
      EXPECT_TRUE(std::isnan(b)) << r;
      continue;
    }
    ASSERT_GT(std::sqrt(b), r) << "r " << r << " b " << b;
    if (b > 0.0) {
      ASSERT_LE(std::sqrt(std::nextafter(b, 0.0)), r) << "r " << r << " b " << b;
    }
  }
}

}  // namespace
}  // namespace bandfx
