// "Swirl" at every CPU level gives the plain path's bytes. The vector path's
// sine and cosine are not the C library's, but a pixel whose sample could
// depend on the difference goes to the plain path, so the comparison is byte
// for byte here too.
#include <gtest/gtest.h>

#include <random>

#include "effects/warp/swirl.h"
#include "tests/equivalence/warp_equivalence.h"

namespace bandfx::test {
namespace {

TEST(SwirlEquivalence, RandomFramesBlocksAndBands) {
  expect_random_cases_agree(swirl_at, 8101, [](std::mt19937& rng) {
    return WarpFields{uniform(rng, -0.25, 1.25), uniform(rng, -0.25, 1.25), uniform(rng, 0.05, 1.5),
                      uniform(rng, -90.0, 720.0)};
  }, [](const WarpFields& f) { return f[3] < kGuardLimit; });
}

TEST(SwirlEquivalence, PositionsOnSampleBoundariesAndTurnsBeyondTheVectorRange) {
  std::mt19937 rng(8102);
  const struct {
    WarpFields fields;
    int width, height;
  } cases[] = {
      // The centre pixel maps to (0.5, 0.5) exactly: 32.0 is on a boundary.
      {{0.5, 0.5, 1.0, 360.0}, 64, 64},
      {{0.25, 0.75, 0.6, 90.0}, 64, 64},
      // Turns of up to 2e5 radians and beyond: past the vector sine's range.
      {{0.5, 0.5, 1.0, 1e7}, 67, 33},
      {{0.5, 0.5, 1.0, 1e300}, 33, 17},
      // The benchmark's frames.
      {{0.5, 0.5, 1.0, 180.0}, 1920, 1080},
      {{0.5, 0.5, 1.0, 360.0}, 1920, 1080},
  };
  for (const auto& c : cases) {
    for (int format : kHandledFormats) {
      expect_levels_agree(swirl_at, c.fields, false, format, c.width, c.height, rng, 0, c.height);
    }
  }
}

}  // namespace
}  // namespace bandfx::test
