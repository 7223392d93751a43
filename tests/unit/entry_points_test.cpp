// SPDX-License-Identifier: MIT
// The catalogue, negotiation and name matching, as a host sees them.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "interface/catalogue.h"
#include "interface/entry_points.h"
#include "tests/support/frame_kit.h"

namespace bandfx::test {
namespace {

// Exercises the exported functions the way a host calls them: listing the names, negotiating a
// format, asking for a block and filtering a band. The answers follow a fixed scheme. An unknown
// or null name gives -1 from the calls that return a status and null from GetParamBuffer, while a
// known name with a null frame, or with a null block, gives 0. Tests that expect no output copy
// the destination first and compare the whole frame afterwards, padding and guards included.
TEST(Catalogue, EveryNameInOrderThenNull) {
  const char* const* names = KestGetInfo();
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(kEffectCount, static_cast<int>(catalogue().size()));
  for (int i = 0; i < kEffectCount; ++i) {
    EXPECT_STREQ(catalogue()[i]->name, names[i]) << i;
    EXPECT_EQ(catalogue()[i], find_effect(names[i])) << names[i];
  }
  EXPECT_EQ(names[kEffectCount], nullptr);
  EXPECT_EQ(names, KestGetInfo());
}

// Editors file the effects by kind: every effect that changes the picture
// has one, and the pass-throughs, which editors do not offer, have none.
TEST(Catalogue, EveryEffectThatChangesThePictureHasAKind) {
  // Holds in both directions: a pass-through with a kind fails, and so does a picture-changing
  // effect without one.
  for (const EffectDescriptor* e : catalogue()) {
    EXPECT_EQ(e->passes_through(), e->kind == EffectKind::kNone) << e->name;
  }
}

struct RuleCase {
  Negotiation rule;
  int offered;
  int answer;
};

TEST(Negotiation, AnswersByRule) {
  // kThreeFormats keeps 0, 2 and 30 and turns the other offers into 30. kTwoFormats does the same
  // without 2, so an offered 2 comes back as 30. kPlanarOnly answers 0 whatever is offered, even
  // for 30.
  const RuleCase rules[] = {
      {Negotiation::kThreeFormats, 30, 30},  {Negotiation::kThreeFormats, 0, 0},
      {Negotiation::kThreeFormats, 2, 2},    {Negotiation::kThreeFormats, 28, 30},
      {Negotiation::kThreeFormats, 3, 30},   {Negotiation::kThreeFormats, 35, 30},
      {Negotiation::kThreeFormats, 296, 30}, {Negotiation::kThreeFormats, 298, 30},
      {Negotiation::kThreeFormats, -1, 30},  {Negotiation::kTwoFormats, 2, 30},
      {Negotiation::kTwoFormats, 30, 30},    {Negotiation::kTwoFormats, 0, 0},
      {Negotiation::kTwoFormats, 296, 30},   {Negotiation::kPlanarOnly, 30, 0},
      {Negotiation::kPlanarOnly, 0, 0},      {Negotiation::kPlanarOnly, 2, 0},
  };
  for (const auto& c : rules) EXPECT_EQ(c.answer, negotiate(c.rule, c.offered)) << c.offered;
  // Each effect answers by its rule; the three kinds of rule on the names that have them.
  for (const EffectDescriptor* e : catalogue())
    for (const auto& c : rules) EXPECT_EQ(negotiate(e->negotiation, c.offered), filter_check_format(e->name, c.offered)) << e->name;
  // The loop above takes the rule from the descriptor itself, so it would pass even if an effect
  // carried the wrong rule. These literal answers tie named effects to their rules.
  EXPECT_EQ(2, filter_check_format("Swirl", 2));
  EXPECT_EQ(30, filter_check_format("Comicbook", 2));
  EXPECT_EQ(30, filter_check_format("Stretch", 2));
  EXPECT_EQ(0, filter_check_format("Sketch", 30));
}

// Names that are not in the catalogue, whatever they resemble.
const char* const kNotNames[] = {"swirl", "SWIRL", "Swirl ", " Swirl", "Zoom", "Motion", "Ground", "", "Zoom  Blur",
                                 "Zoom Blurs", "Sketch\t"};

TEST(NameMatching, NotInCatalogueAnywhere) {
  TestFrame src(kBGRA, 8, 4), dst(kBGRA, 8, 4);
  // Different fills, so that a stray copy from src to dst would show in the final comparison.
  src.fill(200);
  dst.fill(7);
  const TestFrame before = dst;
  for (const char* name : kNotNames) {
    EXPECT_EQ(-1, filter_check_format(name, kBGRA)) << '"' << name << '"';
    EXPECT_EQ(-1, filter_video_frame(dst.get(), src.get(), name, nullptr, nullptr, 0, 4)) << '"' << name << '"';
    // A refused request must leave the caller's size as it was, so a value no block reports here
    // is planted first.
    int size = 99;
    EXPECT_EQ(nullptr, GetParamBuffer(name, 5000, &size)) << '"' << name << '"';
    EXPECT_EQ(99, size);
  }
  EXPECT_TRUE(frames_identical(before, dst));
}

TEST(NameMatching, NullName) {
  TestFrame src(kBGRA, 8, 4), dst(kBGRA, 8, 4);
  src.fill(200);
  const TestFrame before = dst;
  EXPECT_EQ(-1, filter_check_format(nullptr, kBGRA));
  EXPECT_EQ(-1, filter_video_frame(dst.get(), src.get(), nullptr, nullptr, nullptr, 0, 4));
  int size = 5;
  // The cast picks an overload: GetParamBuffer takes both const char* and char* names, and a bare
  // nullptr would be ambiguous.
  EXPECT_EQ(nullptr, GetParamBuffer(static_cast<const char*>(nullptr), 5000, &size));
  EXPECT_EQ(5, size);
  EXPECT_TRUE(frames_identical(before, dst));
}

TEST(Dispatch, EveryNameAnswersZeroWithNullFramesAndWritesNothing) {
  TestFrame frame(kBGRA, 8, 4);
  frame.fill(3);
  const TestFrame before = frame;
  for (const char* const* n = KestGetInfo(); *n != nullptr; ++n) {
    // Made afresh for each name and released at the end of the round. For effects without settings
    // the block is null, and the answer must still be 0.
    ParamBlock block(*n, 5000);
    EXPECT_EQ(0, filter_video_frame(nullptr, frame.get(), *n, block.get(), nullptr, 0, 4)) << *n;
    EXPECT_EQ(0, filter_video_frame(frame.get(), nullptr, *n, block.get(), nullptr, 0, 4)) << *n;
    EXPECT_EQ(0, filter_video_frame(nullptr, nullptr, *n, block.get(), nullptr, 0, 4)) << *n;
  }
  EXPECT_TRUE(frames_identical(before, frame));
}

TEST(Dispatch, NullBlockIsThePassThroughCopyForEveryEffect) {
  for (const char* const* n = KestGetInfo(); *n != nullptr; ++n) {
    for (int format : kHandledFormats) {
      // Source and destination get different padding, so the copy has to step through each frame
      // by its own line size. For planar 4:2:0 at width 9, a chroma row holds 5 picture bytes,
      // which makes 8 bytes per row in src and 9 in dst.
      TestFrame src(format, 9, 7, {5, 3, 2, 1}), dst(format, 9, 7, {2, 4, 1, 6});
      src.fill_random(1);
      dst.fill_random(2);
      const TestFrame before = dst;
      EXPECT_EQ(0, filter_video_frame(dst.get(), src.get(), *n, nullptr, nullptr, 2, 4));
      // kRow, because the plain copy may write past the picture into the padding of the band's
      // rows; rows outside the band still have to match.
      EXPECT_TRUE(only_band_changed(before, dst, 2, 4, Extent::kRow)) << *n << " " << format_name(format);
      EXPECT_TRUE(bands_equal(src, dst, 2, 4)) << *n << " " << format_name(format);
    }
  }
}

TEST(Dispatch, ReservedIsNeverRead) {
  TestFrame src(kRGB24, 6, 6), a(kRGB24, 6, 6), b(kRGB24, 6, 6);
  src.fill_random(3);
  // A real block is needed here, since a null one would select the plain copy and the effect's own
  // code would not run.
  ParamBlock block("Emboss", 5000);
  // A pointer that must never be followed.
  void* poison = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x10));
  EXPECT_EQ(0, filter_video_frame(a.get(), src.get(), "Emboss", block.get(), nullptr, 0, 6));
  EXPECT_EQ(0, filter_video_frame(b.get(), src.get(), "Emboss", block.get(), poison, 0, 6));
  EXPECT_TRUE(frames_identical(a, b));
}

}  // namespace
}  // namespace bandfx::test
