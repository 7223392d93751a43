// Fast paths against the plain one: a routine's internal `<routine>_at` entry
// is run at every CPU level the machine has and at CpuLevel::kScalar on the
// same seeded random frames, and every byte of the destinations (padding and
// guards included) must agree. Frames have odd widths, unequal source and
// destination line sizes, bottom-up planes and random bands; padding holds
// random bytes that only_band_changed checks afterwards.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/cpu.h"
#include "tests/support/frame_kit.h"

namespace bandfx::test::equivalence {

using LevelRoutine = void (*)(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row,
                              int row_count, bool whole_frame);

// The levels above kScalar that this machine has: the paths under test.
inline std::vector<CpuLevel> fast_levels() {
  std::vector<CpuLevel> levels;
  for (CpuLevel l : available_cpu_levels())
    if (l != CpuLevel::kScalar) levels.push_back(l);
  return levels;
}

// One frame call: sizes, line-size padding of both frames, orientation, band.
struct Shape {
  int format = 0;
  int width = 1, height = 1;
  std::array<int, 4> src_extra{}, dst_extra{};
  bool src_bottom_up = false, dst_bottom_up = false;
  int first_row = 0, row_count = 1;

  std::string name() const {
    return format_name(format) + " " + std::to_string(width) + "x" + std::to_string(height) + " band " +
           std::to_string(first_row) + "+" + std::to_string(row_count) + " extra " +
           std::to_string(src_extra[0]) + "/" + std::to_string(dst_extra[0]) + (src_bottom_up ? " src-up" : "") +
           (dst_bottom_up ? " dst-up" : "");
  }
};

// A shape of the given format and size with random padding, orientation and
// band (usually inside the frame, now and then the whole frame).
inline Shape random_shape(std::mt19937& rng, int format, int width, int height) {
  Shape s;
  s.format = format;
  s.width = width;
  s.height = height;
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int p = 0; p < 4; ++p) {
    s.src_extra[p] = pick(0, 3) == 0 ? 0 : pick(1, 40);
    s.dst_extra[p] = pick(0, 3) == 0 ? 0 : pick(1, 40);
  }
  s.src_bottom_up = pick(0, 4) == 0;
  s.dst_bottom_up = pick(0, 4) == 0;
  if (pick(0, 3) == 0) {
    s.first_row = 0;
    s.row_count = height;
  } else {
    s.first_row = pick(0, height - 1);
    s.row_count = pick(1, height - s.first_row);
  }
  return s;
}

// Runs `routine` at `level` and at kScalar from the same destination and
// compares every byte; the level's result also changes nothing outside the band.
inline ::testing::AssertionResult agrees_with_scalar(LevelRoutine routine, CpuLevel level, const Shape& s,
                                                     std::uint32_t seed, const void* block) {
  TestFrame src(s.format, s.width, s.height, s.src_extra, s.src_bottom_up);
  src.fill_random(seed);
  TestFrame before(s.format, s.width, s.height, s.dst_extra, s.dst_bottom_up);
  before.fill_random(seed ^ 0x9E3779B9u);
  TestFrame plain = before;
  TestFrame fast = before;
  routine(CpuLevel::kScalar, plain.get(), src.get(), block, s.first_row, s.row_count, false);
  routine(level, fast.get(), src.get(), block, s.first_row, s.row_count, false);
  if (auto same = frames_identical(plain, fast); !same)
    return ::testing::AssertionFailure() << cpu_level_name(level) << " vs scalar, " << s.name() << ": "
                                         << same.message();
  if (auto kept = only_band_changed(before, fast, s.first_row, s.row_count); !kept)
    return ::testing::AssertionFailure() << cpu_level_name(level) << ", " << s.name() << ": " << kept.message();
  return ::testing::AssertionSuccess();
}

// Widths 1..67 (every remainder of the vector widths) and a few large ones.
inline std::vector<int> test_widths() {
  std::vector<int> widths;
  for (int w = 1; w <= 67; ++w) widths.push_back(w);
  for (int w : {127, 256, 257, 300, 513, 1023, 1920}) widths.push_back(w);
  return widths;
}

