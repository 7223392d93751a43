// SPDX-License-Identifier: MIT
// Moves of 16-bit words held to a depth below 16 bits (a word above the
// depth's largest value stored as that value): the pass-through copy of word
// layouts and the effects' unchanged planes. The plain loop is the reference;
// a processor's init (word_moves_init_avx2, frame/word_moves_avx2.cpp)
// overrides it with one giving the same bytes.
#pragma once

#include <cstdint>

#include "runtime/cpu.h"

namespace bandfx {

struct WordMoves {
  // n words from `in` to `out`, each held to max (in and out may be the same
  // place; unaligned).
  void (*held_copy)(std::uint8_t* out, const std::uint8_t* in, long long n, std::uint16_t max);
};

// The plain move.
void held_copy_plain(std::uint8_t* out, const std::uint8_t* in, long long n, std::uint16_t max);

WordMoves word_moves(CpuLevel level);
void word_moves_init_avx2(WordMoves& moves);

}  // namespace bandfx
