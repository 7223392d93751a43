// "Pinch" at every CPU level gives the plain path's bytes.
#include <gtest/gtest.h>

#include <random>

#include "effects/warp/pinch.h"
#include "tests/equivalence/warp_equivalence.h"

namespace bandfx::test {
namespace {

// Amounts drawn from -0.5 to 3.0 put about one block in seven below kGuardLimit, where the
// pass-through copy may also change row padding; the radius, at least 0.05, never does.
TEST(PinchEquivalence, RandomFramesBlocksAndBands) {
  expect_random_cases_agree(pinch_at, 8201, [](std::mt19937& rng) {
    return WarpFields{uniform(rng, -0.25, 1.25), uniform(rng, -0.25, 1.25), uniform(rng, 0.05, 1.5),
                      uniform(rng, -0.5, 3.0)};
  }, [](const WarpFields& f) { return f[2] < kGuardLimit || f[3] < kGuardLimit; });
}

TEST(PinchEquivalence, BenchmarkFrames) {
  std::mt19937 rng(8202);
  for (int format : kHandledFormats) {
    // Radius 1.0 and amount 0.5 clear the guard, hence false: padding must stay untouched.
    expect_levels_agree(pinch_at, WarpFields{0.5, 0.5, 1.0, 0.5}, false, format, 1920, 1080, rng, 0, 1080);
  }
}

}  // namespace
}  // namespace bandfx::test
