// Random draws for "Ground Glass": the library's own generator, one per thread,
// and the seam through which tests replace it with a known sequence.
//
// The C library's rand() is not used: it would share (and disturb) the host's
// own sequence and takes a global lock on every call. Each thread instead owns a
// small PCG32 state (a 64-bit linear congruential step with a xorshift-rotate
// output), seeded on its first draw from a global counter and a per-process
// salt, so threads that start together still draw different sequences and
// bands of one frame never show the same grain. Nothing here is exported and
// the host never seeds it.
#pragma once

#include <cstdint>

namespace bandfx {

// Every draw lies in 0 .. kDrawMax (15 bits), spread evenly over that range.
inline constexpr int kDrawMax = 32767;

// One generator. A step yields 32 well-mixed bits, which serve two draws.
struct DrawState {
  std::uint64_t state = 0;
  std::uint64_t stream = 0;  // odd increment of the congruential step; 0 until seeded

  bool seeded() const { return stream != 0; }

  std::uint32_t step() {
    const std::uint64_t old = state;
    state = old * 6364136223846793005ULL + stream;  // Knuth's MMIX multiplier
    const auto xorshifted = static_cast<std::uint32_t>(((old >> 18) ^ old) >> 27);
    const auto rot = static_cast<unsigned>(old >> 59);
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
  }

  // The two draws of one sample, in order: the high 15 bits of a step are the
  // first (horizontal) draw, the low 15 bits the second (vertical).
  void draw_pair(int& first, int& second) {
    const std::uint32_t bits = step();
    first = static_cast<int>(bits >> 17);
    second = static_cast<int>(bits & 0x7fffu);
  }
};

// A state for the n-th thread of a process with the given salt: distinct n give
// distinct streams, and the start is the salt and n mixed through splitmix64.
DrawState seeded_draw_state(std::uint64_t n, std::uint64_t salt);

// The calling thread's generator, seeded on its first use. Callers copy it into
// a local for a whole call and store it back at the end.
DrawState& thread_draw_state();

// A replacement sequence for tests: draw(context) is called once per draw, in
// the routine's order; its value is taken modulo 32768.
struct DrawSource {
  int (*draw)(void* context);
  void* context;
};

// Installs `source` for every later call on every thread (null restores the
// generator). The source must outlive its installation. Used by tests only.
void set_draw_source_for_testing(const DrawSource* source);

// The installed test source, or null when the generator is in use.
const DrawSource* draw_source_for_testing();

// The displacement of one draw r: ((radius * r) >> 14) - radius. The product is
// taken in 64 bits, where it cannot overflow for any 32-bit radius; for
// 1 <= radius <= 16384 the value is the one the 32-bit product gives, from
// -radius to radius - 1.
constexpr std::int64_t displacement(std::int32_t radius, int r) {
  const std::int64_t rad = radius;
  return ((rad * r) >> 14) - rad;
}

}  // namespace bandfx
