// The equivalence harness of the warps: seeded random frames and bands run at
// every CPU level this machine has and compared byte for byte with the plain
// path (CpuLevel::kScalar).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "frame/cpu.h"
#include "tests/support/frame_kit.h"

namespace bandfx::test {

using WarpAt = void (*)(CpuLevel, AVFrame*, const AVFrame*, const void*, int, int, bool);
using WarpFields = std::array<double, 4>;  // the block: centre x, centre y, radius, angle or amount

// Frame widths the fast paths must get right: every width up to a few groups
// of four past 64, and some wide ones (past the step table's 2048 columns too).
inline std::vector<int> equivalence_widths() {
  std::vector<int> widths;
  for (int w = 1; w <= 67; ++w) widths.push_back(w);
  for (int w : {1920, 2047, 2049, 2053, 4099}) widths.push_back(w);
  return widths;
}

// One frame and band: src of `width` x `height`, dst with other line sizes
// (either may be bottom-up), dst pre-filled with random bytes. Every level
// above kScalar writes the bytes the plain path writes, padding and rows
// outside the band untouched (the padding of the band's rows may change only
// when `pass_through`: a guarded block gives the pass-through copy of rows).
inline void expect_levels_agree(WarpAt at, const WarpFields& fields, bool pass_through, int format, int width,
                                int height, std::mt19937& rng, int first_row, int row_count) {
  std::uniform_int_distribution<int> extra(0, 9);
  const bool src_up = rng() % 4 == 0, dst_up = rng() % 4 == 0;
  TestFrame src(format, width, height, {extra(rng), extra(rng), extra(rng), extra(rng)}, src_up);
  src.fill_random(rng());
  TestFrame before(format, width, height, {extra(rng), extra(rng), extra(rng), extra(rng)}, dst_up);
  before.fill_random(rng());
  CustomBlock<WarpFields> block{fields};
  TestFrame plain = before;
  at(CpuLevel::kScalar, plain.get(), src.get(), block.get(), first_row, row_count, false);
  for (CpuLevel level : available_cpu_levels()) {
    if (level == CpuLevel::kScalar) continue;
    SCOPED_TRACE(std::string(cpu_level_name(level)) + " " + format_name(format) + " " + std::to_string(width) + "x" +
                 std::to_string(height) + " band " + std::to_string(first_row) + "+" + std::to_string(row_count) +
                 " block " + std::to_string(fields[0]) + " " + std::to_string(fields[1]) + " " +
                 std::to_string(fields[2]) + " " + std::to_string(fields[3]));
    TestFrame fast = before;
    at(level, fast.get(), src.get(), block.get(), first_row, row_count, false);
    ASSERT_TRUE(frames_identical(plain, fast));
    ASSERT_TRUE(
        only_band_changed(before, fast, first_row, row_count, pass_through ? Extent::kRow : Extent::kPicture));
  }
}

// Random blocks from `draw_fields`, every handled format, every width of
// equivalence_widths() with a random height and band (sometimes reaching
// past the frame, which cuts it). `guarded(fields)` tells a block that gives
// the pass-through copy.
template <class DrawFields, class Guarded>
void expect_random_cases_agree(WarpAt at, std::uint32_t seed, DrawFields draw_fields, Guarded guarded) {
  std::mt19937 rng(seed);
  for (int width : equivalence_widths()) {
    for (int format : kHandledFormats) {
      const int height = width > 1000 ? 1 + static_cast<int>(rng() % 6) : 1 + static_cast<int>(rng() % 40);
      const int first = static_cast<int>(rng() % (height + 2)) - 1;
      const int count = static_cast<int>(rng() % (height + 2));
      const WarpFields fields = draw_fields(rng);
      expect_levels_agree(at, fields, guarded(fields), format, width, height, rng, first, count);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

inline constexpr double kGuardLimit = 0.00001;

inline double uniform(std::mt19937& rng, double lo, double hi) {
  return std::uniform_real_distribution<double>(lo, hi)(rng);
}

}  // namespace bandfx::test
