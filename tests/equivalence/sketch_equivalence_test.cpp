// "Sketch": every CPU level gives the plain path's bytes, for strengths across
// 0..10000 and hostile amounts (offsets held to +-2000, NaN), every format
// including BGR24, which Sketch handles.
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "effects/tone/sketch.h"
#include "tests/equivalence/equivalence_kit.h"

namespace bandfx::test {
namespace {

const std::vector<AmountBlock> kBlocks = {
    {0.5}, {0.0}, {1.0}, {0.0001}, {0.25}, {0.3}, {-4.0}, {9.0}, {1e300},
    {std::numeric_limits<double>::infinity()}, {std::numeric_limits<double>::quiet_NaN()},
};

AmountBlock random_block(std::mt19937& rng) {
  if (rng() % 2 == 0) return {static_cast<double>(rng() % 10001) / 10000};
  return {std::uniform_real_distribution<double>(-6.0, 7.0)(rng)};
}

TEST(SketchEquivalence, RandomFramesEveryWidthEveryFormat) {
  equivalence::check_random_frames(sketch_at, kBlocks, random_block, 20240604);
}

// The vector luma takes (v * w) >> 10 as the high half of (v << 6) * w in
// 16 bits; every entry of the three tables agrees.
TEST(SketchEquivalence, VectorLumaFormulaMatchesEveryTableEntry) {
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(kLumaTables.red[v], ((v << 6) * 306) >> 16) << v;
    EXPECT_EQ(kLumaTables.green[v], ((v << 6) * 601) >> 16) << v;
    EXPECT_EQ(kLumaTables.blue[v], ((v << 6) * 117) >> 16) << v;
  }
}

// The blend table of every level holds the plain blend in every entry, for
// every fixed amount (hostile ones included) and random ones.
TEST(SketchEquivalence, BlendTableOfEveryLevelMatchesThePlainOne) {
  std::mt19937 rng(77);
  std::vector<AmountBlock> blocks = kBlocks;
  for (int i = 0; i < 20; ++i) blocks.push_back(random_block(rng));
  std::vector<std::uint8_t> plain(kSketchBlendTableBytes), fast(kSketchBlendTableBytes);
  for (CpuLevel level : equivalence::fast_levels())
    for (AmountBlock b : blocks) {
      const double weight = 1.0 - b.amount;
      build_sketch_blend_table(CpuLevel::kScalar, weight, plain.data());
      fast.assign(fast.size(), 0xA5);
      build_sketch_blend_table(level, weight, fast.data());
      EXPECT_EQ(plain, fast) << cpu_level_name(level) << " amount " << b.amount;
    }
}

// Bands of more than kSketchTablePixels pixels take the table on the fast
// levels, and with a weight 1 - s in 0..1 an integer form of the blend where
// one reproduces the table (strength 0.336 has none: the table serves; 0.5,
// 0.25 and 0.875 have one of 7 bits); the plain path still blends each byte. Wide and narrow frames (the
// narrow ones stay on the rows' plain columns), whole frames and bands.
TEST(SketchEquivalence, LargeBandsThroughTheTable) {
  std::mt19937 rng(4242);
  const std::vector<std::pair<int, int>> sizes = {{641, 120}, {300, 230}, {17, 4000}, {3, 22000}};
  for (CpuLevel level : equivalence::fast_levels())
    for (int format : kAllFormats)
      for (auto [width, height] : sizes)
        for (AmountBlock b : {AmountBlock{0.3}, AmountBlock{0.5}, AmountBlock{0.336}, AmountBlock{0.0},
                              AmountBlock{1.0}, AmountBlock{-4.0}, AmountBlock{0.25}, AmountBlock{0.875},
                              AmountBlock{std::numeric_limits<double>::quiet_NaN()}, random_block(rng)}) {
          equivalence::Shape s = equivalence::random_shape(rng, format, width, height);
          if (rng() % 2 == 0) {
            s.first_row = 1;
            s.row_count = height - 2;
          }
          EXPECT_TRUE(equivalence::agrees_with_scalar(sketch_at, level, s, static_cast<std::uint32_t>(rng()), &b));
        }
}

TEST(SketchEquivalence, ReadsStayInsideFencedPlanes) {
  for (CpuLevel level : equivalence::fast_levels())
    for (int format : kAllFormats)
      for (int width : {1, 2, 3, 16, 17, 18, 19, 33, 300})
        for (AmountBlock b : {AmountBlock{0.5}, AmountBlock{1.0}})
          EXPECT_TRUE(equivalence::fenced_agrees(sketch_at, level, format, width, 4, 80, &b));
}

}  // namespace
}  // namespace bandfx::test
