// SPDX-License-Identifier: MIT
// Both blurs: what a call may write (its band only, picture bytes only, byte 3
// and alpha carried over, nothing for unhandled codes or empty bands), the
// amount guard, flat frames, bands against one call and against threads, and
// blocks holding non-finite or huge values.
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "interface/entry_points.h"
#include "tests/examples/blur_reference.h"

namespace bandfx::test {
namespace {

constexpr const char* kZoom = "Zoom Blur";
constexpr const char* kMotion = "Motion Blur";
const char* const kBlurs[] = {kZoom, kMotion};

// A block of either blur, made from its fields in block order: Zoom Blur
// (center_x, center_y, amount), Motion Blur (amount, angle).
struct Block {
  double fields[3];
  void* get() { return fields; }
};

Block make_block(const char* effect, double amount, double other = 0.5) {
  if (effect == kZoom) return Block{{other, other, amount}};
  return Block{{amount, other * 60, 0}};
}

double amount_of(const char* effect, const Block& b) { return effect == kZoom ? b.fields[2] : b.fields[0]; }

TestFrame model(const char* effect, const TestFrame& src, const TestFrame& dst, Block* b, int first_row, int row_count) {
  if (effect == kZoom) {
    const ZoomBlurBlock* z = nullptr;
    ZoomBlurBlock zb{};
    if (b != nullptr) zb = {b->fields[0], b->fields[1], b->fields[2]}, z = &zb;
    return blur_ref::zoom_model(src, dst, z, first_row, row_count);
  }
  const MotionBlurBlock* m = nullptr;
  MotionBlurBlock mb{};
  if (b != nullptr) mb = {b->fields[0], b->fields[1]}, m = &mb;
  return blur_ref::motion_model(src, dst, m, first_row, row_count);
}

// Just below 0.00001 (and zero, negative, a null block) the call writes exactly
// what the pass-through copy writes; at 0.00001 the effect runs.
TEST(BlurGuard, AmountThreshold) {
  const double below = std::nextafter(0.00001, 0.0);
  for (const char* effect : kBlurs) {
    for (int format : kHandledFormats) {
      for (double amount : {0.0, -3.0, 0.0000099999, below, 0.00001, 0.3}) {
        SCOPED_TRACE(std::string(effect) + " " + format_name(format) + " amount " + std::to_string(amount));
        TestFrame src(format, 40, 30, {6, 2, 3, 1});
        src.fill_random(7);
        TestFrame dst(format, 40, 30, {9, 4, 0, 5});
        dst.fill_random(8);
        Block b = make_block(effect, amount);
        const TestFrame expected = model(effect, src, dst, &b, 6, 20);
        const TestFrame copied = blur_ref::pass_through(src, dst, 6, 20);
        run_effect(effect, dst, src, b.get(), 6, 20);
        EXPECT_TRUE(frames_identical(expected, dst));
        EXPECT_EQ(amount < 0.00001, bool(frames_identical(copied, dst)));
      }
      SCOPED_TRACE(std::string(effect) + " " + format_name(format) + " null block");
      TestFrame src(format, 40, 30, {6, 2, 3, 1});
      src.fill_random(7);
      TestFrame dst(format, 40, 30, {9, 4, 0, 5});
      dst.fill_random(8);
      const TestFrame copied = blur_ref::pass_through(src, dst, 6, 20);
      run_effect(effect, dst, src, nullptr, 6, 20);
      EXPECT_TRUE(frames_identical(copied, dst));
    }
  }
}

// One flat colour: packed bytes come out unchanged (each kernel line sums to
// a power of two); planar samples are clamped, Y to 16..235 and U, V to 16..240.
TEST(BlurKernel, FlatFramesKeepTheirValueWithinTheClamp) {
  const struct {
    int y, u, v;
  } planar_cases[] = {{0, 255, 128}, {250, 3, 241}, {100, 16, 240}};
  for (const char* effect : kBlurs) {
    for (int format : kHandledFormats) {
      for (double amount : {4.0, 0.3, 75.0}) {
        SCOPED_TRACE(std::string(effect) + " " + format_name(format) + " amount " + std::to_string(amount));
        Block b = make_block(effect, amount, 0.4);
        TestFrame src(format, 21, 13);
        TestFrame dst(format, 21, 13);
        if (!is_planar(src.family())) {
          src.fill(201);
          run_effect(effect, dst, src, b.get(), 0, 13);
          EXPECT_TRUE(pictures_equal(src, dst));
          continue;
        }
        for (const auto& c : planar_cases) {
          src.fill_plane(0, c.y);
          src.fill_plane(1, c.u);
          src.fill_plane(2, c.v);
          if (src.planes() == 4) src.fill_plane(3, 9);
          run_effect(effect, dst, src, b.get(), 0, 13);
          const int expect[4] = {std::clamp(c.y, 16, 235), std::clamp(c.u, 16, 240), std::clamp(c.v, 16, 240), 9};
          for (int p = 0; p < src.planes(); ++p)
            for (int y = 0; y < src.plane_rows(p); ++y)
              for (int x = 0; x < src.plane_samples(p); ++x)
                ASSERT_EQ(expect[p], dst.at(p, x, y)) << "plane " << p << " x " << x << " y " << y;
        }
      }
    }
  }
}

// Byte 3 of every 4-byte pixel and the alpha band of YUVA420P are the source's.
TEST(BlurKernel, ByteThreeAndAlphaAreCopied) {
  for (const char* effect : kBlurs) {
    for (int format : {kRGBA, kBGRA, kRGB0, kBGR0, kYUVA420P}) {
      SCOPED_TRACE(std::string(effect) + " " + format_name(format));
      TestFrame src(format, 19, 15);
      src.fill_random(3);
      TestFrame dst(format, 19, 15);
      Block b = make_block(effect, 4.0, 0.3);
      run_effect(effect, dst, src, b.get(), 4, 8);
      for (int y = 4; y < 12; ++y)
        for (int x = 0; x < 19; ++x) {
          if (format == kYUVA420P) {
            ASSERT_EQ(src.at(3, x, y), dst.at(3, x, y)) << "alpha x " << x << " y " << y;
          } else {
            ASSERT_EQ(src.at(0, x, y, 3), dst.at(0, x, y, 3)) << "x " << x << " y " << y;
          }
        }
    }
  }
}

// BGR24, codes outside the table and empty bands write nothing at all.
TEST(BlurKernel, UnhandledCodesAndEmptyBandsWriteNothing) {
  for (const char* effect : kBlurs) {
    Block b = make_block(effect, 4.0);
    for (int format : {static_cast<int>(kBGR24), 1, 4, 29, 999, -1}) {
      SCOPED_TRACE(std::string(effect) + " " + format_name(format));
      TestFrame src(format, 12, 10);
      src.fill_random(1);
      TestFrame dst(format, 12, 10, {5, 0, 0, 0});
      dst.fill_random(2);
      const TestFrame before = dst;
      run_effect(effect, dst, src, b.get(), 0, 10);
      EXPECT_TRUE(frames_identical(before, dst));
    }
    for (int format : kHandledFormats) {
      for (int count : {0, -1, -40}) {
        SCOPED_TRACE(std::string(effect) + " " + format_name(format) + " row_count " + std::to_string(count));
        TestFrame src(format, 12, 10);
        src.fill_random(1);
        TestFrame dst(format, 12, 10, {3, 1, 1, 2});
        dst.fill_random(2);
        const TestFrame before = dst;
        run_effect(effect, dst, src, b.get(), 4, count);
        EXPECT_TRUE(frames_identical(before, dst));
      }
    }
  }
}

// Destination rows longer than the picture keep their tails; rows outside the
// band (in every plane, the chroma band included) keep their bytes.
TEST(BlurKernel, WritesOnlyThePicturePartOfTheBand) {
  for (const char* effect : kBlurs) {
    for (int format : kHandledFormats) {
      for (auto [first, count] : {std::pair{0, 11}, std::pair{3, 5}, std::pair{4, 3}, std::pair{10, 1}}) {
        SCOPED_TRACE(std::string(effect) + " " + format_name(format) + " band " + std::to_string(first) + "+" +
                     std::to_string(count));
        TestFrame src(format, 17, 11);
        src.fill_random(4);
        TestFrame dst(format, 17, 11, {13, 7, 9, 21});
        dst.fill_random(5);
        const TestFrame before = dst;
        Block b = make_block(effect, 3.0, 0.6);
        run_effect(effect, dst, src, b.get(), first, count);
        EXPECT_TRUE(only_band_changed(before, dst, first, count, Extent::kPicture));
        EXPECT_FALSE(frames_identical(before, dst));
      }
    }
  }
}

using Split = std::vector<int>;  // band starts, then the frame height

void run_bands(const char* effect, TestFrame& dst, const TestFrame& src, Block& b, const Split& split) {
  for (std::size_t i = 0; i + 1 < split.size(); ++i) run_effect(effect, dst, src, b.get(), split[i], split[i + 1] - split[i]);
}

// Motion Blur's displacements are fixed per call and its tap rows are absolute
// frame rows, so a frame in bands that start on even rows is the frame in one
// call, in every format.
TEST(BlurBands, MotionBlurBandsEqualOneCall) {
  const Split splits[] = {{0, 10, 24, 30, 47}, {0, 2, 4, 46, 47}, {0, 46, 47}, {0, 12, 24, 36, 47}};
  for (int format : kHandledFormats) {
    for (auto [amount, angle] : {std::pair{4.0, 30.0}, std::pair{2.0, 90.0}, std::pair{3.5, 200.0}}) {
      TestFrame src(format, 61, 47, {3, 2, 1, 4});
      src.fill_random(21);
      TestFrame whole(format, 61, 47);
      Block b{{amount, angle, 0}};
      run_effect(kMotion, whole, src, b.get(), 0, 47);
      for (const Split& split : splits) {
        SCOPED_TRACE(format_name(format) + " angle " + std::to_string(angle) + " bands of " +
                     std::to_string(split.size() - 1));
        TestFrame banded(format, 61, 47);
        run_bands(kMotion, banded, src, b, split);
        EXPECT_TRUE(frames_identical(whole, banded));
      }
    }
  }
}

// The same bands give the same bytes whether they run one after another or
// all at once on their own threads, in either blur.
TEST(BlurBands, ThreadsGiveTheSameBytes) {
  const Split split = {0, 36, 72, 108, 144, 180, 216, 250};
  for (const char* effect : kBlurs) {
    for (int format : kHandledFormats) {
      SCOPED_TRACE(std::string(effect) + " " + format_name(format));
      TestFrame src(format, 301, 250);
      src.fill_random(9);
      Block b = make_block(effect, 4.0, 0.45);
      TestFrame serial(format, 301, 250);
      run_bands(effect, serial, src, b, split);
      TestFrame threaded(format, 301, 250);
      std::vector<std::thread> threads;
      for (std::size_t i = split.size() - 1; i-- > 0;)
        threads.emplace_back([&, i] {
          filter_video_frame(threaded.get(), src.get(), effect, b.get(), nullptr, split[i], split[i + 1] - split[i]);
        });
      for (auto& t : threads) t.join();
      EXPECT_TRUE(frames_identical(serial, threaded));
    }
  }
}

// Blocks holding NaN, infinities and huge values in any field: every tap
// position saturates into the plane, so the call runs without fault, keeps the
// planar clamps and writes only its band (whole rows when the amount sends it
// to the pass-through copy).
TEST(BlurHostile, NonFiniteAndHugeFieldsStayInTheBand) {
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1e308, -1e308, 0.5, 4.0};
  std::vector<Block> blocks;
  for (double a : values)
    for (double c : values)
      for (double d : values) blocks.push_back(Block{{a, c, d}});
  for (const char* effect : kBlurs) {
    for (int format : kHandledFormats) {
      TestFrame src(format, 9, 7, {2, 1, 0, 3});
      src.fill_random(13);
      for (auto [first, count] : {std::pair{2, 4}, std::pair{0, 7}}) {
        for (Block& b : blocks) {
          if (effect == kMotion && b.fields[2] != 0.5) continue;  // Motion Blur reads two fields
          TestFrame dst(format, 9, 7, {1, 3, 2, 0});
          dst.fill_random(14);
          const TestFrame before = dst;
          run_effect(effect, dst, src, b.get(), first, count);
          const double amount = amount_of(effect, b);
          const Extent extent = amount < 0.00001 ? Extent::kRow : Extent::kPicture;
          ASSERT_TRUE(only_band_changed(before, dst, first, count, extent))
              << effect << " " << format_name(format) << " fields " << b.fields[0] << " " << b.fields[1] << " "
              << b.fields[2];
          if (!is_planar(dst.family()) || extent == Extent::kRow) continue;
          for (int p = 0; p < 3; ++p) {
            const RowRange r = band_rows(dst, p, first, count);
            for (int y = r.first; y < r.end; ++y)
              for (int x = 0; x < dst.plane_samples(p); ++x) {
                ASSERT_GE(dst.at(p, x, y), 16);
                ASSERT_LE(dst.at(p, x, y), p == 0 ? 235 : 240);
              }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace bandfx::test
