// SPDX-License-Identifier: MIT
// Random draws for "Ground Glass": the library's own generator, one per thread,
// and the seam through which tests replace it with a known sequence.
//
// The C library's rand() is not used: it would share (and disturb) the host's
// own sequence and takes a global lock on every call. Each thread instead owns a
// small 64-bit state (below), seeded on its first draw from a global counter and
// a per-process salt, so threads that start together still draw different
// sequences and bands of one frame never show the same grain. Nothing here is
// exported and the host never seeds it.
#pragma once

#include <cstdint>

namespace bandfx {

// Every draw lies in 0 .. kDrawMax (15 bits), spread evenly over that range.
inline constexpr int kDrawMax = 32767;

// One generator: a Weyl sequence (the state advances by a fixed odd constant)
// whose every value is mixed by one 64 x 64 -> 128-bit multiply, folding the
// high half onto the low (the "wyrand" construction). The state's chain is a
// single addition, so successive steps overlap in the processor, and a step
// costs an add, a xor, a multiply and a xor: this is what keeps two draws per
// sample cheap. Along a row one step serves two samples (draw_two_pairs).
struct DrawState {
  std::uint64_t state = 0;
  bool seeded = false;

  std::uint64_t step() {
    __extension__ typedef unsigned __int128 Wide;
    state += 0xA0761D6478BD642FULL;
    const Wide m = static_cast<Wide>(state) * (state ^ 0xE7037ED1A0B428DBULL);
    return static_cast<std::uint64_t>(m >> 64) ^ static_cast<std::uint64_t>(m);
  }

  // The two draws of one sample, in order: the top 15 bits of a step are the
  // first (horizontal) draw, the next 15 bits the second (vertical).
  void draw_pair(int& first, int& second) {
    const std::uint64_t bits = step();
    first = static_cast<int>(bits >> 49);
    second = static_cast<int>((bits >> 34) & 0x7fffu);
  }

  // The draws of two successive samples from one step (all 64 bits of a step
  // are mixed alike): the first sample's pair as draw_pair takes it, the
  // second's from the next 30 bits, first draw above second.
  void draw_two_pairs(int& first0, int& second0, int& first1, int& second1) {
    const std::uint64_t bits = step();
    first0 = static_cast<int>(bits >> 49);
    second0 = static_cast<int>((bits >> 34) & 0x7fffu);
    first1 = static_cast<int>((bits >> 19) & 0x7fffu);
    second1 = static_cast<int>((bits >> 4) & 0x7fffu);
  }
};

// A state for the n-th thread of a process with the given salt: the salt and n
// mixed through splitmix64, so distinct n start at unrelated points of the
// 2^64-long sequence.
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

// Tests replace the generator through this hook, which only the test program
// defines (tests/support/test_hooks.cpp). The shipped library has no
// definition: the weak, hidden reference resolves to null when it is linked,
// so the library keeps no state for it and no other object can supply it.
[[gnu::weak, gnu::visibility("hidden")]] const DrawSource* draw_source_hook();

// The test source in use, or null when the generator is in use.
inline const DrawSource* draw_source_for_testing() { return draw_source_hook ? draw_source_hook() : nullptr; }

// The displacement of one draw r: ((radius * r) >> 14) - radius. The product is
// taken in 64 bits, where it cannot overflow for any 32-bit radius; for
// 1 <= radius <= 16384 the value is the one the 32-bit product gives, from
// -radius to radius - 1.
constexpr std::int64_t displacement(std::int32_t radius, int r) {
  const std::int64_t rad = radius;
  return ((rad * r) >> 14) - rad;
}

}  // namespace bandfx
