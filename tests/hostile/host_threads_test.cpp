// SPDX-License-Identifier: MIT
// A host's own threads: every effect on a thread with a 16 KiB stack, and
// under every floating-point mode a host may leave behind, must give the bytes
// it gives on an ordinary thread in the default mode, and leave the caller's
// mode as it found it. "Ground Glass" draws from a repeatable sequence here,
// restarted for every call, so that it is compared like any other effect.
#include <atomic>
#include <cfenv>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/pass_through.h"
#include "frame/pixel_format.h"
#include "interface/catalogue.h"
#include "interface/entry_points.h"
#include "tests/support/frame_kit.h"
#include "tests/support/stack_probe.h"
#include "tests/support/test_hooks.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace bandfx::test {
namespace {

// The effect names in catalogue order.
std::vector<const char*> catalogue_names() {
  std::vector<const char*> names;
  for (const EffectDescriptor* e : catalogue()) names.push_back(e->name);
  return names;
}

// A repeatable draw sequence for "Ground Glass", restarted by restart().
class RepeatableDraws {
 public:
  RepeatableDraws() { set_draw_source_for_testing(&source_); }
  ~RepeatableDraws() { set_draw_source_for_testing(nullptr); }
  RepeatableDraws(const RepeatableDraws&) = delete;
  RepeatableDraws& operator=(const RepeatableDraws&) = delete;
  void restart() { n_ = 0; }

 private:
  static int next(void* self) {
    std::uint32_t& n = static_cast<RepeatableDraws*>(self)->n_;
    return static_cast<int>(((++n) * 2654435761u) >> 17);
  }
  std::uint32_t n_ = 0;
  DrawSource source_{&next, this};
};

struct Shape {
  const char* what;
  int width, height, first_row, row_count;
};

// 1080p in a band of more than 65,536 pixels; a narrow tall frame; rows wider
// than the warps' 2048-column step table.
constexpr Shape kShapes[] = {
    {"1080p", 1920, 1080, 500, 64},
    {"narrow tall", 6, 1080, 0, 1080},
    {"wide", 4100, 8, 0, 8},
};

// The formats of the catalogue's negotiation rules, as the host delivers them.
const std::vector<int> kFourFormats = {kBGRA, kYUV420P, kRGB24, kYUVA420P};

struct EffectCall {
  const char* name;
  const Shape& shape;
  int format;
  const TestFrame& src;
  void* block;
  RepeatableDraws& draws;

