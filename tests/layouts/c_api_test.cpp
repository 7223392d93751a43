// SPDX-License-Identifier: MIT
// The C API's refusals and queries: every refused call answers its error code
// and writes nothing; layout names and codes round trip; and the plug-in
// entry points leave our own layout codes alone, writing nothing and
// negotiating them as any code they do not know.
#include <array>
#include <cstring>
#include <set>
#include <span>
#include <tuple>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/pixel_format.h"
#include "interface/bandfx.h"
#include "interface/catalogue.h"
#include "interface/entry_points.h"
#include "tests/support/frame_kit.h"
#include "tests/support/layout_kit.h"

namespace bandfx::test {
namespace {

// Both sizes are odd on purpose: a plane of half height has (5 + 1) / 2 = 3 rows, the last
// standing for a single frame row, and a layout that packs pixels in pairs ends each row with half
// a pair.
constexpr int kWidth = 9, kHeight = 5;
// Codes no layout has, on both sides of ours.
const int kUnknownCodes[] = {-1, 1, 4, 1023, kEndOwnCode, 4096};

// A valid destination and source of one layout, a frame of another layout of
// the same size, and the images of the three; a case spoils the images.
struct Call {
  // Held as an owned string so that a case can edit or clear the name without touching the
  // catalogue's own text.
  std::string effect;
  bandfx_image dst{}, src{};
  // The images are held by value and cannot themselves be null, so a case sets these flags and
  // expect_refused then passes nullptr instead of the image's address.
  bool null_dst = false, null_src = false;
};

// Every argument besides the two codes is a constant, so two objects built from the same codes
// hold the same bytes. expect_refused relies on this when it builds a second set as its reference
// for what the frames held before the call.
struct Frames {
  TestFrame dst, src, other;
  explicit Frames(int code, int other_code)
      : dst(random_frame(code, kWidth, kHeight, 2, false, 61)),
        src(random_frame(code, kWidth, kHeight, 1, true, 62)),
        other(random_frame(other_code, kWidth, kHeight, 3, false, 63)) {}
};

// One way to spoil an otherwise valid call and the code it must answer. The spoiler is a plain
// function pointer, so the lambdas in the tables cannot capture; all they need comes in as
// arguments.
struct ErrorCase {
  std::string what;
  int expected;
  // Changes only the call's copies of the images, the name or the flags; the frames come in as
  // const. The plane index matters to per-plane cases only, the others get 0 and ignore it.
  void (*spoil)(Call& call, const Frames& frames, int plane);
  bool per_plane;  // run once for every plane of the layout
};

// Bytes that one row of the plane needs without padding, the smallest line size a call may accept.
// The spoilers subtract one from it to land just under the limit. The row count is not wanted,
// hence the null last argument.
int64_t row_bytes(int code, int plane) {
  int64_t bytes = 0;
  EXPECT_EQ(BANDFX_OK, bandfx_plane_size(code, plane, kWidth, kHeight, &bytes, nullptr));
  return bytes;
}

// What every call with two images refuses, render or conversion alike.
const ErrorCase kImageErrors[] = {
    {"null destination", BANDFX_ERROR_IMAGE, [](Call& c, const Frames&, int) { c.null_dst = true; }, false},
    {"null source", BANDFX_ERROR_IMAGE, [](Call& c, const Frames&, int) { c.null_src = true; }, false},
    {"zero width", BANDFX_ERROR_IMAGE, [](Call& c, const Frames&, int) { c.dst.width = c.src.width = 0; }, false},
    {"negative height", BANDFX_ERROR_IMAGE, [](Call& c, const Frames&, int) { c.dst.height = c.src.height = -5; },
     false},
    {"source without a size", BANDFX_ERROR_IMAGE, [](Call& c, const Frames&, int) { c.src.height = 0; }, false},
    {"source plane missing", BANDFX_ERROR_IMAGE, [](Call& c, const Frames&, int p) { c.src.data[p] = nullptr; }, true},
    {"destination plane missing", BANDFX_ERROR_IMAGE, [](Call& c, const Frames&, int p) { c.dst.data[p] = nullptr; },
     true},
    {"source line size a byte short", BANDFX_ERROR_IMAGE,
     [](Call& c, const Frames&, int p) {
       // Keeps the sign, since a source stored bottom-up has a negative line size. A 9 pixel RGB24
       // row takes 27 bytes, so the line size becomes 26 or -26: the refusal must rest on the
       // magnitude.
       c.src.linesize[p] = (c.src.linesize[p] < 0 ? -1 : 1) * static_cast<int>(row_bytes(c.src.layout, p) - 1);
     },
     true},
    {"destination line size a byte short", BANDFX_ERROR_IMAGE,
     [](Call& c, const Frames&, int p) { c.dst.linesize[p] = static_cast<int>(row_bytes(c.dst.layout, p) - 1); },
     true},
    {"destination line size zero", BANDFX_ERROR_IMAGE, [](Call& c, const Frames&, int p) { c.dst.linesize[p] = 0; },
     true},
    {"narrower destination", BANDFX_ERROR_MISMATCH, [](Call& c, const Frames&, int) { --c.dst.width; }, false},
    {"shorter destination", BANDFX_ERROR_MISMATCH, [](Call& c, const Frames&, int) { --c.dst.height; }, false},
    {"in place", BANDFX_ERROR_OVERLAP, [](Call& c, const Frames&, int) { c.dst = c.src; }, false},
    {"a destination plane inside the source's", BANDFX_ERROR_OVERLAP,
     [](Call& c, const Frames&, int p) {
       // Only this plane is shared; in a layout of several planes the others stay apart, so the
       // overlap has to be found plane by plane and not from the first plane alone.
       c.dst.data[p] = c.src.data[p];
       c.dst.linesize[p] = c.src.linesize[p];
     },
     true},
};

// What only a render call refuses.
const ErrorCase kRenderErrors[] = {
    {"effect name with a trailing space", BANDFX_ERROR_EFFECT, [](Call& c, const Frames&, int) { c.effect += " "; },
     false},
    {"effect name in other capitals", BANDFX_ERROR_EFFECT,
     [](Call& c, const Frames&, int) { c.effect[0] = static_cast<char>(c.effect[0] ^ 0x20); }, false},
    {"empty effect name", BANDFX_ERROR_EFFECT, [](Call& c, const Frames&, int) { c.effect.clear(); }, false},
    {"destination of another layout", BANDFX_ERROR_MISMATCH,
     [](Call& c, const Frames& f, int) { c.dst = image_of(f.other); }, false},
};

// Runs the call, expects `expected` and that nothing was written.
void expect_refused(const ErrorCase& e, int plane, bool render, int code, const char* effect) {
  // Takes the first layout of the table, or the second when the first is the one under test, so
  // the other frame always has a different layout.
  const int other = code == all_layouts()[0].code ? all_layouts()[1].code : all_layouts()[0].code;
  Frames frames(code, other);
  Call call{effect, image_of(frames.dst), image_of(frames.src)};
  e.spoil(call, frames, plane);
  // Built afresh from the same constants rather than copied, and never handed to the call, so it
  // shows what the three frames held before it.
  const Frames before(code, other);
  const bandfx_image* d = call.null_dst ? nullptr : &call.dst;
  const bandfx_image* s = call.null_src ? nullptr : &call.src;
  // The band is the whole frame and therefore valid, which leaves the spoiled part as the reason
  // for the refusal. A conversion takes neither a name nor a block, so the effect is used for
  // renders only.
  const int rc = render ? bandfx_render_band(call.effect.c_str(), nullptr, d, s, 0, kHeight, nullptr)
                        : bandfx_convert_rows(d, s, 0, kHeight);
  const std::string what = e.what + (e.per_plane ? " (plane " + std::to_string(plane) + ")" : "") + " " +
                           format_name(code) + (render ? std::string(" ") + effect : " conversion");
  EXPECT_EQ(e.expected, rc) << what;
  // All three frames are compared: a wrong write could land in the source, and the case with a
  // destination of another layout points the call at the third frame.
  EXPECT_TRUE(frames_identical(before.dst, frames.dst)) << what;
  EXPECT_TRUE(frames_identical(before.src, frames.src)) << what;
  EXPECT_TRUE(frames_identical(before.other, frames.other)) << what;
}

// A per-plane case runs once for each plane of the layout, so "source plane missing" runs three
// times on a layout of three planes, with 0, 1 and 2. The other cases run once with plane 0.
void expect_table_refused(std::span<const ErrorCase> table, bool render, int code, const char* effect) {
  for (const ErrorCase& e : table)
    for (int p = 0; p < (e.per_plane ? bandfx_layout_planes(code) : 1); ++p) expect_refused(e, p, render, code, effect);
}

TEST(ApiErrors, RefusedRendersWriteNothing) {
  for (const EffectDescriptor* e : catalogue())
    for (int code : layouts_taken(*e)) {
      expect_table_refused(kImageErrors, true, code, e->name);
      expect_table_refused(kRenderErrors, true, code, e->name);
    }
}

// Conversions go through the image table alone: they have no effect name to refuse, and a
// destination of another layout can be a valid conversion.
TEST(ApiErrors, RefusedConversionsWriteNothing) {
  for (int i = 0; i < kLayoutCount; ++i) expect_table_refused(kImageErrors, false, all_layouts()[i].code, "");
}

// Layouts an effect does not take, unknown codes, and pairs no conversion
// joins: BANDFX_ERROR_LAYOUT, nothing written.
TEST(ApiErrors, LayoutsNoPathTakes) {
  // Real frames with valid planes and line sizes; the loops over unknown codes replace only the
  // layout code in their images, so nothing else can cause the refusal.
  TestFrame src = random_frame(kRGBA, kWidth, kHeight, 0, false, 71), dst = random_frame(kRGBA, kWidth, kHeight, 0, false, 72);
  const TestFrame before = dst;
  int refusals = 0;
  for (const EffectDescriptor* e : catalogue()) {
    for (int code : kUnknownCodes) {
      bandfx_image d = image_of(dst), s = image_of(src);
      // Both images get the same code, so the answer cannot be a mismatch between the two.
      d.layout = s.layout = code;
      EXPECT_EQ(BANDFX_ERROR_LAYOUT, bandfx_render_band(e->name, nullptr, &d, &s, 0, kHeight, nullptr)) << code;
      EXPECT_EQ(0, bandfx_effect_takes(e->name, code));
    }
    for (int i = 0; i < kLayoutCount; ++i) {
      const int code = all_layouts()[i].code;
      // A layout is taken unless its work layout is BGR24 and the effect does not handle BGR24.
      // The rule is worked out here from the descriptor and compared with what the query answers.
      const bool takes = layout_of(code).work != kBGR24 || e->handles_bgr24;
      EXPECT_EQ(takes ? 1 : 0, bandfx_effect_takes(e->name, code)) << e->name << " " << format_name(code);
      if (takes) continue;
      // Counted so that the test fails if no effect refuses any layout; otherwise the checks below
      // could be skipped throughout and the test still pass.
      ++refusals;
      const TestFrame s = random_frame(code, kWidth, kHeight, 1, false, 73);
      TestFrame d = random_frame(code, kWidth, kHeight, 1, false, 74);
      const TestFrame d_before = d;
      const bandfx_image di = image_of(d), si = image_of(s);
      // A proper block for the effect, so the refusal must come from the layout.
      const ApiBlock block(e->name, 5000);
      EXPECT_EQ(BANDFX_ERROR_LAYOUT, bandfx_render_band(e->name, block.get(), &di, &si, 0, kHeight, nullptr)) << e->name;
      EXPECT_TRUE(frames_identical(d_before, d)) << e->name;
    }
  }
  EXPECT_GT(refusals, 0) << "every effect takes every layout";
  for (int code : kUnknownCodes) {
    bandfx_image d = image_of(dst), s = image_of(src);
    d.layout = s.layout = code;
    EXPECT_EQ(BANDFX_ERROR_LAYOUT, bandfx_convert_rows(&d, &s, 0, kHeight)) << code;
  }
  // A conversion joins a layout to itself or a repacked one to its work layout.
  for (int i = 0; i < kLayoutCount; ++i) {
    // Ordered pairs, so each conversion is tried in both directions. Two different repacked
    // layouts that share a work layout are not joined: neither is the work layout of the other.
    for (int j = 0; j < kLayoutCount; ++j) {
      const int from = all_layouts()[i].code, to = all_layouts()[j].code;
      const TestFrame s = random_frame(from, kWidth, kHeight, 0, false, 75);
      TestFrame d = random_frame(to, kWidth, kHeight, 0, false, 76);
      const TestFrame d_before = d;
      const bandfx_image di = image_of(d), si = image_of(s);
      const bool joined = from == to || bandfx_layout_work(from) == to || bandfx_layout_work(to) == from;
      const int rc = bandfx_convert_rows(&di, &si, 0, kHeight);
      EXPECT_EQ(joined ? BANDFX_OK : BANDFX_ERROR_LAYOUT, rc) << format_name(from) << " -> " << format_name(to);
      if (!joined) {
        EXPECT_TRUE(frames_identical(d_before, d)) << format_name(from) << " -> " << format_name(to);
      }
    }
  }
  // Covers the unknown-code renders and conversions above, all of which pointed at this one
  // destination.
  EXPECT_TRUE(frames_identical(before, dst));
}

TEST(ApiErrors, FieldsAndBlocks) {
  for (const EffectDescriptor* e : catalogue()) {
    SCOPED_TRACE(e->name);
    EXPECT_EQ(e->field_count, bandfx_field_count(e->name));
    // Valid indices run from 0 to field_count - 1; these two calls probe the neighbours on either
    // side.
    EXPECT_EQ(nullptr, bandfx_field_name(e->name, -1));
    EXPECT_EQ(nullptr, bandfx_field_name(e->name, e->field_count));
    const ApiBlock block(e->name, 5000);
    // An effect that passes frames through has no block, so there are no fields to set and the
    // rest of the loop is skipped for it.
    EXPECT_EQ(e->passes_through(), block.get() == nullptr);
    if (block.get() == nullptr) continue;
    EXPECT_EQ(e->block_size, block.size());
    // A copy of the block taken before the refused calls, compared byte for byte once they are all
    // done.
    std::vector<unsigned char> bytes(static_cast<const unsigned char*>(block.get()),
                                     static_cast<const unsigned char*>(block.get()) + block.size());
    for (int i = 0; i < e->field_count; ++i) {
      const std::string name = bandfx_field_name(e->name, i);
      for (const std::string& wrong : {name + " ", name.substr(1), std::string(), std::string("strength")}) {
        // A marker value: if it is still -7.5 after the refused read, nothing was stored through
        // the pointer.
        double value = -7.5;
        EXPECT_EQ(BANDFX_ERROR_FIELD, bandfx_block_set(e->name, block.get(), wrong.c_str(), 1.0)) << wrong;
        EXPECT_EQ(BANDFX_ERROR_FIELD, bandfx_block_get(e->name, block.get(), wrong.c_str(), &value)) << wrong;
        EXPECT_EQ(-7.5, value);
      }
      EXPECT_EQ(BANDFX_ERROR_FIELD, bandfx_block_set(e->name, block.get(), nullptr, 1.0));
      EXPECT_EQ(BANDFX_ERROR_FIELD, bandfx_block_set(e->name, nullptr, name.c_str(), 1.0));
      // The block and the field are both valid here, so the unknown effect name alone decides the
      // error.
      EXPECT_EQ(BANDFX_ERROR_EFFECT, bandfx_block_set((std::string(e->name) + "!").c_str(), block.get(), name.c_str(), 1.0));
      EXPECT_EQ(BANDFX_ERROR_ARGUMENT, bandfx_block_get(e->name, block.get(), name.c_str(), nullptr));
    }
    EXPECT_EQ(0, std::memcmp(bytes.data(), block.get(), bytes.size())) << "a refused call changed the block";
  }
  EXPECT_EQ(BANDFX_ERROR_EFFECT, bandfx_field_count("No Such Effect"));
  EXPECT_EQ(BANDFX_ERROR_EFFECT, bandfx_field_count(nullptr));
  EXPECT_EQ(BANDFX_ERROR_EFFECT, bandfx_effect_takes(nullptr, kYUV420P));
  EXPECT_EQ(nullptr, bandfx_block_new("No Such Effect", 5000, nullptr));
  // Nothing to compare: the test only needs this call to return.
  bandfx_block_free(nullptr);
}

// Codes and FFmpeg's names round trip; unknown ones answer as documented.
TEST(ApiLayouts, NamesCodesAndQueries) {
  // Stops the test on a difference, because the loop below uses this count to index both the table
  // and the API.
  ASSERT_EQ(kLayoutCount, bandfx_layout_count());
  std::set<std::string> names;
  for (int i = 0; i < kLayoutCount; ++i) {
    const int code = bandfx_layout_at(i);
    EXPECT_EQ(all_layouts()[i].code, code);
    const char* name = bandfx_layout_name(code);
    ASSERT_NE(nullptr, name) << code;
    // insert reports false for a name already in the set, which is how a duplicate shows up.
    EXPECT_TRUE(names.insert(name).second) << "two layouts named " << name;
    EXPECT_EQ(code, bandfx_layout_by_name(name));
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    // A name without lower-case letters is unchanged by the conversion and would rightly be found,
    // so it is left out. "rgba" would become "RGBA" and must not be found.
    if (upper != name) {
      EXPECT_EQ(-1, bandfx_layout_by_name(upper.c_str())) << upper;
    }
    EXPECT_EQ(-1, bandfx_layout_by_name((std::string(name) + " ").c_str()));
    // The work layout is one the routines take, and its own work layout.
    const int work = bandfx_layout_work(code);
    // Asking for the work layout a second time must change nothing, so one lookup is enough to
    // reach it. The band step must agree too, so a cut valid for one layout is valid for the
    // other.
    EXPECT_EQ(work, bandfx_layout_work(work)) << name;
    EXPECT_EQ(bandfx_band_step(code), bandfx_band_step(work)) << name;
  }
  EXPECT_EQ(-1, bandfx_layout_at(-1));
  EXPECT_EQ(-1, bandfx_layout_at(kLayoutCount));
  EXPECT_EQ(-1, bandfx_layout_by_name(nullptr));
  EXPECT_EQ(-1, bandfx_layout_by_name(""));
  for (int code : kUnknownCodes) {
    EXPECT_EQ(nullptr, bandfx_layout_name(code));
    EXPECT_EQ(0, bandfx_layout_planes(code));
    EXPECT_EQ(-1, bandfx_layout_work(code));
    EXPECT_EQ(0, bandfx_band_step(code));
  }
  std::set<std::string> texts;
  // Walks the codes as an unbroken run that ends at BANDFX_OK. Each needs a text of its own; a
  // code below BANDFX_ERROR_ARGUMENT would not be visited.
  for (int rc = BANDFX_ERROR_ARGUMENT; rc <= BANDFX_OK; ++rc) {
    ASSERT_NE(nullptr, bandfx_error_text(rc));
    EXPECT_TRUE(texts.insert(bandfx_error_text(rc)).second) << rc;
  }
  EXPECT_NE(nullptr, bandfx_error_text(12345));
}

// Plane sizes: every plane of every layout has rows and bytes, a frame with
// exactly those line sizes renders, and the queries outside answer errors
// without storing anything.
TEST(ApiLayouts, PlaneSizes) {
  for (int i = 0; i < kLayoutCount; ++i) {
    const int code = all_layouts()[i].code;
    SCOPED_TRACE(format_name(code));
    // Line sizes without any padding; entries for planes the layout does not have stay 0.
    std::array<int, 4> tight{};
    for (int p = 0; p < bandfx_layout_planes(code); ++p) {
      int64_t bytes = 0;
      int rows = 0;
      ASSERT_EQ(BANDFX_OK, bandfx_plane_size(code, p, kWidth, kHeight, &bytes, &rows));
      EXPECT_GT(bytes, 0);
      // With a height of 5 a plane has either all 5 rows or, at half height, 3.
      EXPECT_TRUE(rows == kHeight || rows == (kHeight + 1) / 2) << rows;
      tight[p] = static_cast<int>(bytes);
    }
    TestFrame src = TestFrame::with_linesizes(code, kWidth, kHeight, tight);
    TestFrame dst = TestFrame::with_linesizes(code, kWidth, kHeight, tight);
    // Only the source is filled, so the frames can match afterwards only through what the
    // conversion copied.
    src.fill_random(81);
    const bandfx_image d = image_of(dst), s = image_of(src);
    EXPECT_EQ(BANDFX_OK, bandfx_convert_rows(&d, &s, 0, kHeight));
    // An odd width's last pixel pair in YUYV and UYVY has no second pixel,
    // whose byte is left alone: given the source's here, all else must match.
    const Repack r = all_layouts()[i].repack;
    if ((r == Repack::kYUYV || r == Repack::kUYVY) && kWidth % 2 == 1)
      for (int y = 0; y < kHeight; ++y) {
        // With a width of 9 the last pair starts at byte 4 * 4 = 16. YUYV keeps the second luma
        // sample at offset 2, byte 18, and UYVY at offset 3, byte 19.
        const int at = 4 * (kWidth / 2) + (r == Repack::kUYVY ? 3 : 2);
        dst.row(0, y)[at] = src.row(0, y)[at];
      }
    EXPECT_TRUE(frames_identical(src, dst));
    int64_t bytes = -3;
    int rows = -3;
    // A plane before the first, one past the last, a zero width and a negative height. The same
    // two variables go through all four calls and must still hold -3 at the end.
    for (const auto& [plane, width, height] :
         std::vector<std::tuple<int, int, int>>{{-1, kWidth, kHeight}, {bandfx_layout_planes(code), kWidth, kHeight},
                                                {0, 0, kHeight}, {0, kWidth, -1}}) {
      EXPECT_EQ(BANDFX_ERROR_ARGUMENT, bandfx_plane_size(code, plane, width, height, &bytes, &rows));
    }
    EXPECT_EQ(-3, bytes);
    EXPECT_EQ(-3, rows);
  }
  for (int code : kUnknownCodes) EXPECT_EQ(BANDFX_ERROR_LAYOUT, bandfx_plane_size(code, 0, kWidth, kHeight, nullptr, nullptr));
}

// The exported frame call knows the eight codes of the plug-in interface
// only: for ours it answers 0 and writes nothing, and negotiation answers
// them as it answers any code it does not know.
TEST(EntryPointsAndOwnLayouts, WriteNothingAndNegotiateAsUnknownCodes) {
  std::set<int> own;
  // Walks kEveryLayoutCount entries, not the kLayoutCount used by the tests above, and keeps the
  // codes outside the plug-in interface.
  for (int i = 0; i < kEveryLayoutCount; ++i)
    if (!is_interface_code(all_layouts()[i].code)) own.insert(all_layouts()[i].code);
  for (int code = kFirstOwnCode; code < kEndOwnCode; ++code) EXPECT_EQ(1u, own.count(code)) << code;
  // Together with the loop above this proves the set is exactly the range from kFirstOwnCode up
  // to, but not including, kEndOwnCode: every code in it is present and the equal size leaves no
  // room for a stray one.
  EXPECT_EQ(static_cast<std::size_t>(kEndOwnCode - kFirstOwnCode), own.size());
  for (const char* const* n = KestGetInfo(); *n != nullptr; ++n) {
    // The answer may differ from effect to effect, so the reference is what this effect answers
    // for one unknown code; the other unknown codes and our own must get the same.
    const int unknown_answer = filter_check_format(*n, kUnknownCodes[0]);
    for (int code : kUnknownCodes) EXPECT_EQ(unknown_answer, filter_check_format(*n, code)) << *n << " " << code;
    for (int code : own) {
      SCOPED_TRACE(std::string(*n) + " " + format_name(code));
      EXPECT_EQ(unknown_answer, filter_check_format(*n, code));
      const TestFrame src = random_frame(code, kWidth, kHeight, 1, false, 91);
      // Tried with and without a block, so that writing nothing does not depend on the block being
      // absent.
      for (bool with_block : {false, true}) {
        TestFrame dst = random_frame(code, kWidth, kHeight, 2, false, 92);
        // Copied anew in each round, so a write in one round cannot hide one in the next.
        const TestFrame before = dst;
        ParamBlock block(*n, 5000);
        EXPECT_EQ(0, filter_video_frame(dst.get(), src.get(), *n, with_block ? block.get() : nullptr, nullptr, 0,
                                        kHeight));
        EXPECT_TRUE(frames_identical(before, dst));
      }
    }
  }
}

}  // namespace
}  // namespace bandfx::test
