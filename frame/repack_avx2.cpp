// SPDX-License-Identifier: MIT
// The packed 4:2:2 conversions on AVX2: 32 pixel pairs (64 bytes) at a time
// by byte shuffles, the rest of a row by the plain loops.
#include <immintrin.h>

#include "frame/repack_rows.h"
#include "runtime/simd.h"

namespace bandfx::repack {
namespace {

// Within each 128-bit half of 16 bytes (four pairs): the bytes of Y0..Y7,
// then U0..U3, then V0..V3, as places in the half.
template <int Y0, int U, int Y1, int V>
struct Places {
  Byte at[16];
  constexpr Places() : at{} {
    for (int k = 0; k < 4; ++k) {
      at[2 * k] = static_cast<Byte>(4 * k + Y0);
      at[2 * k + 1] = static_cast<Byte>(4 * k + Y1);
      at[8 + k] = static_cast<Byte>(4 * k + U);
      at[12 + k] = static_cast<Byte>(4 * k + V);
    }
  }
};

// The shuffle that puts byte at[i] at place i, and the one back.
template <int Y0, int U, int Y1, int V>
BANDFX_AVX2 inline __m256i gather_mask() {
  constexpr Places<Y0, U, Y1, V> p;
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p.at)));
}

template <int Y0, int U, int Y1, int V>
BANDFX_AVX2 inline __m256i scatter_mask() {
  constexpr Places<Y0, U, Y1, V> p;
  alignas(16) Byte back[16] = {};
  for (int i = 0; i < 16; ++i) back[p.at[i]] = static_cast<Byte>(i);
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(back)));
}

// Within each half: U0..U3 V0..V3 U4..U7 V4..V7 <-> U0..U7 V0..V7 (its own inverse).
BANDFX_AVX2 inline __m256i chroma_mask() {
  return _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15));
}

template <int Y0, int U, int Y1, int V>
BANDFX_AVX2 void split_avx2(const Byte* p, Byte* yy, Byte* uu, Byte* vv, int pairs) {
  const __m256i gather = gather_mask<Y0, U, Y1, V>(), chroma = chroma_mask();
  int k = 0;
  for (; k + 16 <= pairs; k += 16) {
    const __m256i s0 = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * k)), gather);
    const __m256i s1 =
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * k + 32)), gather);
    // Each: Y of pairs 0-3, chroma of 0-3 | Y of 4-7, chroma of 4-7 -> Y 0-7 | chroma 0-7.
    const __m256i q0 = _mm256_permute4x64_epi64(s0, 0xD8), q1 = _mm256_permute4x64_epi64(s1, 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(yy + 2 * k), _mm256_permute2x128_si256(q0, q1, 0x20));
    const __m256i uv = _mm256_permute4x64_epi64(
        _mm256_shuffle_epi8(_mm256_permute2x128_si256(q0, q1, 0x31), chroma), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(uu + k), _mm256_castsi256_si128(uv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(vv + k), _mm256_extracti128_si256(uv, 1));
  }
  split_quads<Y0, U, Y1, V>(p + 4 * k, yy + 2 * k, uu + k, vv + k, pairs - k);
}

template <int Y0, int U, int Y1, int V>
BANDFX_AVX2 void join_avx2(Byte* p, const Byte* yy, const Byte* uu, const Byte* vv, int pairs) {
  const __m256i scatter = scatter_mask<Y0, U, Y1, V>(), chroma = chroma_mask();
  int k = 0;
  for (; k + 16 <= pairs; k += 16) {
    const __m256i uv = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(uu + k))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(vv + k)), 1);
    // U0-7 V0-7 | U8-15 V8-15, then within halves U0-3 V0-3 U4-7 V4-7.
    const __m256i c = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(uv, 0xD8), chroma);
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(yy + 2 * k));
    const __m256i lo = _mm256_unpacklo_epi64(y, c), hi = _mm256_unpackhi_epi64(y, c);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 4 * k),
                        _mm256_shuffle_epi8(_mm256_permute2x128_si256(lo, hi, 0x20), scatter));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 4 * k + 32),
                        _mm256_shuffle_epi8(_mm256_permute2x128_si256(lo, hi, 0x31), scatter));
  }
  join_quads<Y0, U, Y1, V>(p + 4 * k, yy + 2 * k, uu + k, vv + k, pairs - k);
}

}  // namespace

void quad_init_avx2(QuadRows& rows) {
  rows.split[0] = split_avx2<0, 1, 2, 3>;
  rows.split[1] = split_avx2<1, 0, 3, 2>;
  rows.join[0] = join_avx2<0, 1, 2, 3>;
  rows.join[1] = join_avx2<1, 0, 3, 2>;
}

}  // namespace bandfx::repack
