// SPDX-License-Identifier: MIT
// Samples of 10, 12 and 16 bits through every effect, by the C API, each
// property one table over the effects and the layouts of words:
//   agreement  a frame of 8-bit samples scaled up to the depth gives, cut
//              back to 8 bits, the 8-bit result (equal where the effect only
//              moves samples);
//   depth      a 10-bit ramp of every code value keeps at least three times
//              the distinct values of the same ramp cut to 8 bits;
//   range      words with bits above the depth read as the largest value:
//              the result equals that of the frame held to the depth, and
//              never leaves it (P010 keeps its low bits zero);
//   bands      any split on any threads gives the whole-frame bytes;
// and the refusals: big-endian and unknown depths by name, odd line sizes
// and plane pointers of word layouts.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects/descriptor.h"
#include "frame/pixel_format.h"
#include "interface/bandfx.h"
#include "interface/catalogue.h"
#include "tests/support/frame_kit.h"
#include "tests/support/layout_kit.h"

namespace bandfx::test {
namespace {

// A strength at which every effect runs on the frames below (Ground Glass's
// radius 7 needs 16 samples each way).
constexpr int kStrength = 3500;
constexpr int kWidth = 19, kHeight = 17;

std::vector<int> deep_codes() {
  std::vector<int> out;
  for (int i = 0; i < kDeepLayoutCount; ++i) out.push_back(deep_layouts()[i].code);
  return out;
}

std::uint16_t word_at(const TestFrame& f, int p, int i, int y) {
  std::uint16_t w;
  std::memcpy(&w, f.row(p, y) + 2 * i, 2);
  return w;
}

void set_word(TestFrame& f, int p, int i, int y, std::uint16_t w) { std::memcpy(f.row(p, y) + 2 * i, &w, 2); }

int words_of(const TestFrame& f, int p) { return f.picture_bytes(p) / 2; }

// Every picture word of the frame through `fn(p, i, y, word)`.
template <class Fn>
void each_word(const TestFrame& f, Fn fn) {
  for (int p = 0; p < f.planes(); ++p)
    for (int y = 0; y < f.plane_rows(p); ++y)
      for (int i = 0; i < words_of(f, p); ++i) fn(p, i, y, word_at(f, p, i, y));
}

// random_frame of a word layout: every bit of every word random, the line
// sizes (picture plus `extra`, 2 more per plane) even.
TestFrame random_words(int code, int extra, bool bottom_up, std::uint32_t seed, int width = kWidth,
                       int height = kHeight) {
  TestFrame f(code, width, height, {extra, extra + 2, extra + 4, extra + 6}, bottom_up);
  f.fill_random(seed);
  return f;
}

TestFrame render_whole(const char* effect, int strength, const TestFrame& src) {
  const ApiBlock block(effect, strength);
  TestFrame dst(src.format(), src.width(), src.height());
  render_bands(effect, block.get(), dst, src, {{0, src.height()}}, false);
  return dst;
}

// A frame of `code` holding the samples of `work` (a frame of its work layout).
TestFrame placed(int code, const TestFrame& work) {
  if (code == work.format()) return work;
  TestFrame out(code, work.width(), work.height());
  const bandfx_image d = image_of(out), s = image_of(work);
  EXPECT_EQ(BANDFX_OK, bandfx_convert_rows(&d, &s, 0, work.height()));
  return out;
}

// The byte layout whose samples an effect compares with those of the work
// layout `work` of words: the same planes, subsampling, alpha and samples per
// pixel, in the same channel order where the effect takes it (BGR24 only
// "Sketch" does; the others treat the channels alike).
int byte_partner(const EffectDescriptor& e, int work) {
  const Layout& w = layout_of(work);
  for (bool same_order : {true, false}) {
    for (int i = 0; i < kLayoutCount; ++i) {
      const Layout& l = all_layouts()[i];
      if (!l.direct() || l.family != w.family || l.shift_x != w.shift_x || l.shift_y != w.shift_y ||
          l.chroma != w.chroma || l.alpha != w.alpha || l.packed_bytes * 2 != w.packed_bytes)
        continue;
      if (same_order && l.family != Family::kPlanar && l.name[0] != w.name[0]) continue;
      if (bandfx_effect_takes(e.name, l.code) == 1) return l.code;
    }
  }
  ADD_FAILURE() << "no byte layout for " << format_name(work);
  return -1;
}

// Whether an effect only moves samples: on a frame of two values, every
// sample of its result is one of them.
bool moves_only(const EffectDescriptor& e) {
  TestFrame src(kRGB24, kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < 3 * kWidth; ++x) src.row(0, y)[x] = ((x / 3 + y) & 1) != 0 ? 201 : 37;
  const TestFrame out = render_whole(e.name, kStrength, src);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < 3 * kWidth; ++x)
      if (out.row(0, y)[x] != 201 && out.row(0, y)[x] != 37) return false;
  return true;
}

// The difference the deep result may keep from the 8-bit one in an effect's
// samples. Moves are exact, and so are the products, sums and shifts of most
// effects (a sample scaled by a power of two scales them exactly); rounding
// (+0.5 in Emboss) may land one away. "Sketch"'s packed line image comes from
// a luma the 8-bit tables floor three times (up to 2.25 below the scaled
// luma's), six times the centre less four neighbours: up to 13.5 apart before
// the blend, which can only bring it closer, plus one for the truncation.
int tolerance(const EffectDescriptor& e, bool moves, int work) {
  if (moves) return 0;
  if (e.chroma == ChromaRule::kNeutral && layout_of(work).family != Family::kPlanar) return 15;
  return 1;
}

std::string trace(const EffectDescriptor& e, int code) { return std::string(e.name) + " " + format_name(code); }

TEST(DeepSamples, ScaledUpFramesAgreeWithTheByteResult) {
  for (const EffectDescriptor* e : catalogue()) {
    const bool moves = moves_only(*e);
    for (int code : deep_codes()) {
      SCOPED_TRACE(trace(*e, code));
      const int work = bandfx_layout_work(code);
      const int partner = byte_partner(*e, work);
      if (partner < 0) continue;
      const int scale = bandfx_layout_depth(code) - 8;
      const TestFrame bytes = random_frame(partner, kWidth, kHeight, 0, false, 7);
      TestFrame deep_work(work, kWidth, kHeight);
      for (int p = 0; p < bytes.planes(); ++p)
        for (int y = 0; y < bytes.plane_rows(p); ++y)
          for (int i = 0; i < bytes.picture_bytes(p); ++i)
            set_word(deep_work, p, i, y, static_cast<std::uint16_t>(bytes.row(p, y)[i] << scale));
      const TestFrame expected = render_whole(e->name, kStrength, bytes);
      const TestFrame actual = samples_of(render_whole(e->name, kStrength, placed(code, deep_work)));
      const int tol = tolerance(*e, moves, work);
      int worst = 0;
      each_word(actual, [&](int p, int i, int y, std::uint16_t w) {
        const int diff = std::abs((w >> scale) - expected.row(p, y)[i]);
        if (diff > worst) {
          worst = diff;
          if (diff > tol)
            ADD_FAILURE() << "plane " << p << " sample " << i << " row " << y << ": " << (w >> scale) << " against "
                          << int(expected.row(p, y)[i]);
        }
      });
      EXPECT_LE(worst, tol);
    }
  }
}

// A ramp over every 10-bit code across 1920 columns, the same in every row
// and sample of a pixel.
TestFrame ramp(int work, int scale_down) {
  constexpr int kRampWidth = 1920, kRampHeight = 4;
  TestFrame f(work, kRampWidth, kRampHeight);
  for (int p = 0; p < f.planes(); ++p) {
    const int per_pixel = f.bytes_per_sample(p) / (layout_of(work).sample_bytes);
    for (int y = 0; y < f.plane_rows(p); ++y)
      for (int i = 0; i < f.plane_samples(p) * per_pixel; ++i) {
        const int v = (i / per_pixel) * 1024 / f.plane_samples(p);
        if (scale_down == 0) {
          set_word(f, p, i, y, static_cast<std::uint16_t>(v));
        } else {
          f.row(p, y)[i] = static_cast<std::uint8_t>(v >> scale_down);
        }
      }
  }
  return f;
}

std::size_t distinct_in_plane0(const TestFrame& f, bool words) {
  std::set<int> seen;
  for (int y = 0; y < f.plane_rows(0); ++y)
    for (int i = 0; i < f.picture_bytes(0) / (words ? 2 : 1); ++i)
      seen.insert(words ? word_at(f, 0, i, y) : f.row(0, y)[i]);
  return seen.size();
}

TEST(DeepSamples, TenBitRampsKeepTheirDepth) {
  for (const EffectDescriptor* e : catalogue()) {
    if (moves_only(*e)) continue;  // only values that change can band
    for (int code : deep_codes()) {
      if (bandfx_layout_depth(code) != 10) continue;
      SCOPED_TRACE(trace(*e, code));
      const int work = bandfx_layout_work(code);
      const int partner = byte_partner(*e, work);
      if (partner < 0) continue;
      const std::size_t deep =
          distinct_in_plane0(samples_of(render_whole(e->name, kStrength, placed(code, ramp(work, 0)))), true);
      const std::size_t bytes = distinct_in_plane0(render_whole(e->name, kStrength, ramp(partner, 2)), false);
      EXPECT_GE(deep, 3 * bytes) << deep << " distinct values against " << bytes;
    }
  }
}

// The frame with every word held to what the effects read: at most the
// depth's largest value, or, with the value in the top bits (P010), the bits
// below it cleared.
TestFrame held(const TestFrame& f) {
  const Layout& l = layout_of(f.format());
  TestFrame out = f;
  each_word(f, [&](int p, int i, int y, std::uint16_t w) {
    const int v = l.value_shift != 0 ? (w & ~((1 << l.value_shift) - 1)) : std::min<int>(w, l.max_value());
    set_word(out, p, i, y, static_cast<std::uint16_t>(v));
  });
  return out;
}

// Odd sizes, single rows and columns among them.
TEST(DeepSamples, WordsAboveTheDepthReadAsTheLargestValue) {
  const struct { int width, height; } kSizes[] = {{kWidth, kHeight}, {1, 5}, {7, 1}, {2, 3}};
  for (const EffectDescriptor* e : catalogue()) {
    for (int code : deep_codes()) {
      for (const auto size : kSizes) {
        SCOPED_TRACE(trace(*e, code) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
        // Every bit of every word random.
        const TestFrame hostile = random_words(code, 4, false, 11, size.width, size.height);
        const TestFrame out = render_whole(e->name, kStrength, hostile);
        EXPECT_TRUE(pictures_equal(render_whole(e->name, kStrength, held(hostile)), out));
        const Layout& l = layout_of(code);
        int outside = 0;
        each_word(out, [&](int, int, int, std::uint16_t w) {
          outside += l.value_shift != 0 ? (w & ((1 << l.value_shift) - 1)) != 0 : w > l.max_value();
        });
        EXPECT_EQ(0, outside) << "words outside the depth";
        EXPECT_TRUE(out.guards_intact());
      }
    }
  }
}

TEST(DeepSamples, AnyBandsOnAnyThreadsGiveTheWholeFrameBytes) {
  std::mt19937 rng(17);
  for (const EffectDescriptor* e : catalogue()) {
    const ApiBlock block(e->name, kStrength);
    for (int code : deep_codes()) {
      SCOPED_TRACE(trace(*e, code));
      const TestFrame src = random_words(code, 2, true, 13);
      const TestFrame whole = render_whole(e->name, kStrength, src);
      for (int split = 0; split < 2; ++split) {
        TestFrame dst = random_words(code, 6, false, 14);
        render_bands(e->name, block.get(), dst, src, random_split(rng, kHeight, bandfx_band_step(code) == 2), true);
        EXPECT_TRUE(pictures_equal(whole, dst));
      }
    }
  }
}

// P010, P016 and planar RGB give exactly their work layout's result, placed
// back; a frame of valid words goes to the work layout and back unchanged.
TEST(DeepSamples, RepackedLayoutsGiveTheirWorkLayoutsResult) {
  for (int code : deep_codes()) {
    const int work = bandfx_layout_work(code);
    if (work == code) continue;
    SCOPED_TRACE(format_name(code));
    const TestFrame src = held(random_words(code, 2, false, 29));
    EXPECT_TRUE(pictures_equal(src, placed(code, samples_of(src))));
    for (const EffectDescriptor* e : catalogue()) {
      SCOPED_TRACE(e->name);
      EXPECT_TRUE(pictures_equal(render_whole(e->name, kStrength, samples_of(src)),
                                 samples_of(render_whole(e->name, kStrength, src))));
    }
  }
}

TEST(DeepSamples, NamesFindTheirLayoutAndRefuseBigEndianAndOtherDepths) {
  for (int code : deep_codes()) {
    int found = -1;
    EXPECT_EQ(BANDFX_OK, bandfx_layout_find(bandfx_layout_name(code), &found)) << format_name(code);
    EXPECT_EQ(code, found);
    EXPECT_EQ(2, bandfx_layout_sample_bytes(code));
  }
  EXPECT_EQ(kYUV420P10, bandfx_layout_by_name("yuv420p10le"));
  EXPECT_EQ(kGBRP12, bandfx_layout_by_name("gbrp12le"));
  const struct {
    const char* name;
    int result;
  } kRefused[] = {{"yuv420p10be", BANDFX_ERROR_BIG_ENDIAN}, {"rgb48be", BANDFX_ERROR_BIG_ENDIAN},
                  {"p010be", BANDFX_ERROR_BIG_ENDIAN},      {"gray16be", BANDFX_ERROR_BIG_ENDIAN},
                  {"yuv420p9le", BANDFX_ERROR_DEPTH},       {"yuv444p14le", BANDFX_ERROR_DEPTH},
                  {"gbrp14le", BANDFX_ERROR_DEPTH},         {"yuva420p12le", BANDFX_ERROR_DEPTH},
                  {"rgb42", BANDFX_ERROR_LAYOUT},           {"", BANDFX_ERROR_LAYOUT}};
  for (const auto& r : kRefused) {
    int found = 77;
    EXPECT_EQ(r.result, bandfx_layout_find(r.name, &found)) << r.name;
    EXPECT_EQ(77, found) << r.name;
    EXPECT_EQ(-1, bandfx_layout_by_name(r.name)) << r.name;
  }
  EXPECT_NE(std::string(bandfx_error_text(BANDFX_ERROR_BIG_ENDIAN)).find("big-endian"), std::string::npos);
  EXPECT_NE(std::string(bandfx_error_text(BANDFX_ERROR_DEPTH)).find("10, 12 and 16 bits"), std::string::npos);
  EXPECT_EQ(BANDFX_ERROR_ARGUMENT, bandfx_layout_find(nullptr, nullptr));
}

// A word layout whose line size or plane pointer is odd: refused, nothing
// written, by the render and by the conversion.
TEST(DeepSamples, OddLineSizesAndPointersAreRefused) {
  for (int code : deep_codes()) {
    SCOPED_TRACE(format_name(code));
    const TestFrame src = random_words(code, 2, false, 3);
    for (int p = 0; p < src.planes(); ++p) {
      std::array<int, 4> sizes{};
      for (int q = 0; q < src.planes(); ++q) sizes[q] = src.picture_bytes(q) + (q == p ? 3 : 2);
      TestFrame odd = TestFrame::with_linesizes(code, kWidth, kHeight, sizes);
      const TestFrame before = odd;
      const bandfx_image d = image_of(odd), s = image_of(src);
      EXPECT_EQ(BANDFX_ERROR_ALIGNMENT, bandfx_render_band("Vignette", nullptr, &d, &s, 0, kHeight, nullptr));
      TestFrame fresh(code, kWidth, kHeight);
      const bandfx_image f = image_of(fresh);
      EXPECT_EQ(BANDFX_ERROR_ALIGNMENT, bandfx_render_band("Emboss", nullptr, &f, &d, 0, kHeight, nullptr));
      TestFrame room(code, kWidth + 1, kHeight, {4, 4, 4, 4});
      bandfx_image shifted = image_of(room);
      shifted.width = kWidth;
      shifted.data[p] += 1;
      EXPECT_EQ(BANDFX_ERROR_ALIGNMENT, bandfx_render_band("Swirl", nullptr, &shifted, &s, 0, kHeight, nullptr));
      const int work = bandfx_layout_work(code);
      TestFrame work_frame(work, kWidth, kHeight);
      const bandfx_image w = image_of(work_frame);
      if (work != code) {
        EXPECT_EQ(BANDFX_ERROR_ALIGNMENT, bandfx_convert_rows(&w, &d, 0, kHeight));
      }
      EXPECT_TRUE(frames_identical(before, odd));
    }
  }
}

}  // namespace
}  // namespace bandfx::test
