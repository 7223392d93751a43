// SPDX-License-Identifier: MIT
// The two numeric pieces of the warp sampler that stand in for a literal
// formula: the squared-distance limit that replaces sqrt(q) < radius, and the
// saturating conversion of a scaled position to a sample index.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "effects/warp/warp_sampler.h"

namespace bandfx::warp {
namespace {

// q < radius_limit(radius) must agree with sqrt(q) < radius for every q; the
// places where it could go wrong are the doubles next to the limit and next to
// radius * radius, which are probed here for many radii.
TEST(RadiusLimit, AgreesWithTheSquareRootTest) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> radii = {1.0,     0.25,    0.3,     0.5,   0.00001,      1e-160,        1e-170,
                               1e-200,  1e-310,  4.9e-324, 1e154, 1.3407807929942596e154, 1.4e154, 1e300,
                               DBL_MAX, inf,     0.0,     -0.0,  -1.0,         nan,           0.7071067811865476};
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 2000; ++i) radii.push_back(unit(rng) * std::pow(10.0, static_cast<int>(rng() % 40) - 20));

  for (double radius : radii) {
    const double limit = radius_limit(radius);
    std::vector<double> probes = {0.0, -0.0, inf, nan, DBL_MAX, DBL_MIN, 4.9e-324};
    for (double centre : {limit, radius * radius}) {
      if (!std::isfinite(centre)) continue;
      double up = centre, down = centre;
      for (int k = 0; k < 40; ++k) {
        probes.push_back(up);
        probes.push_back(down);
        up = std::nextafter(up, inf);
        down = std::nextafter(down, 0.0);
      }
    }
    for (double q : probes) {
      ASSERT_EQ(std::sqrt(q) < radius, q < limit) << "radius " << radius << " q " << q << " limit " << limit;
    }
  }
}

TEST(SampleIndex, TruncatesAndClampsEveryDouble) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    int expected;
  } cases[] = {
      {0.0, 0},   {-0.0, 0},  {0.999, 0},  {1.0, 1},    {98.99999, 98}, {99.0, 99},   {99.5, 99},
      {100.0, 99}, {-0.5, 0}, {-1.0, 0},   {-99.0, 0},  {2147483648.0, 99}, {-2147483649.0, 0}, {1e308, 99},
      {-1e308, 0}, {inf, 99}, {-inf, 0},   {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, sample_index(c.v, 99.0)) << c.v;
}

}  // namespace
}  // namespace bandfx::warp
