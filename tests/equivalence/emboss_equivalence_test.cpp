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
    // Amounts m / 2^k, whose sums the vector path takes in 16-bit integers,
    // up to the largest multiplier that fits (16 = 32 / 2) and just past it.
    {16.0}, {-16.0}, {16.5}, {15.5}, {0.9375}, {7.0 / 4096}, {-0.5},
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

// Sources of 0 and 255 only put the widest differences (an edge across all
// six outer taps) into many sums, where the 16-bit integer rows of the largest
// multipliers have no headroom left; one past them the doubles serve.
TEST(EmbossEquivalence, HardEdgesAtTheLargestExactAmounts) {
  for (CpuLevel level : equivalence::fast_levels())
    for (int format : kHandledFormats)
      for (int width : {40, 67, 300})
        for (AmountBlock b : {AmountBlock{16.0}, AmountBlock{-16.0}, AmountBlock{16.5}, AmountBlock{0.5}}) {
          TestFrame src(format, width, 7);
          src.fill_random(static_cast<std::uint32_t>(width * 31 + format));
          for (int p = 0; p < src.planes(); ++p)
            for (int y = 0; y < src.plane_rows(p); ++y)
              for (int i = 0; i < src.picture_bytes(p); ++i) src.row(p, y)[i] = (src.row(p, y)[i] & 1) ? 255 : 0;
          TestFrame plain(format, width, 7), fast(format, width, 7);
          emboss_at(CpuLevel::kScalar, plain.get(), src.get(), &b, 0, 7, false);
          emboss_at(level, fast.get(), src.get(), &b, 0, 7, false);
          EXPECT_TRUE(frames_identical(plain, fast)) << cpu_level_name(level) << " " << format_name(format) << " "
                                                     << width << " amount " << b.amount;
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
