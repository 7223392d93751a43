// "Motion Blur": every CPU level gives the plain path's bytes. The blocks cover
// the default angle 0 with whole and fractional amounts (runs of columns read
// as contiguous vectors), the angles whose sine or cosine is a hair off zero,
// steep and slanted lines, and amounts whose taps leave the frame.
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "effects/blur/motion_blur.h"
#include "tests/equivalence/equivalence_kit.h"

namespace bandfx::test {
namespace {

using equivalence::fast_levels;

const std::vector<MotionBlurBlock> kBlocks = {
    {2, 0},     {4, 0},    {1, 0},     {0.3, 0},   {0.00001, 0}, {2.5, 0},  {0.75, 0},
    {2, 90},    {2, 180},  {2, 360},   {3, 45},    {2, -30},     {1.7, 270}, {4, 89.5},
    {40, 0},    {9, 10},   {1e6, 10},  {2, 1e300}, {std::numeric_limits<double>::infinity(), 0},
    {2, std::numeric_limits<double>::quiet_NaN()},
};

MotionBlurBlock random_block(std::mt19937& rng) {
  std::uniform_real_distribution<double> amount(0.0, 8.0), angle(-400.0, 400.0);
  const double a = rng() % 3 == 0 ? std::floor(amount(rng)) + 1 : amount(rng);
  return {a, rng() % 3 == 0 ? 0.0 : angle(rng)};
}

TEST(MotionBlurEquivalence, RandomFramesEveryWidthEveryFormat) {
  equivalence::check_random_frames(motion_blur_at, kBlocks, random_block, 20240601);
}

// Sources whose planes end (and then begin) at an inaccessible page: the vector
// loads and gathers at the frame's edges stay inside the planes.
TEST(MotionBlurEquivalence, ReadsStayInsideFencedPlanes) {
  const MotionBlurBlock blocks[] = {{2, 0}, {4, 90}, {1.3, 33}, {40, 0}, {3, 200}};
  for (CpuLevel level : fast_levels())
    for (int format : kHandledFormats)
      for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 31, 33, 67, 300})
        for (MotionBlurBlock b : blocks)
          EXPECT_TRUE(equivalence::fenced_agrees(motion_blur_at, level, format, width, 5, 77, &b));
}

}  // namespace
}  // namespace bandfx::test
