// SPDX-License-Identifier: MIT
// Concurrency stress: for every effect of the catalogue and every format it
// handles, sixteen threads process the sixteen bands of one frame at the same
// moment, round after round, while other threads keep negotiating "Sketch" and
// making and releasing parameter blocks, as a host's user interface thread
// would. Deterministic effects must give exactly the bytes the same bands give
// on one thread; "Ground Glass" draws its own random numbers, so there every
// sample must be a source sample from the square its radius allows. Under
// ThreadSanitizer (which runs every test named Thread or Stress) any data race
// fails the run; there, under AddressSanitizer and under an emulator fewer
// rounds are run.
#include <algorithm>
#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/pixel_format.h"
#include "interface/catalogue.h"
#include "interface/entry_points.h"
#include "tests/support/frame_kit.h"
#include "tests/support/light_run.h"

namespace bandfx::test {
namespace {

constexpr int kThreads = 16;
constexpr int kWidth = 61, kHeight = 64;  // 16 bands of 4 rows, all starting on even rows
constexpr int kBandRows = kHeight / kThreads;
constexpr int kStrength = 2500;           // Ground Glass radius 5

// Other host threads: negotiation for every effect in turn and blocks made and
// released, until told to stop.
class HostChatter {
 public:
  HostChatter() {
    for (int t = 0; t < 2; ++t) {
      threads_.emplace_back([this, t] {
        const auto effects = catalogue();
        unsigned n = static_cast<unsigned>(t) * 7919u;
        while (!stop_.load(std::memory_order_relaxed)) {
          const char* name = effects[n % effects.size()]->name;
          filter_check_format(name, (n & 1) != 0 ? kBGRA : kRGB24);
          int size = 0;
          void* block = GetParamBuffer(name, static_cast<int>(n * 2654435761u), &size);
          ReleaseParamBuffer(block);
          ++n;
        }
      });
    }
  }
  ~HostChatter() {
    stop_.store(true);
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void run_bands_on_threads(const char* name, TestFrame& dst, const TestFrame& src, void* block) {
  std::latch start(kThreads);
  std::vector<std::thread> workers;
  std::vector<int> results(kThreads, -2);
  for (int b = 0; b < kThreads; ++b) {
    workers.emplace_back([&, b] {
      start.arrive_and_wait();  // every band starts at once
      results[b] = filter_video_frame(dst.get(), src.get(), name, block, nullptr, b * kBandRows, kBandRows);
    });
  }
  for (auto& w : workers) w.join();
  for (int b = 0; b < kThreads; ++b) EXPECT_EQ(0, results[b]) << name << " band " << b;
}

void run_bands_in_turn(const char* name, TestFrame& dst, const TestFrame& src, void* block) {
  for (int b = 0; b < kThreads; ++b) run_effect(name, dst, src, block, b * kBandRows, kBandRows);
}

// Every sample of plane p (bytes per sample b) equals the source sample at some
// (x + dx, y + dy), dx and dy from -radius to radius - 1, clamped to the plane.
// Planes 1 and 2 are checked as pairs taken from one position.
::testing::AssertionResult samples_from_the_square(const TestFrame& src, const TestFrame& dst, int radius) {
  const bool planar = is_planar(family_of(src.format()));
  const int last_plane = planar ? 2 : 0;
  for (int p = 0; p <= last_plane; ++p) {
    if (p == 2) continue;  // checked with plane 1
    const int w = src.plane_samples(p), h = src.plane_rows(p), b = src.bytes_per_sample(p);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        bool found = false;
        for (int dy = -radius; dy < radius && !found; ++dy) {
          const int sy = std::clamp(y + dy, 0, h - 1);
          for (int dx = -radius; dx < radius && !found; ++dx) {
            const int sx = std::clamp(x + dx, 0, w - 1);
            bool same = true;
            for (int k = 0; k < b && same; ++k) same = src.at(p, sx, sy, k) == dst.at(p, x, y, k);
            if (same && p == 1) same = src.at(2, sx, sy) == dst.at(2, x, y);
            found = same;
          }
        }
        if (!found)
          return ::testing::AssertionFailure() << format_name(src.format()) << " plane " << p << " sample (" << x
                                               << ", " << y << ") is no source sample within radius " << radius;
      }
    }
  }
  if (src.format() == kYUVA420P && !plane_rows_equal(src, dst, 3, 0, kHeight))
    return ::testing::AssertionFailure() << "the alpha plane is not the source's";
  return ::testing::AssertionSuccess();
}

TEST(BandStress, SixteenThreadsOnOneFrameEqualOneThread) {
  filter_check_format("Sketch", kYUV420P);  // a host negotiates before its frames
  HostChatter chatter;
  for (const EffectDescriptor* effect : catalogue()) {
    const std::string name = effect->name;
    const bool glass_routine = name == "Ground Glass";
    ParamBlock block(name.c_str(), kStrength);
    const std::vector<int>& formats = effect->handles_bgr24 ? kAllFormats : kHandledFormats;
    for (int format : formats) {
      SCOPED_TRACE(name + " " + format_name(format));
      TestFrame src(format, kWidth, kHeight, {8, 3, 5, 2}, /*bottom_up=*/true);
      src.fill_random(static_cast<std::uint32_t>(format) * 31u + 5u);
      TestFrame reference(format, kWidth, kHeight, {3, 1, 0, 6});
      reference.fill(0xEE);
      run_bands_in_turn(name.c_str(), reference, src, block.get());
      const int rounds = light_run() ? 3 : 12;
      for (int round = 0; round < rounds; ++round) {
        TestFrame dst(format, kWidth, kHeight, {3, 1, 0, 6});
        dst.fill(0xEE);
        const TestFrame before = dst;
        run_bands_on_threads(name.c_str(), dst, src, block.get());
        ASSERT_TRUE(only_band_changed(before, dst, 0, kHeight, Extent::kRow)) << "round " << round;
        if (glass_routine) {
          ASSERT_TRUE(samples_from_the_square(src, dst, kStrength * 20 / 10000)) << "round " << round;
        } else {
          ASSERT_TRUE(frames_identical(reference, dst)) << "round " << round;
        }
      }
    }
  }
}

}  // namespace
}  // namespace bandfx::test
