// "Vignette": every CPU level gives the plain path's bytes, for strengths across
// 0..10000, centres on and off the frame, radii in either order, equal, negative
// and non-finite (the factor is held to [0, 1], NaN to 0, on both paths).
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "effects/tone/vignette.h"
#include "tests/equivalence/equivalence_kit.h"

namespace bandfx::test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

VignetteBlock at_strength(double s) { return {0.5, 0.5, 0.8 - s * 0.8, 2.0 - s * 2.0}; }

const std::vector<VignetteBlock> kBlocks = {
    at_strength(0.5), at_strength(0.0),   at_strength(1.0),  at_strength(0.25), at_strength(0.9),
    {0.1, 0.9, 0.05, 0.3}, {-1, 2, 0.2, 0.6}, {0.5, 0.5, 0.6, 0.2}, {0.5, 0.5, 0.3, 0.3}, {0.5, 0.5, -0.2, 0.4},
    {0.5, 0.5, kNaN, 0.5}, {0.5, 0.5, 0.2, kInf},  {kNaN, 0.5, 0.1, 0.5}, {0.5, 0.5, 0.0, 1e-300},
};

VignetteBlock random_block(std::mt19937& rng) {
  std::uniform_real_distribution<double> centre(-0.3, 1.3), radius(0.0, 1.2);
  if (rng() % 2 == 0) return at_strength(static_cast<double>(rng() % 10001) / 10000);
  return {centre(rng), centre(rng), radius(rng), radius(rng)};
}

TEST(VignetteEquivalence, RandomFramesEveryWidthEveryFormat) {
  equivalence::check_random_frames(vignette_at, kBlocks, random_block, 20240605);
}

TEST(VignetteEquivalence, ReadsStayInsideFencedPlanes) {
  for (CpuLevel level : equivalence::fast_levels())
    for (int format : kHandledFormats)
      for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 33, 300})
        for (VignetteBlock b : {at_strength(0.5), VignetteBlock{0.5, 0.5, 0.01, 0.02}})
          EXPECT_TRUE(equivalence::fenced_agrees(vignette_at, level, format, width, 5, 81, &b));
}

}  // namespace
}  // namespace bandfx::test
