// SPDX-License-Identifier: MIT
// Sample plan rows gathered eight samples at a time: each lane reads the four
// bytes at its sample's first byte, so a lane whose four bytes would pass the
// plane's last readable byte sends its group to the plain row; stores stay
// inside the row's own samples.
#include <immintrin.h>

#include <cstring>

#include "hostkit/sample_plans.h"
#include "runtime/simd.h"

namespace bandfx {

namespace {

// Gathers are addressed by 32-bit offsets from the plane's first byte: planes
// stored top-down whose bytes fit them.
bool gatherable(const SrcPlane& src, int bytes) {
  if (src.stride <= 0 || src.height < 1) return false;
  const long long end = static_cast<long long>(src.height - 1) * src.stride + static_cast<long long>(src.width) * bytes;
  return end <= 0x7fffffffLL;
}

// Offsets of eight places: row * stride + column * Bytes.
template <int Bytes>
BANDFX_AVX2 inline __m256i offsets_of(const std::uint32_t* places, __m256i stride) {
  const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(places));
  const __m256i row = _mm256_srli_epi32(p, 16);
  const __m256i column = _mm256_and_si256(p, _mm256_set1_epi32(0xffff));
  const __m256i at = Bytes == 4   ? _mm256_slli_epi32(column, 2)
                     : Bytes == 3 ? _mm256_add_epi32(_mm256_slli_epi32(column, 1), column)
                     : Bytes == 2 ? _mm256_slli_epi32(column, 1)
                                  : column;
  return _mm256_add_epi32(_mm256_mullo_epi32(row, stride), at);
}

// The four bytes at each of sixteen places, the first eight in `a`; false,
// gathering nothing, when one of them would pass `limit`.
template <int Bytes>
BANDFX_AVX2 inline bool gather_sixteen(const int* base, const std::uint32_t* places, __m256i stride, __m256i limit,
                                       __m256i& a, __m256i& b) {
  const __m256i at_a = offsets_of<Bytes>(places, stride), at_b = offsets_of<Bytes>(places + 8, stride);
  if (!_mm256_testz_si256(_mm256_or_si256(_mm256_cmpgt_epi32(at_a, limit), _mm256_cmpgt_epi32(at_b, limit)),
                          _mm256_set1_epi32(-1)))
    return false;
  a = _mm256_i32gather_epi32(base, at_a, 1);
  b = _mm256_i32gather_epi32(base, at_b, 1);
  return true;
}

template <int Bytes>
BANDFX_AVX2 void gather_row_avx2(std::uint8_t* out, const SrcPlane& src, const std::uint32_t* places, int width) {
  const GatherRows plain = gather_rows(CpuLevel::kScalar);
  const GatherRow plain_row = Bytes == 1 ? plain.bytes1 : Bytes == 3 ? plain.bytes3 : plain.bytes4;
  if (!gatherable(src, Bytes)) {
    plain_row(out, src, places, width);
    return;
  }
  const int* base = reinterpret_cast<const int*>(src.data);
  // Past `end - 4` a lane's four bytes would leave the plane.
  const long long end = static_cast<long long>(src.height - 1) * src.stride + static_cast<long long>(src.width) * Bytes;
  const __m256i limit = _mm256_set1_epi32(static_cast<int>(end - 4));
  const __m256i stride = _mm256_set1_epi32(static_cast<int>(src.stride));
  // 3-byte groups store 28 bytes for 24: a group runs while its tail lands on
  // later samples of the same row, which later groups or the plain tail write.
  const int last_group = Bytes == 3 ? width - 10 : width - 8;
  int i = 0;
  if constexpr (Bytes == 1) {
    // Two gathers in flight per step: their loads miss the cache apart.
    const __m256i pick = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                          -1, 0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1);
    for (; i <= width - 16; i += 16) {
      __m256i a, b;
      if (!gather_sixteen<1>(base, places + i, stride, limit, a, b)) break;
      const __m256i va = _mm256_shuffle_epi8(a, pick);
      const __m256i vb = _mm256_shuffle_epi8(b, pick);
      // Bytes 0..3 and 20..23 of each: a's in dwords 0 and 5, b's likewise.
      const __m256i both = _mm256_or_si256(va, _mm256_bslli_epi128(vb, 8));
      const __m128i bytes = _mm_or_si128(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
    }
  }
  for (; i <= last_group; i += 8) {
    const __m256i at = offsets_of<Bytes>(places + i, stride);
    if (!_mm256_testz_si256(_mm256_cmpgt_epi32(at, limit), _mm256_set1_epi32(-1))) break;
    const __m256i v = _mm256_i32gather_epi32(base, at, 1);
    if constexpr (Bytes == 4) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), v);
    } else if constexpr (Bytes == 3) {
      // Each 128-bit lane packs its four pixels into its low 12 bytes.
      const __m256i packed =
          _mm256_shuffle_epi8(v, _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                                                  6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), _mm256_castsi256_si128(packed));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i + 12), _mm256_extracti128_si256(packed, 1));
    } else {
      const __m256i low =
          _mm256_shuffle_epi8(v, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
                                                  12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
      const __m128i bytes = _mm_unpacklo_epi32(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bytes);
    }
  }
  if (i < width) plain_row(out + static_cast<std::ptrdiff_t>(i) * Bytes, src, places + i, width - i);
}

// Single words up to Max, sixteen at a time: each lane reads the four bytes
// at its word and keeps the low two.
template <int Max>
BANDFX_AVX2 void gather_words_avx2(std::uint8_t* out, const SrcPlane& src, const std::uint32_t* places, int width) {
  const GatherRows plain = gather_rows(CpuLevel::kScalar);
  const GatherRow plain_row = Max == 1023 ? plain.words10 : Max == 4095 ? plain.words12 : plain.words16;
  if (!gatherable(src, 2)) {
    plain_row(out, src, places, width);
    return;
  }
  const int* base = reinterpret_cast<const int*>(src.data);
  const long long end = static_cast<long long>(src.height - 1) * src.stride + static_cast<long long>(src.width) * 2;
  const __m256i limit = _mm256_set1_epi32(static_cast<int>(end - 4));
  const __m256i stride = _mm256_set1_epi32(static_cast<int>(src.stride));
  const __m256i low = _mm256_set1_epi32(0xffff);
  int i = 0;
  for (; i <= width - 16; i += 16) {
    __m256i a, b;
    if (!gather_sixteen<2>(base, places + i, stride, limit, a, b)) break;
    const __m256i va = _mm256_and_si256(a, low);
    const __m256i vb = _mm256_and_si256(b, low);
    // packus interleaves the 128-bit lanes: a0-3 b0-3 a4-7 b4-7, put back in order.
    __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(va, vb), 0xD8);
    if constexpr (Max < 65535) words = _mm256_min_epu16(words, _mm256_set1_epi16(static_cast<short>(Max)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), words);
  }
  if (i < width) plain_row(out + static_cast<std::ptrdiff_t>(i) * 2, src, places + i, width - i);
}

}  // namespace

void gather_init_avx2(GatherRows& rows) {
  rows.bytes1 = gather_row_avx2<1>;
  rows.bytes3 = gather_row_avx2<3>;
  rows.bytes4 = gather_row_avx2<4>;
  rows.words10 = gather_words_avx2<1023>;
  rows.words12 = gather_words_avx2<4095>;
  rows.words16 = gather_words_avx2<65535>;
}

}  // namespace bandfx
