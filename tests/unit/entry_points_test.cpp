// The catalogue, negotiation and name matching, as a host sees them.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "interface/entry_points.h"
#include "tests/support/frame_kit.h"

namespace bandfx::test {
namespace {

TEST(Catalogue, ElevenNamesInOrderThenNull) {
  const char* const expected[] = {"Ground Glass", "Swirl",   "Vignette", "Emboss",    "Sketch",     "Comicbook",
                                  "Pinch",        "Bulge",   "Stretch",  "Zoom Blur", "Motion Blur"};
  const char* const* names = KestGetInfo();
  ASSERT_NE(names, nullptr);
  for (int i = 0; i < 11; ++i) EXPECT_STREQ(expected[i], names[i]) << i;
  EXPECT_EQ(names[11], nullptr);
  EXPECT_EQ(names, KestGetInfo());
}

struct NegotiationCase {
  const char* name;
  int offered;
  int answer;
};

TEST(Negotiation, AnswersByRule) {
  const NegotiationCase cases[] = {
      {"Swirl", 30, 30},        {"Swirl", 0, 0},          {"Swirl", 2, 2},           {"Swirl", 28, 30},
      {"Swirl", 3, 30},         {"Swirl", 35, 30},        {"Swirl", 296, 30},        {"Swirl", -1, 30},
      {"Comicbook", 2, 30},     {"Comicbook", 30, 30},    {"Comicbook", 0, 0},       {"Stretch", 0, 0},
      {"Stretch", 296, 30},     {"Stretch", 2, 30},       {"Sketch", 30, 0},         {"Sketch", 0, 0},
      {"Sketch", 2, 0},         {"Ground Glass", 2, 2},   {"Vignette", 0, 0},        {"Emboss", 298, 30},
      {"Pinch", 2, 2},          {"Bulge", 28, 30},        {"Zoom Blur", 0, 0},       {"Motion Blur", 2, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(c.answer, filter_check_format(c.name, c.offered)) << c.name << " " << c.offered;
}

// Names that are not in the catalogue, whatever they resemble.
const char* const kNotNames[] = {"swirl", "SWIRL", "Swirl ", " Swirl", "Zoom", "Motion", "Ground", "", "Zoom  Blur",
                                 "Zoom Blurs", "Sketch\t"};

TEST(NameMatching, NotInCatalogueAnywhere) {
  TestFrame src(kBGRA, 8, 4), dst(kBGRA, 8, 4);
  src.fill(200);
  dst.fill(7);
  const TestFrame before = dst;
  for (const char* name : kNotNames) {
    EXPECT_EQ(-1, filter_check_format(name, kBGRA)) << '"' << name << '"';
    EXPECT_EQ(-1, filter_video_frame(dst.get(), src.get(), name, nullptr, nullptr, 0, 4)) << '"' << name << '"';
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
  EXPECT_EQ(nullptr, GetParamBuffer(static_cast<const char*>(nullptr), 5000, &size));
  EXPECT_EQ(5, size);
  EXPECT_TRUE(frames_identical(before, dst));
}

TEST(Dispatch, EveryNameAnswersZeroWithNullFramesAndWritesNothing) {
  TestFrame frame(kBGRA, 8, 4);
  frame.fill(3);
  const TestFrame before = frame;
  for (const char* const* n = KestGetInfo(); *n != nullptr; ++n) {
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
      TestFrame src(format, 9, 7, {5, 3, 2, 1}), dst(format, 9, 7, {2, 4, 1, 6});
      src.fill_random(1);
      dst.fill_random(2);
      const TestFrame before = dst;
      EXPECT_EQ(0, filter_video_frame(dst.get(), src.get(), *n, nullptr, nullptr, 2, 4));
      EXPECT_TRUE(only_band_changed(before, dst, 2, 4, Extent::kRow)) << *n << " " << format_name(format);
      EXPECT_TRUE(bands_equal(src, dst, 2, 4)) << *n << " " << format_name(format);
    }
  }
}

TEST(Dispatch, ReservedIsNeverRead) {
  TestFrame src(kRGB24, 6, 6), a(kRGB24, 6, 6), b(kRGB24, 6, 6);
  src.fill_random(3);
  ParamBlock block("Emboss", 5000);
  // A pointer that must never be followed.
  void* poison = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x10));
  EXPECT_EQ(0, filter_video_frame(a.get(), src.get(), "Emboss", block.get(), nullptr, 0, 6));
  EXPECT_EQ(0, filter_video_frame(b.get(), src.get(), "Emboss", block.get(), poison, 0, 6));
  EXPECT_TRUE(frames_identical(a, b));
}

}  // namespace
}  // namespace bandfx::test
