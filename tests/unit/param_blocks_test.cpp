// SPDX-License-Identifier: MIT
// Parameter blocks, bit for bit, from GetParamBuffer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "effects/descriptor.h"
#include "interface/catalogue.h"
#include "interface/entry_points.h"

namespace {

// Pins the contents of the blocks GetParamBuffer returns, down to the last bit of each double.
// Expected and actual values are compared as 64-bit patterns, which tells 0.0 from -0.0 and
// exposes a difference of one unit in the last place. Fields are read either through the effect's
// descriptor, which works for any field type, or as a plain run of doubles where the layout is
// known. The remaining tests cover truncation, the cases that give no block, and ownership: a
// block belongs to the caller until ReleaseParamBuffer.
std::uint64_t bits(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

// Suits blocks made purely of doubles: a 4-byte Ground Glass block would give an empty vector,
// since 4 / 8 is 0. Copying the bytes avoids reading the block through a pointer of another type.
std::vector<double> doubles_of(const void* block, int size) {
  std::vector<double> v(static_cast<std::size_t>(size) / sizeof(double));
  std::memcpy(v.data(), block, v.size() * sizeof(double));
  return v;
}

// The block's fields as doubles, in the order they lie in the block, each read
// as its descriptor's type gives it.
std::vector<double> fields_of(const bandfx::EffectDescriptor& e, const void* block) {
  // Sorted by offset, since the expected lists are in block order and a descriptor may list its
  // fields in another.
  std::vector<const bandfx::EffectField*> fields;
  for (int i = 0; i < e.field_count; ++i) fields.push_back(&e.fields[i]);
  std::sort(fields.begin(), fields.end(), [](auto* a, auto* b) { return a->offset < b->offset; });
  std::vector<double> v;
  for (const bandfx::EffectField* f : fields) v.push_back(bandfx::read_field(*f, block));
  return v;
}

struct BlockCase {
  const char* name;
  int strength;
  int size;
  std::vector<double> fields;  // in block order
};

TEST(ParamBlocks, FieldsBitForBit) {
  // Strength scales linearly with 10000 as one, and negative strengths are not clamped. Vignette's
  // last two fields shrink as it grows: at 2500 they are 0.8 - 0.2 and 2.0 - 0.5, and at -10000
  // they double to 1.6 and 4.0. Where an entry is an expression, such as (1 / 10000.0) * 4.0, its
  // order of operations matters, because another order may round differently.
  const BlockCase cases[] = {
      {"Ground Glass", 5000, 4, {10}},
      {"Ground Glass", -10000, 4, {-20}},
      {"Swirl", 0, 32, {0.5, 0.5, 1.0, 0.0}},
      {"Swirl", 5000, 32, {0.5, 0.5, 1.0, 180.0}},
      {"Swirl", 10000, 32, {0.5, 0.5, 1.0, 360.0}},
      {"Vignette", 0, 32, {0.5, 0.5, 0.8, 2.0}},
      {"Vignette", 2500, 32, {0.5, 0.5, 0.6000000000000001, 1.5}},
      {"Vignette", 5000, 32, {0.5, 0.5, 0.4, 1.0}},
      {"Vignette", 10000, 32, {0.5, 0.5, 0.0, 0.0}},
      {"Vignette", -10000, 32, {0.5, 0.5, 1.6, 4.0}},
      {"Emboss", 0, 8, {0.0}},
      {"Emboss", 3, 8, {3 / 10000.0}},
      {"Emboss", 5000, 8, {0.5}},
      {"Emboss", 10000, 8, {1.0}},
      {"Sketch", 5000, 8, {0.5}},
      {"Sketch", 10000, 8, {1.0}},
      {"Pinch", 0, 32, {0.5, 0.5, 1.0, 0.0}},
      {"Pinch", 5000, 32, {0.5, 0.5, 1.0, 0.5}},
      {"Pinch", 10000, 32, {0.5, 0.5, 1.0, 1.0}},
      {"Bulge", 5000, 32, {0.5, 0.5, 0.25, 0.5}},
      {"Bulge", 10000, 32, {0.5, 0.5, 0.25, 1.0}},
      {"Zoom Blur", 0, 24, {0.5, 0.5, 0.0}},
      {"Zoom Blur", 5000, 24, {0.5, 0.5, 2.0}},
      {"Zoom Blur", 10000, 24, {0.5, 0.5, 4.0}},
      {"Zoom Blur", -10000, 24, {0.5, 0.5, -4.0}},
      {"Motion Blur", 0, 16, {0.0, 0.0}},
      {"Motion Blur", 5000, 16, {2.0, 0.0}},
      {"Motion Blur", 10000, 16, {4.0, 0.0}},
      {"Motion Blur", -10000, 16, {-4.0, 0.0}},
      {"Motion Blur", 1, 16, {(1 / 10000.0) * 4.0, 0.0}},
  };
  for (const auto& c : cases) {
    const bandfx::EffectDescriptor* e = bandfx::find_effect(c.name);
    ASSERT_NE(e, nullptr) << c.name;
    int size = -1;
    void* block = GetParamBuffer(c.name, c.strength, &size);
    ASSERT_NE(block, nullptr) << c.name;
    EXPECT_EQ(c.size, size) << c.name;
    EXPECT_EQ(e->block_size, size) << c.name;
    const auto got = fields_of(*e, block);
    // Fatal, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(c.fields.size(), got.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(bits(c.fields[i]), bits(got[i])) << c.name << " strength " << c.strength << " field " << i
                                                  << ": expected " << c.fields[i] << ", got " << got[i];
    ReleaseParamBuffer(block);
  }
}

TEST(ParamBlocks, VignetteAt2500IsTheRoundedDifference) {
  int size = 0;
  void* block = GetParamBuffer("Vignette", 2500, &size);
  ASSERT_NE(block, nullptr);
  // 0.8 - 0.2 in doubles is one unit in the last place above 0.6.
  EXPECT_EQ(bits(0.6000000000000001), bits(doubles_of(block, size)[2]));
  // Shows that the two literals really are different doubles, so the check above can tell them
  // apart.
  EXPECT_NE(bits(0.6), bits(doubles_of(block, size)[2]));
  ReleaseParamBuffer(block);
}

TEST(ParamBlocks, GroundGlassRadiusTruncates) {
  // The radius is strength / 500 cut toward zero: 9999 gives 19, and -499 gives 0 where rounding
  // down would give -1. At the int limits the quotient is about 4294967.3 in size, so the result
  // still fits.
  const struct {
    int strength;
    std::int32_t radius;
  } cases[] = {{0, 0},       {499, 0},     {-499, 0},     {500, 1},          {1500, 3},          {5000, 10},
               {9999, 19},   {10000, 20},  {-500, -1},    {-10000, -20},     {2147483647, 4294967},
               {-2147483647 - 1, -4294967}};
  for (const auto& c : cases) {
    int size = -1;
    void* block = GetParamBuffer("Ground Glass", c.strength, &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(4, size);
    std::int32_t radius;
    std::memcpy(&radius, block, 4);
    EXPECT_EQ(c.radius, radius) << "strength " << c.strength;
    ReleaseParamBuffer(block);
  }
}

// The effects without a block maker, as their descriptors say.
TEST(ParamBlocks, NoBlockLeavesSizeAlone) {
  // Counts the effects visited, so the test cannot pass by finding none to check.
  int without = 0;
  for (const bandfx::EffectDescriptor* e : bandfx::catalogue()) {
    if (e->make_block != nullptr) continue;
    ++without;
    int size = 4242;
    EXPECT_EQ(nullptr, GetParamBuffer(e->name, 5000, &size)) << e->name;
    EXPECT_EQ(4242, size) << e->name;
  }
  EXPECT_GT(without, 0);
  // Even an effect that has settings gives no block when there is nowhere to store the size.
  EXPECT_EQ(nullptr, GetParamBuffer("Swirl", 5000, nullptr));
}

TEST(ParamBlocks, EveryCallMakesANewBlock) {
  int a_size = 0, b_size = 0;
  void* a = GetParamBuffer("Swirl", 7000, &a_size);
  void* b = GetParamBuffer("Swirl", 7000, &b_size);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Both blocks are still held at this point, so different addresses prove separate allocations.
  // Had the first been released, the allocator could have handed out its address again.
  EXPECT_NE(a, b);
  EXPECT_EQ(a_size, b_size);
  EXPECT_EQ(0, std::memcmp(a, b, a_size));
  ReleaseParamBuffer(a);
  ReleaseParamBuffer(b);
  // Releasing null must be accepted, as callers may pass on whatever GetParamBuffer returned.
  ReleaseParamBuffer(nullptr);
}

TEST(ParamBlocks, MutableNameOverloadMatchesConstOne) {
  // A writable array selects the char* overload, where a string literal would select the const
  // one. At strength 2500 the third field is 0.25 * 4.0, exactly 1.0.
  char name[] = "Zoom Blur";
  int size = 0;
  void* block = GetParamBuffer(name, 2500, &size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(24, size);
  EXPECT_EQ(bits(1.0), bits(doubles_of(block, size)[2]));
  ReleaseParamBuffer(block);
}

}  // namespace