  TestFrame call() const {
    TestFrame dst(format, shape.width, shape.height);
    draws.restart();
    EXPECT_EQ(0, filter_video_frame(dst.get(), src.get(), name, block, nullptr, shape.first_row, shape.row_count));
    return dst;
  }
};

std::string trace(const char* name, int format, const Shape& shape) {
  return std::string(name) + " " + format_name(format) + " " + shape.what;
}

// ---------------------------------------------------------------- stacks

// Instrumented builds grow every frame several times over; there the test
// still checks the results, on a stack of the same proportion.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kHostStack = 128 * 1024;
#else
constexpr std::size_t kHostStack = 16 * 1024;
#endif

TEST(SmallStack, EveryEffectRunsOnASixteenKibStackWithTheSameBytes) {
  RepeatableDraws draws;
  for (const Shape& shape : kShapes) {
    for (int format : kHandledFormats) {
      TestFrame src(format, shape.width, shape.height);
      src.fill_random(static_cast<std::uint32_t>(format * 31 + shape.width));
      for (const char* name : catalogue_names()) {
        SCOPED_TRACE(trace(name, format, shape));
        ParamBlock block(name, 5000);
        const EffectCall run{name, shape, format, src, block.get(), draws};
        const TestFrame expected = run.call();
        TestFrame actual(format, shape.width, shape.height);
        const StackRun small = run_on_stack(kHostStack, [&] { actual = run.call(); });
        ASSERT_TRUE(small.started);
        EXPECT_TRUE(pictures_equal(expected, actual)) << "peak stack " << small.peak << " bytes";
      }
    }
  }
}

// ---------------------------------------------------------------- scratch

std::atomic<int> g_refusals{0};
void* refusing_allocator(std::size_t) {
  ++g_refusals;
  return nullptr;
}

// With the heap refusing, an effect that asks for scratch memory gives the
// pass-through copy of its band, and one that asks for none its usual bytes.
TEST(SmallStack, RefusedScratchMemoryGivesThePassThroughCopy) {
  RepeatableDraws draws;
  const Shape& shape = kShapes[0];
  for (int format : kHandledFormats) {
    TestFrame src(format, shape.width, shape.height);
    src.fill_random(static_cast<std::uint32_t>(format));
    for (const char* name : catalogue_names()) {
      SCOPED_TRACE(trace(name, format, shape));
      ParamBlock block(name, 5000);
      const EffectCall run{name, shape, format, src, block.get(), draws};
      const TestFrame usual = run.call();
      g_refusals = 0;
      const ScratchAllocator previous = set_scratch_allocator(&refusing_allocator);
      const TestFrame refused = run.call();
      set_scratch_allocator(previous);
      if (g_refusals == 0) {
        EXPECT_TRUE(frames_identical(usual, refused));
      } else {
        TestFrame copy(format, shape.width, shape.height);
        pass_through_copy(copy.get(), src.get(), shape.first_row, shape.row_count);
        EXPECT_TRUE(frames_identical(copy, refused));
      }
    }
  }
}

// ---------------------------------------------------------------- FP state

struct FpMode {
  const char* what;
  int rounding;       // an <cfenv> rounding mode
  bool flush_denormals;  // FTZ and DAZ (x86-64), FZ (aarch64)
};

constexpr FpMode kHostModes[] = {
    {"FE_UPWARD", FE_UPWARD, false},
    {"FE_DOWNWARD", FE_DOWNWARD, false},
    {"FE_TOWARDZERO", FE_TOWARDZERO, false},
    {"FTZ+DAZ", FE_TONEAREST, true},
    {"FE_UPWARD with FTZ+DAZ", FE_UPWARD, true},
};

// The whole control state of the thread: what the library must give back.
struct FpControl {
  std::uint64_t sse_or_fpcr = 0;
  std::uint16_t x87 = 0;
  bool operator==(const FpControl&) const = default;
};

FpControl read_control() {
  FpControl c;
#if defined(__x86_64__)
  c.sse_or_fpcr = _mm_getcsr();
  __asm__ volatile("fnstcw %0" : "=m"(c.x87));
#elif defined(__aarch64__)
  __asm__ volatile("mrs %0, fpcr" : "=r"(c.sse_or_fpcr));
#else
  c.sse_or_fpcr = static_cast<std::uint64_t>(std::fegetround());
#endif
  return c;
}

// Puts the thread in `mode` and restores the default state on scope exit.
class HostFpMode {
 public:
  explicit HostFpMode(const FpMode& mode) : saved_(read_control()) {
    std::fesetround(mode.rounding);
    if (mode.flush_denormals) {
#if defined(__x86_64__)
      _mm_setcsr(_mm_getcsr() | 0x8040u);
#elif defined(__aarch64__)
      std::uint64_t fpcr;
      __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
      __asm__ volatile("msr fpcr, %0" : : "r"(fpcr | (1ull << 24)));
#endif
    }
  }
  ~HostFpMode() {
#if defined(__x86_64__)
    _mm_setcsr(static_cast<unsigned>(saved_.sse_or_fpcr));
    __asm__ volatile("fldcw %0" : : "m"(saved_.x87));
#elif defined(__aarch64__)
    __asm__ volatile("msr fpcr, %0" : : "r"(saved_.sse_or_fpcr));
#else
    std::fesetround(static_cast<int>(saved_.sse_or_fpcr));
#endif
  }
  HostFpMode(const HostFpMode&) = delete;
  HostFpMode& operator=(const HostFpMode&) = delete;

 private:
  FpControl saved_;
};

// 97 x 61 with a band inside it: odd sizes, and strengths at which every
// effect's doubles round differently under another mode.
constexpr Shape kFpShape{"97x61", 97, 61, 2, 57};
constexpr int kFpStrengths[] = {2500, 7300};

TEST(FpState, EveryEffectGivesTheRoundToNearestBytesUnderTheHostsMode) {
  RepeatableDraws draws;
  for (int strength : kFpStrengths) {
    for (int format : kFourFormats) {
      TestFrame src(format, kFpShape.width, kFpShape.height);
      src.fill_random(static_cast<std::uint32_t>(format + strength));
      for (const char* name : catalogue_names()) {
        SCOPED_TRACE(trace(name, format, kFpShape) + " strength " + std::to_string(strength));
        ParamBlock block(name, strength);
        const EffectCall run{name, kFpShape, format, src, block.get(), draws};
        const TestFrame expected = run.call();
        for (const FpMode& mode : kHostModes) {
          SCOPED_TRACE(mode.what);
          HostFpMode host(mode);
          const FpControl before = read_control();
          // The block is made under the host's mode as well.
          ParamBlock host_block(name, strength);
          const EffectCall host_run{name, kFpShape, format, src, host_block.get(), draws};
          const TestFrame actual = host_run.call();
          const FpControl after = read_control();
          EXPECT_TRUE(pictures_equal(expected, actual));
          EXPECT_TRUE(before == after) << std::hex << "control word 0x" << before.sse_or_fpcr << " became 0x"
                                       << after.sse_or_fpcr << ", x87 0x" << before.x87 << " became 0x" << after.x87;
        }
      }
    }
  }
}

}  // namespace
}  // namespace bandfx::test
