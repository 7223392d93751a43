// SPDX-License-Identifier: MIT
#include "frame/word_moves.h"

#include <cstring>

#include "runtime/simd.h"

namespace bandfx {

void held_copy_plain(std::uint8_t* out, const std::uint8_t* in, long long n, std::uint16_t max) {
  for (long long i = 0; i < n; ++i) {
    std::uint16_t w;
    // Copied through a local because either address may be odd; loading each word before storing
    // it lets out equal in.
    std::memcpy(&w, in + 2 * i, 2);
    // With max 1023, a word of 1500 becomes 1023 and 700 stays.
    w = w < max ? w : max;
    std::memcpy(out + 2 * i, &w, 2);
  }
}

WordMoves word_moves(CpuLevel level) {
  return dispatch_table(level, WordMoves{held_copy_plain}, BANDFX_AVX2_INIT(word_moves_init_avx2));
}

}  // namespace bandfx
