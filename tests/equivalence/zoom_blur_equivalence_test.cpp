// "Zoom Blur": every CPU level gives the plain path's bytes. Blocks cover the
// default centre at small and large amounts (the gathered taps), centres on
// and outside the frame's edges, amounts whose taps leave the frame, and
// non-finite fields.
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "effects/blur/zoom_blur.h"
#include "tests/equivalence/equivalence_kit.h"

namespace bandfx::test {
namespace {

using equivalence::fast_levels;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const std::vector<ZoomBlurBlock> kBlocks = {
    {0.5, 0.5, 2},    {0.5, 0.5, 4},   {0.5, 0.5, 0.0004}, {0, 0, 1},       {1, 1, 3},
    {0.25, 0.8, 2.5}, {-3, 5, 2},      {0.5, 0.5, 100},    {0.5, 0.5, 1e9}, {kNaN, 0.5, 2},
    {0.5, kInf, 2},   {0.5, 0.5, kInf}, {0.3, 0.6, 0.00001},
};

ZoomBlurBlock random_block(std::mt19937& rng) {
  std::uniform_real_distribution<double> centre(-0.5, 1.5), amount(0.00001, 8.0);
  return {centre(rng), centre(rng), amount(rng)};
}

TEST(ZoomBlurEquivalence, RandomFramesEveryWidthEveryFormat) {
  equivalence::check_random_frames(zoom_blur_at, kBlocks, random_block, 20240602);
}

// Sources whose planes end (and then begin) at an inaccessible page: the
// gathers at the frame's edges stay inside the planes.
TEST(ZoomBlurEquivalence, ReadsStayInsideFencedPlanes) {
  const ZoomBlurBlock blocks[] = {{0.5, 0.5, 2}, {0.5, 0.5, 40}, {0, 1, 4}, {1.5, -0.5, 3}};
  for (CpuLevel level : fast_levels())
    for (int format : kHandledFormats)
      for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 31, 33, 67, 300})
        for (ZoomBlurBlock b : blocks)
          EXPECT_TRUE(equivalence::fenced_agrees(zoom_blur_at, level, format, width, 5, 78, &b));
}

}  // namespace
}  // namespace bandfx::test