// Every fast level against kScalar over every format code, every test width
// (heights 1..9, fewer rows for the widest) and random shapes; the block of each
// case is, by turns, the next of `fixed` (cycling) and one from random_block(rng).
// Then every block of `fixed` once more in every format at a few widths wide
// enough for the vectors.
template <class Block, class RandomBlock>
void check_random_frames(LevelRoutine routine, const std::vector<Block>& fixed, RandomBlock random_block,
                         std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::size_t k = 0;
  for (CpuLevel level : fast_levels()) {
    for (int format : kAllFormats) {
      for (int width : test_widths()) {
        const int height = std::uniform_int_distribution<int>(1, width > 500 ? 4 : 9)(rng);
        const Shape s = random_shape(rng, format, width, height);
        Block block = k % 2 == 0 ? fixed[(k / 2) % fixed.size()] : random_block(rng);
        ++k;
        EXPECT_TRUE(agrees_with_scalar(routine, level, s, static_cast<std::uint32_t>(rng()), &block));
      }
      for (Block block : fixed) {
        for (int width : {33, 67, 257}) {
          const Shape s = random_shape(rng, format, width, 6);
          EXPECT_TRUE(agrees_with_scalar(routine, level, s, static_cast<std::uint32_t>(rng()), &block));
        }
      }
    }
  }
}

// A source frame whose planes sit against inaccessible pages: every plane's
// first byte follows a PROT_NONE page and its last byte precedes another one,
// with line sizes exactly the picture bytes. A read outside the planes faults.
class FencedFrame {
 public:
  FencedFrame(int format, int width, int height, std::uint32_t seed) : shape_(format, width, height) {
    shape_.fill_random(seed);
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    frame_ = *shape_.get();
    for (int p = 0; p < shape_.planes(); ++p) {
      const std::size_t bytes = static_cast<std::size_t>(shape_.picture_bytes(p)) * shape_.plane_rows(p);
      const std::size_t pages = (bytes + page_ - 1) / page_;
      const std::size_t total = (pages + 2) * page_;
      void* map = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (map == MAP_FAILED) continue;
      auto* base = static_cast<std::uint8_t*>(map);
      mprotect(base, page_, PROT_NONE);
      mprotect(base + (pages + 1) * page_, page_, PROT_NONE);
      maps_[p] = {base, total};
      // First the plane ends at the last readable byte; start_fenced() then
      // moves it to begin at the first one.
      std::uint8_t* plane = base + (pages + 1) * page_ - bytes;
      for (int y = 0; y < shape_.plane_rows(p); ++y)
        std::memcpy(plane + static_cast<std::size_t>(y) * shape_.picture_bytes(p), shape_.row(p, y),
                    shape_.picture_bytes(p));
      frame_.data[p] = plane;
      frame_.linesize[p] = shape_.picture_bytes(p);
    }
  }
  ~FencedFrame() {
    for (auto& m : maps_)
      if (m.first != nullptr) munmap(m.first, m.second);
  }
  FencedFrame(const FencedFrame&) = delete;
  FencedFrame& operator=(const FencedFrame&) = delete;

  // The same planes moved to start right after the first fence.
  void start_fenced() {
    for (int p = 0; p < shape_.planes(); ++p) {
      if (maps_[p].first == nullptr) continue;
      const std::size_t bytes = static_cast<std::size_t>(shape_.picture_bytes(p)) * shape_.plane_rows(p);
      std::uint8_t* plane = maps_[p].first + page_;
      std::memmove(plane, frame_.data[p], bytes);
      frame_.data[p] = plane;
    }
  }

  const AVFrame* get() const { return &frame_; }
  const TestFrame& shape() const { return shape_; }

 private:
  TestFrame shape_;
  std::size_t page_ = 0;
  std::array<std::pair<std::uint8_t*, std::size_t>, 4> maps_{};
  AVFrame frame_{};
};

// Every level reads only inside the fenced source planes (a stray read faults)
// and agrees with kScalar on the whole frame.
inline ::testing::AssertionResult fenced_agrees(LevelRoutine routine, CpuLevel level, int format, int width,
                                                int height, std::uint32_t seed, const void* block) {
  FencedFrame src(format, width, height, seed);
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) src.start_fenced();
    TestFrame plain(format, width, height);
    TestFrame fast(format, width, height);
    routine(CpuLevel::kScalar, plain.get(), src.get(), block, 0, height, false);
    routine(level, fast.get(), src.get(), block, 0, height, false);
    if (auto same = frames_identical(plain, fast); !same)
      return ::testing::AssertionFailure() << cpu_level_name(level) << " fenced " << format_name(format) << " "
                                           << width << "x" << height << (pass ? " start" : " end") << ": "
                                           << same.message();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace bandfx::test::equivalence
