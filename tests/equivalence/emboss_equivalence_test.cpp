// "Emboss": every CPU level gives the plain path's bytes, for strengths across
// 0..10000, negative and large amounts, amounts whose chroma divisor rounds to
// zero, and non-finite ones (NaN sums land on the lower bound on both paths).
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "effects/tone/emboss.h"
#include "tests/equivalence/equivalence_kit.h"

namespace bandfx::test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

const std::vector<AmountBlock> kBlocks = {
    {0.5},  {0.0},  {0.0001}, {0.25},  {1.0},   {0.3333}, {-0.7},  {2.5},
    {1e16}, {3e17}, {1e300},  {kInf},  {-kInf}, {std::numeric_limits<double>::quiet_NaN()},
    // Around the largest amount whose sums the vector path takes unheld.
    {1e5},  {-1e5}, {100001.0}, {-3e6},
};

AmountBlock random_block(std::mt19937& rng) {
  if (rng() % 2 == 0) return {static_cast<double>(rng() % 10001) / 10000};
  return {std::uniform_real_distribution<double>(-3.0, 4.0)(rng)};
}

TEST(EmbossEquivalence, RandomFramesEveryWidthEveryFormat) {
  equivalence::check_random_frames(emboss_at, kBlocks, random_block, 20240603);
}

// The vector rows convert their source bytes in chunks of 256; widths whose
// interior bytes ((width - 2) * bytes per sample, luma and chroma) fill whole
// chunks or leave a last chunk shorter than sixteen, exactly sixteen or more.
TEST(EmbossEquivalence, WidthsAroundTheConversionChunks) {
  std::mt19937 rng(909);
  for (CpuLevel level : equivalence::fast_levels())
    for (int format : kHandledFormats)
      for (int width : {69, 87, 88, 93, 130, 258, 259, 270, 274, 514, 525, 1030})
        for (AmountBlock b : {AmountBlock{0.5}, random_block(rng)}) {
          const equivalence::Shape s = equivalence::random_shape(rng, format, width, 5);
          EXPECT_TRUE(equivalence::agrees_with_scalar(emboss_at, level, s, static_cast<std::uint32_t>(rng()), &b));
        }
}

TEST(EmbossEquivalence, ReadsStayInsideFencedPlanes) {
  for (CpuLevel level : equivalence::fast_levels())
    for (int format : kHandledFormats)
      for (int width : {1, 2, 3, 4, 5, 9, 10, 11, 17, 33, 259, 300})
        for (AmountBlock b : {AmountBlock{0.5}, AmountBlock{1.0}})
          EXPECT_TRUE(equivalence::fenced_agrees(emboss_at, level, format, width, 4, 79, &b));
}

}  // namespace
}  // namespace bandfx::test
