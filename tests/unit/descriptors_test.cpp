// SPDX-License-Identifier: MIT
// The effect descriptors against the blocks their makers give: the fields lie
// inside the block without overlapping, the ranges hold every value of the
// strengths 0..10000, follows_strength says truly whether the strength moves a
// field, and the field accessors convert as documented.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects/descriptor.h"
#include "interface/catalogue.h"
#include "interface/entry_points.h"

namespace bandfx::test {
namespace {

// Checks the effect descriptors against real parameter blocks, and the two field accessors against
// hand-made bytes. The block tests walk the catalogue: one maps the declared fields onto the bytes
// of a block, another reads those fields from blocks made at several strengths. The accessor tests
// build their own EffectField, so they depend on no effect. Field widths come from one helper that
// knows two cases, 4 bytes for kInt32 and 8 for anything else, so a new field type of another size
// has to be added there.
std::size_t width_of(const EffectField& f) { return f.type == FieldType::kInt32 ? 4 : 8; }

// Hands back a copy, so the library's block can be released here and callers have nothing to free.
// If no block was made, the failure is recorded and the result is empty.
std::vector<unsigned char> block_at(const EffectDescriptor& e, int strength) {
  int size = -1;
  void* made = GetParamBuffer(e.name, strength, &size);
  EXPECT_NE(made, nullptr) << e.name;
  EXPECT_EQ(e.block_size, size) << e.name;
  std::vector<unsigned char> bytes;
  if (made != nullptr) bytes.assign(static_cast<unsigned char*>(made), static_cast<unsigned char*>(made) + size);
  ReleaseParamBuffer(made);
  return bytes;
}

TEST(Descriptors, DescribeTheirBlocks) {
  std::set<std::string> names;
  for (const EffectDescriptor* e : catalogue()) {
    SCOPED_TRACE(e->name);
    EXPECT_TRUE(names.insert(e->name).second) << "named twice";
    // The texts are one line each of README's generated table.
    for (const char* text : {e->summary, e->strength_text}) {
      ASSERT_NE(text, nullptr);
      EXPECT_GT(std::strlen(text), 0u);
      // A bar or a line break would split the table cell the text is printed in.
      EXPECT_EQ(std::strpbrk(text, "|\n"), nullptr) << text;
    }
    // Without a maker there is no block, so the descriptor must declare no size and no fields, and
    // the layout checks below do not apply.
    if (e->make_block == nullptr) {
      EXPECT_EQ(0, e->block_size);
      EXPECT_EQ(0, e->field_count);
      continue;
    }
    EXPECT_LE(e->block_size, kMaxBlockSize);
    ASSERT_LE(e->field_count, kMaxFieldCount);
    std::vector<bool> used(static_cast<std::size_t>(e->block_size), false);
    for (int i = 0; i < e->field_count; ++i) {
      const EffectField& f = e->fields[i];
      SCOPED_TRACE(f.name);
      EXPECT_GT(std::strlen(f.explanation), 0u);
      EXPECT_LT(f.min, f.max);
      // Fatal, because the loop below uses these offsets as indices into the byte map.
      ASSERT_LE(f.offset + width_of(f), static_cast<std::size_t>(e->block_size));
      // Natural alignment: a double at offset 4 fails, since 4 % 8 is 4, while an int32 may lie
      // there.
      EXPECT_EQ(0u, f.offset % width_of(f));
      for (std::size_t b = f.offset; b < f.offset + width_of(f); ++b) {
        EXPECT_FALSE(used[b]) << "overlaps another field";
        used[b] = true;
      }
    }
  }
}

TEST(Descriptors, RangesHoldTheStrengthsAndFollowingIsTrue) {
  const int strengths[] = {0, 1, 2500, 4999, 5000, 7777, 9999, 10000};
  for (const EffectDescriptor* e : catalogue()) {
    if (e->make_block == nullptr) continue;
    SCOPED_TRACE(e->name);
    for (int i = 0; i < e->field_count; ++i) {
      const EffectField& f = e->fields[i];
      SCOPED_TRACE(f.name);
      // Collects the distinct values over the strengths; more than one means the strength moves
      // the field. Two close strengths would not be enough: the Ground Glass radius truncates to 0
      // at both 0 and 1 and reaches 10 at 5000.
      std::set<double> seen;
      for (int strength : strengths) {
        // The temporary vector lives until the end of this full expression, so the pointer stays
        // valid while read_field runs.
        const double v = read_field(f, block_at(*e, strength).data());
        EXPECT_GE(v, f.min) << "strength " << strength;
        EXPECT_LE(v, f.max) << "strength " << strength;
        seen.insert(v);
      }
      EXPECT_EQ(f.follows_strength, seen.size() > 1);
    }
  }
}

TEST(Descriptors, NamesAreTheExportedOnes) {
  const char* const* names = effect_names();
  // EXPECT_EQ on C strings compares addresses, so this asks for the very same string objects in
  // the same order, which is stricter than equal text.
  for (std::size_t i = 0; i < catalogue().size(); ++i) EXPECT_EQ(catalogue()[i]->name, names[i]) << i;
  EXPECT_EQ(nullptr, find_effect(nullptr));
  EXPECT_EQ(nullptr, find_effect("swirl"));
}

TEST(FieldAccess, Int32TruncatesAndSaturates) {
  // The field's range is 0..1, yet the cases lie far outside it: write_field is expected to
  // saturate at the limits of int32, not at the field's min and max.
  const EffectField f{"n", "", 4, FieldType::kInt32, FieldUnit::kPixels, 0, 1, false};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double in;
    std::int32_t out;
  } cases[] = {{2.9, 2}, {-2.9, -2}, {0.0, 0},  {nan, 0}, {1e300, INT32_MAX}, {-1e300, INT32_MIN},
               {inf, INT32_MAX}, {-inf, INT32_MIN}, {2147483646.5, 2147483646}, {-2147483648.0, INT32_MIN}};
  for (const auto& c : cases) {
    unsigned char block[12];
    // The field covers bytes 4..7, so bytes 3 and 8 keep this pattern unless a write spills over
    // either end.
    std::memset(block, 0xAB, sizeof block);
    write_field(f, block, c.in);
    std::int32_t got;
    std::memcpy(&got, block + 4, 4);
    EXPECT_EQ(c.out, got) << c.in;
    EXPECT_EQ(static_cast<double>(c.out), read_field(f, block)) << c.in;
    EXPECT_EQ(0xAB, block[3]);
    EXPECT_EQ(0xAB, block[8]);
  }
}

TEST(FieldAccess, DoublesKeepTheirBits) {
  const EffectField f{"d", "", 8, FieldType::kDouble, FieldUnit::kPlain, 0, 1, false};
  // Compared as bytes because == treats -0.0 and 0.0 as equal. 1e-310 is subnormal and would
  // become zero if it were flushed on the way.
  for (double v : {0.6000000000000001, -0.0, 1e-310, std::numeric_limits<double>::infinity()}) {
    alignas(8) unsigned char block[24] = {};
    write_field(f, block, v);
    EXPECT_EQ(0, std::memcmp(block + 8, &v, 8));
    const double back = read_field(f, block);
    EXPECT_EQ(0, std::memcmp(&back, &v, 8));
  }
}

TEST(FieldAccess, UnitNamesDiffer) {
  std::set<std::string> names;
  for (FieldUnit u : {FieldUnit::kFraction, FieldUnit::kDegrees, FieldUnit::kPixels, FieldUnit::kPercent,
                      FieldUnit::kPlain})
    EXPECT_TRUE(names.insert(field_unit_name(u)).second) << field_unit_name(u);
}

}  // namespace
}  // namespace bandfx::test
