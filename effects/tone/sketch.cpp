// "Sketch": a grey line drawing. The line value of a sample with luma c is
//     6c - c(above-left) - c(above-right) - c(below-left) - c(below-right) + offset
// in 32-bit integers, so flat areas become an even tone (2c + offset) and edges
// light or dark strokes. Planar frames get the line value as luma (16..235) and
// neutral chroma; packed frames blend the line value (0..255) with each colour
// byte by the strength.
//
// Neighbours: left and right are the adjacent columns, the sample's own column
// in the first and last column. Above and below are the frame's rows above and
// below, also when they lie outside the band (packed frames compute the luma of
// those rows too), so a frame gives the same bytes whether it is processed
// whole or in bands; only the frame's own first and last rows use themselves.
#include "effects/tone/sketch.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BANDFX_AVX2 __attribute__((target("avx2")))
#endif

#include "effects/routines.h"
#include "effects/tone/clamp.h"
#include "frame/frame_access.h"
#include "frame/pass_through.h"
#include "frame/scratch.h"

namespace bandfx {
namespace {

// trunc(t) for the offset. The four diagonal taps and the centre alone span
// -1020..1530, so any offset beyond +-2000 clamps every line value to the same
// bound as +-2000 does; holding t there keeps the conversion and the 32-bit
// sums defined for hostile amounts (a NaN gives the lower bound) and changes
// nothing for ordinary ones.
int saturated_offset(double t) {
  t = t >= -2000.0 ? t : -2000.0;
  t = t <= 2000.0 ? t : 2000.0;
  return static_cast<int>(t);
}

// The line value at column x of the row triple; l and r are the left and right columns.
inline int line_value(const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b, int x, int l, int r,
                      int offset) {
  return 6 * c[x] - a[l] - a[r] - b[l] - b[r] + offset;
}

template <int Lo, int Hi>
inline int clamp_to(int v) {
  return v < Lo ? Lo : (v > Hi ? Hi : v);
}

// ---- planar: integer throughout ----

void planar_line_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b, int width,
                     int offset) {
  const int last = width - 1;
  out[0] = static_cast<std::uint8_t>(clamp_to<16, 235>(line_value(a, c, b, 0, 0, last > 0 ? 1 : 0, offset)));
  for (int x = 1; x < last; ++x)
    out[x] = static_cast<std::uint8_t>(clamp_to<16, 235>(line_value(a, c, b, x, x - 1, x + 1, offset)));
  if (last > 0) out[last] = static_cast<std::uint8_t>(clamp_to<16, 235>(line_value(a, c, b, last, last - 1, last, offset)));
}

#if defined(BANDFX_AVX2)

// The planar row on AVX2: sixteen samples at a time in 16-bit lanes, where the
// line value (6 * 255 + 2000 at most, -4 * 255 - 2000 at least) fits; the same
// integers as line_value, then the same clamp. Columns 0 and W - 1 and rows
// narrower than a vector's interior stay on the plain row.
BANDFX_AVX2 inline __m256i widen16(const std::uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

BANDFX_AVX2 void planar_line_row_avx2(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* c,
                                      const std::uint8_t* b, int width, int offset) {
  const int last = width - 1;
  if (last - 1 < 16) {
    planar_line_row(out, a, c, b, width, offset);
    return;
  }
  out[0] = static_cast<std::uint8_t>(clamp_to<16, 235>(line_value(a, c, b, 0, 0, 1, offset)));
  const __m256i off = _mm256_set1_epi16(static_cast<short>(offset));
  const __m256i lo = _mm256_set1_epi16(16), hi = _mm256_set1_epi16(235);
  // Columns 1 .. last - 1, the last sixteen moved back to end at last - 1.
  for (int x = 1;; x += 16) {
    if (x + 16 > last) x = last - 16;
    __m256i v = _mm256_mullo_epi16(widen16(c + x), _mm256_set1_epi16(6));
    v = _mm256_sub_epi16(v, widen16(a + x - 1));
    v = _mm256_sub_epi16(v, widen16(a + x + 1));
    v = _mm256_sub_epi16(v, widen16(b + x - 1));
    v = _mm256_sub_epi16(v, widen16(b + x + 1));
    v = _mm256_min_epi16(_mm256_max_epi16(_mm256_add_epi16(v, off), lo), hi);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(bytes));
    if (x + 16 >= last) break;
  }
  out[last] = static_cast<std::uint8_t>(clamp_to<16, 235>(line_value(a, c, b, last, last - 1, last, offset)));
}

#endif

template <bool kVector>
void sketch_planar(const FrameCall& call, double s) {
  copy_alpha_band(call);
  // Neutral chroma over the chroma band; source chroma is not read.
  for (int p = 1; p <= 2; ++p)
    for (int y = call.chroma_rows.first; y < call.chroma_rows.end(); ++y)
      std::memset(call.dst[p].row(y), 128, static_cast<std::size_t>(call.chroma_width));
  const int offset = sketch_planar_offset(s);
  const SrcPlane& src = call.src[0];
  for (int y = call.rows.first; y < call.rows.end(); ++y) {
    const std::uint8_t* above = src.row(y > 0 ? y - 1 : y);
    const std::uint8_t* below = src.row(y < call.height - 1 ? y + 1 : y);
#if defined(BANDFX_AVX2)
    if constexpr (kVector) {
      planar_line_row_avx2(call.dst[0].row(y), above, src.row(y), below, call.width, offset);
      continue;
    }
#endif
    planar_line_row(call.dst[0].row(y), above, src.row(y), below, call.width, offset);
  }
}

// ---- packed: scratch luma rows, then the blend ----

// Byte roles of a packed format: bytes per pixel and where red and blue sit
// (green is always byte 1; byte 3 of the 4-byte formats is copied).
template <int Bytes, bool kBlueFirst>
struct PackedLayout {
  static constexpr int kBytes = Bytes;
  static constexpr int kRed = kBlueFirst ? 2 : 0;
  static constexpr int kBlue = kBlueFirst ? 0 : 2;
};

template <class L>
void luma_row(std::uint8_t* out, const std::uint8_t* src, int width) {
  const LumaTables& t = kLumaTables;
  for (int x = 0; x < width; ++x) {
    const std::uint8_t* px = src + static_cast<std::ptrdiff_t>(x) * L::kBytes;
    out[x] = static_cast<std::uint8_t>(t.red[px[L::kRed]] + t.green[px[1]] + t.blue[px[L::kBlue]]);
  }
}

// l * d for every difference d = p - m in -255..255: the products of the
// blend, computed once per call and looked up per byte.
struct BlendProducts {
  double of[511];
  explicit BlendProducts(double weight) {
    for (int d = -255; d <= 255; ++d) of[d + 255] = weight * d;
  }
  // out = trunc(m + l * (p - m)) held to 0..255 (a NaN from a hostile weight gives 0).
  std::uint8_t operator()(int m, int p) const {
    return static_cast<std::uint8_t>(clamp_trunc<0, 255>(static_cast<double>(m) + of[p - m + 255]));
  }
};

// The same blend of every pair (m, p), looked up: entry m * 256 + p.
struct BlendTable {
  const std::uint8_t* entries;
  std::uint8_t operator()(int m, int p) const { return entries[m * 256 + p]; }
};

template <class L, class Blend>
inline void blend_pixel(std::uint8_t* out, const std::uint8_t* in, int m, const Blend& blend) {
  out[0] = blend(m, in[0]);
  out[1] = blend(m, in[1]);
  out[2] = blend(m, in[2]);
  if constexpr (L::kBytes == 4) out[3] = in[3];
}

// One pixel of a packed line row: column x with left and right columns l and r.
template <class L, class Blend>
inline void packed_pixel(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* a, const std::uint8_t* c,
                         const std::uint8_t* b, int x, int l, int r, int offset, const Blend& blend) {
  constexpr std::ptrdiff_t B = L::kBytes;
  const int m = clamp_to<0, 255>(line_value(a, c, b, x, l, r, offset));
  blend_pixel<L>(out + x * B, in + x * B, m, blend);
}

template <class L, class Blend>
void packed_line_row(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* a, const std::uint8_t* c,
                     const std::uint8_t* b, int width, int offset, const Blend& blend) {
  const int last = width - 1;
  packed_pixel<L>(out, in, a, c, b, 0, 0, last > 0 ? 1 : 0, offset, blend);
  for (int x = 1; x < last; ++x) packed_pixel<L>(out, in, a, c, b, x, x - 1, x + 1, offset, blend);
  if (last > 0) packed_pixel<L>(out, in, a, c, b, last, last - 1, last, offset, blend);
}

#if defined(BANDFX_AVX2)

// Luma of eight 4-byte pixels: (v * w) >> 10 for each weight of the tables,
// as the high half of (v << 6) * w in 16 bits ((v << 6) * w >> 16 is the same
// floor; the tables test checks every entry against it). The upper 16 bits of
// each 32-bit lane are zero, so their products are too.
template <class L>
BANDFX_AVX2 void luma_row_avx2(std::uint8_t* out, const std::uint8_t* src, int width) {
  static_assert(L::kBytes == 4);
  const __m256i byte = _mm256_set1_epi32(0xFF);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x * 4));
    const __m256i red = _mm256_and_si256(_mm256_srli_epi32(px, 8 * L::kRed), byte);
    const __m256i green = _mm256_and_si256(_mm256_srli_epi32(px, 8), byte);
    const __m256i blue = _mm256_and_si256(_mm256_srli_epi32(px, 8 * L::kBlue), byte);
    __m256i luma = _mm256_mulhi_epu16(_mm256_slli_epi32(red, 6), _mm256_set1_epi32(306));
    luma = _mm256_add_epi32(luma, _mm256_mulhi_epu16(_mm256_slli_epi32(green, 6), _mm256_set1_epi32(601)));
    luma = _mm256_add_epi32(luma, _mm256_mulhi_epu16(_mm256_slli_epi32(blue, 6), _mm256_set1_epi32(117)));
    const __m256i words = _mm256_packus_epi32(luma, luma);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(bytes));
  }
  luma_row<L>(out + x, src + x * 4, width - x);
}

// The line values m of sixteen columns from x (all with both neighbours in the
// row), held to 0..255, as bytes.
BANDFX_AVX2 inline __m128i line_bytes16(const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b, int x,
                                        int offset) {
  __m256i v = _mm256_mullo_epi16(widen16(c + x), _mm256_set1_epi16(6));
  v = _mm256_sub_epi16(v, widen16(a + x - 1));
  v = _mm256_sub_epi16(v, widen16(a + x + 1));
  v = _mm256_sub_epi16(v, widen16(b + x - 1));
  v = _mm256_sub_epi16(v, widen16(b + x + 1));
  v = _mm256_add_epi16(v, _mm256_set1_epi16(static_cast<short>(offset)));
  // packus holds each 16-bit value to 0..255.
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08));
}

// clamp_trunc's first holds, lane by lane: v > lo ? v : lo, then v < hi ? v : hi
// (NaN lands on lo), as compares and blends so no operand order is left to
// the compiler.
BANDFX_AVX2 inline __m256d hold(__m256d v, __m256d lo, __m256d hi) {
  v = _mm256_blendv_pd(lo, v, _mm256_cmp_pd(v, lo, _CMP_GT_OQ));
  return _mm256_blendv_pd(hi, v, _mm256_cmp_pd(v, hi, _CMP_LT_OQ));
}

// clamp_trunc's final hold to 0..255 (the packs alone would saturate large
// values through signed 16 bits).
BANDFX_AVX2 inline __m128i byte_range(__m128i i) {
  return _mm_min_epi32(_mm_max_epi32(i, _mm_setzero_si128()), _mm_set1_epi32(255));
}

// Four pixels: out = trunc(m + l * (p - m)) per colour byte, held as
// clamp_trunc holds it; byte 3 copied.
BANDFX_AVX2 inline void blend4(std::uint8_t* out, const std::uint8_t* in, __m128i m4, __m256d weight) {
  const __m128i by_byte = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m128i by_pixel = _mm_setr_epi8(0, 4, 8, -1, 1, 5, 9, -1, 2, 6, 10, -1, 3, 7, 11, -1);
  const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i grouped = _mm_shuffle_epi8(pixels, by_byte);
  const __m256d md = _mm256_cvtepi32_pd(m4);
  const __m128i p0 = _mm_cvtepu8_epi32(grouped);
  const __m128i p1 = _mm_cvtepu8_epi32(_mm_srli_si128(grouped, 4));
  const __m128i p2 = _mm_cvtepu8_epi32(_mm_srli_si128(grouped, 8));
  const __m256d lo = _mm256_set1_pd(-1e9), hi = _mm256_set1_pd(1e9);
  const __m256d v0 = _mm256_add_pd(md, _mm256_mul_pd(weight, _mm256_cvtepi32_pd(_mm_sub_epi32(p0, m4))));
  const __m256d v1 = _mm256_add_pd(md, _mm256_mul_pd(weight, _mm256_cvtepi32_pd(_mm_sub_epi32(p1, m4))));
  const __m256d v2 = _mm256_add_pd(md, _mm256_mul_pd(weight, _mm256_cvtepi32_pd(_mm_sub_epi32(p2, m4))));
  const __m128i i0 = byte_range(_mm256_cvttpd_epi32(hold(v0, lo, hi)));
  const __m128i i1 = byte_range(_mm256_cvttpd_epi32(hold(v1, lo, hi)));
  const __m128i i2 = byte_range(_mm256_cvttpd_epi32(hold(v2, lo, hi)));
  const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(i0, i1), _mm_packus_epi32(i2, i2));
  const __m128i kept = _mm_and_si128(pixels, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_shuffle_epi8(bytes, by_pixel), kept));
}

template <class L>
BANDFX_AVX2 void packed_line_row_avx2(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* a,
                                      const std::uint8_t* c, const std::uint8_t* b, int width, int offset,
                                      const BlendProducts& products, double weight) {
  static_assert(L::kBytes == 4);
  const int last = width - 1;
  if (last - 1 < 16) {
    packed_line_row<L>(out, in, a, c, b, width, offset, products);
    return;
  }
  const __m256d w = _mm256_set1_pd(weight);
  packed_pixel<L>(out, in, a, c, b, 0, 0, 1, offset, products);
  // Columns 1 .. last - 1, sixteen at a time, the last sixteen moved back.
  for (int x = 1;; x += 16) {
    if (x + 16 > last) x = last - 16;
    const __m128i m = line_bytes16(a, c, b, x, offset);
    blend4(out + x * 4, in + x * 4, _mm_cvtepu8_epi32(m), w);
    blend4(out + (x + 4) * 4, in + (x + 4) * 4, _mm_cvtepu8_epi32(_mm_srli_si128(m, 4)), w);
    blend4(out + (x + 8) * 4, in + (x + 8) * 4, _mm_cvtepu8_epi32(_mm_srli_si128(m, 8)), w);
    blend4(out + (x + 12) * 4, in + (x + 12) * 4, _mm_cvtepu8_epi32(_mm_srli_si128(m, 12)), w);
    if (x + 16 >= last) break;
  }
  packed_pixel<L>(out, in, a, c, b, last, last - 1, last, offset, products);
}

// The blend table on AVX2: sixteen p of one m at a time, by the operations
// of blend4 (m + l * (p - m), held, truncated, held to 0..255).
BANDFX_AVX2 inline __m128i blend_four(__m128i m4, __m256d md, __m128i p4, __m256d w) {
  const __m256d v = _mm256_add_pd(md, _mm256_mul_pd(w, _mm256_cvtepi32_pd(_mm_sub_epi32(p4, m4))));
  return byte_range(_mm256_cvttpd_epi32(hold(v, _mm256_set1_pd(-1e9), _mm256_set1_pd(1e9))));
}

BANDFX_AVX2 void build_blend_table_avx2(std::uint8_t* table, double weight) {
  const __m256d w = _mm256_set1_pd(weight);
  for (int m = 0; m < 256; ++m) {
    const __m128i m4 = _mm_set1_epi32(m);
    const __m256d md = _mm256_set1_pd(static_cast<double>(m));
    for (int p = 0; p < 256; p += 16) {
      const __m128i p4 = _mm_add_epi32(_mm_set1_epi32(p), _mm_setr_epi32(0, 1, 2, 3));
      const __m128i i0 = blend_four(m4, md, p4, w);
      const __m128i i1 = blend_four(m4, md, _mm_add_epi32(p4, _mm_set1_epi32(4)), w);
      const __m128i i2 = blend_four(m4, md, _mm_add_epi32(p4, _mm_set1_epi32(8)), w);
      const __m128i i3 = blend_four(m4, md, _mm_add_epi32(p4, _mm_set1_epi32(12)), w);
      const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(i0, i1), _mm_packus_epi32(i2, i3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(table + m * 256 + p), bytes);
    }
  }
}

// An integer form of the blend for weights l in 0..1:
//     out = (K * p + J * m + c) >> 22 (a floor), J = 2^22 - K,
// with K near l * 2^22. Each entry t of the call's table asks
// t * 2^22 <= K * p + J * m + c < (t + 1) * 2^22, a range of offsets c; when
// the ranges of all 65536 entries meet, any c in them gives every entry, so the
// form never changes a byte. All sums stay below 2^31 in magnitude.
constexpr int kLinearShift = 22;

struct LinearBlend {
  int k = 0, j = 0, c = 0;
};

BANDFX_AVX2 inline __m256i linear_values8(__m256i p8, __m256i mj, __m256i k) {
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(p8, k), mj), kLinearShift);
}

// The offsets c for which slope k gives every entry of `table`: false when
// they do not meet, else c set to the middle of them.
BANDFX_AVX2 bool linear_offset(int k, const std::uint8_t* table, int& c) {
  const __m256i kk = _mm256_set1_epi32(k);
  const __m256i step = _mm256_set1_epi32(8);
  const __m256i top = _mm256_set1_epi32((1 << kLinearShift) - 1);
  __m256i lo = _mm256_set1_epi32(INT32_MIN), hi = _mm256_set1_epi32(INT32_MAX);
  const int j = (1 << kLinearShift) - k;
  for (int m = 0; m < 256; ++m) {
    const __m256i jm = _mm256_set1_epi32(j * m);
    __m256i p8 = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int p = 0; p < 256; p += 8, p8 = _mm256_add_epi32(p8, step)) {
      const __m256i t = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + m * 256 + p)));
      // t * 2^22 - (K * p + J * m): the least c; that plus 2^22 - 1: the most.
      const __m256i least =
          _mm256_sub_epi32(_mm256_slli_epi32(t, kLinearShift), _mm256_add_epi32(_mm256_mullo_epi32(p8, kk), jm));
      lo = _mm256_max_epi32(lo, least);
      hi = _mm256_min_epi32(hi, _mm256_add_epi32(least, top));
    }
  }
  alignas(32) std::int32_t los[8], his[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(los), lo);
  _mm256_store_si256(reinterpret_cast<__m256i*>(his), hi);
  const std::int64_t low = *std::max_element(los, los + 8), high = *std::min_element(his, his + 8);
  if (low > high) return false;
  c = static_cast<int>(low + (high - low) / 2);
  return true;
}

BANDFX_AVX2 bool find_linear_blend(double weight, const std::uint8_t* table, LinearBlend& form) {
  if (!(weight >= 0.0 && weight <= 1.0)) return false;
  constexpr int one = 1 << kLinearShift;
  const int below = static_cast<int>(weight * one);
  for (int k : {below, below + 1, below - 1, below + 2}) {
    if (k < 0 || k > one) continue;
    int c = 0;
    if (linear_offset(k, table, c)) {
      form = {k, one - k, c};
      return true;
    }
  }
  return false;
}

// Eight 4-byte pixels by the integer form: bytes 0..2 blended, byte 3 copied.
BANDFX_AVX2 inline void linear8(std::uint8_t* out, const std::uint8_t* in, __m256i m8, __m256i k, __m256i j,
                                __m256i c) {
  const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const __m256i mj = _mm256_add_epi32(_mm256_mullo_epi32(m8, j), c);
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i e0 = linear_values8(_mm256_and_si256(px, byte), mj, k);
  const __m256i e1 = linear_values8(_mm256_and_si256(_mm256_srli_epi32(px, 8), byte), mj, k);
  const __m256i e2 = linear_values8(_mm256_and_si256(_mm256_srli_epi32(px, 16), byte), mj, k);
  __m256i result = _mm256_and_si256(px, _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
  result = _mm256_or_si256(result, e0);
  result = _mm256_or_si256(result, _mm256_slli_epi32(e1, 8));
  result = _mm256_or_si256(result, _mm256_slli_epi32(e2, 16));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), result);
}

template <class L>
BANDFX_AVX2 void packed_linear_row_avx2(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* a,
                                        const std::uint8_t* c, const std::uint8_t* b, int width, int offset,
                                        const BlendTable& table, const LinearBlend& form) {
  static_assert(L::kBytes == 4);
  const int last = width - 1;
  if (last - 1 < 16) {
    packed_line_row<L>(out, in, a, c, b, width, offset, table);
    return;
  }
  const __m256i k = _mm256_set1_epi32(form.k), j = _mm256_set1_epi32(form.j), add = _mm256_set1_epi32(form.c);
  packed_pixel<L>(out, in, a, c, b, 0, 0, 1, offset, table);
  // Columns 1 .. last - 1, sixteen at a time, the last sixteen moved back.
  for (int x = 1;; x += 16) {
    if (x + 16 > last) x = last - 16;
    const __m128i m = line_bytes16(a, c, b, x, offset);
    linear8(out + x * 4, in + x * 4, _mm256_cvtepu8_epi32(m), k, j, add);
    linear8(out + (x + 8) * 4, in + (x + 8) * 4, _mm256_cvtepu8_epi32(_mm_srli_si128(m, 8)), k, j, add);
    if (x + 16 >= last) break;
  }
  packed_pixel<L>(out, in, a, c, b, last, last - 1, last, offset, table);
}

template <class L>
BANDFX_AVX2 void packed_table_row_avx2(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* a,
                                       const std::uint8_t* c, const std::uint8_t* b, int width, int offset,
                                       const BlendTable& table) {
  static_assert(L::kBytes == 4);
  const int last = width - 1;
  if (last - 1 < 16) {
    packed_line_row<L>(out, in, a, c, b, width, offset, table);
    return;
  }
  packed_pixel<L>(out, in, a, c, b, 0, 0, 1, offset, table);
  // Columns 1 .. last - 1, sixteen at a time, the last sixteen moved back.
  for (int x = 1;; x += 16) {
    if (x + 16 > last) x = last - 16;
    alignas(16) std::uint8_t m[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(m), line_bytes16(a, c, b, x, offset));
    for (int k = 0; k < 16; ++k) {
      std::uint32_t px;
      std::memcpy(&px, in + (x + k) * 4, 4);
      const std::uint8_t* row = table.entries + m[k] * 256;
      const std::uint32_t o = (px & 0xFF000000u) | row[px & 0xFF] | (std::uint32_t{row[(px >> 8) & 0xFF]} << 8) |
                              (std::uint32_t{row[(px >> 16) & 0xFF]} << 16);
      std::memcpy(out + (x + k) * 4, &o, 4);
    }
    if (x + 16 >= last) break;
  }
  packed_pixel<L>(out, in, a, c, b, last, last - 1, last, offset, table);
}

#endif

template <class L, bool kVector>
void sketch_packed(const FrameCall& call, double s, AVFrame* dst, const AVFrame* src) {
  [[maybe_unused]] constexpr bool kVector4 = kVector && L::kBytes == 4;
  const int width = call.width;
  // The luma of the band plus the frame row above and below it where they
  // exist, in a ring of three rows: row y sits in slot (y - lo) % 3, and a line
  // row reads the rows above, at and below it.
  const int lo = call.rows.first > 0 ? call.rows.first - 1 : 0;
  const int hi = call.rows.end() < call.height ? call.rows.end() + 1 : call.height;
  const std::size_t rows = hi - lo < 3 ? static_cast<std::size_t>(hi - lo) : 3;
  const std::size_t pitch = static_cast<std::size_t>(width);
  // The fast paths of a large band look the blend up in a table built for the
  // call, held in the same allocation in front of the luma rows.
  const bool tabled = kVector && static_cast<std::size_t>(call.rows.count) * pitch > kSketchTablePixels;
  const std::size_t table_bytes = tabled ? kSketchBlendTableBytes : 0;
  std::uint8_t* scratch = nullptr;
  if (rows <= (SIZE_MAX - table_bytes) / pitch)
    scratch = static_cast<std::uint8_t*>(scratch_allocate(table_bytes + rows * pitch));
  if (scratch == nullptr) {
    // No scratch rows: the band passes through unchanged (nothing for BGR24,
    // which the pass-through copy does not handle).
    pass_through_copy(dst, src, call.rows.first, call.rows.count);
    return;
  }
  std::uint8_t* luma = scratch + table_bytes;
  auto luma_at = [&](int y) { return luma + static_cast<std::size_t>((y - lo) % 3) * pitch; };
  // Luma rows are filled just ahead of the line rows that read them, so each
  // source row is read again while it is still in cache.
  int filled = lo;
  auto fill_luma_to = [&](int end) {
    for (; filled < end; ++filled) {
#if defined(BANDFX_AVX2)
      if constexpr (kVector4) {
        luma_row_avx2<L>(luma_at(filled), call.src[0].row(filled), width);
        continue;
      }
#endif
      luma_row<L>(luma_at(filled), call.src[0].row(filled), width);
    }
  };

  const int offset = sketch_packed_offset(s);
  const double weight = 1.0 - s;
  const BlendProducts products(weight);
  const BlendTable table{scratch};
  if (tabled) build_sketch_blend_table(CpuLevel::kAvx2, weight, scratch);
#if defined(BANDFX_AVX2)
  [[maybe_unused]] LinearBlend form;
  [[maybe_unused]] const bool linear = kVector4 && tabled && find_linear_blend(weight, scratch, form);
#endif
  for (int y = call.rows.first; y < call.rows.end(); ++y) {
    fill_luma_to(y + 2 < hi ? y + 2 : hi);
    const std::uint8_t* above = luma_at(y > 0 ? y - 1 : y);
    const std::uint8_t* below = luma_at(y < call.height - 1 ? y + 1 : y);
    std::uint8_t* out = call.dst[0].row(y);
    const std::uint8_t* in = call.src[0].row(y);
#if defined(BANDFX_AVX2)
    if constexpr (kVector4) {
      if (linear)
        packed_linear_row_avx2<L>(out, in, above, luma_at(y), below, width, offset, table, form);
      else if (tabled)
        packed_table_row_avx2<L>(out, in, above, luma_at(y), below, width, offset, table);
      else
        packed_line_row_avx2<L>(out, in, above, luma_at(y), below, width, offset, products, weight);
      continue;
    }
#endif
    if (tabled)
      packed_line_row<L>(out, in, above, luma_at(y), below, width, offset, table);
    else
      packed_line_row<L>(out, in, above, luma_at(y), below, width, offset, products);
  }
  std::free(scratch);
}

}  // namespace

int sketch_planar_offset(double s) { return saturated_offset(400.0 * s - 200.0); }
int sketch_packed_offset(double s) { return saturated_offset(400.0 * (1.0 - s) - 200.0); }

void build_sketch_blend_table(CpuLevel level, double weight, std::uint8_t* table) {
#if defined(BANDFX_AVX2)
  if (level >= CpuLevel::kAvx2) {
    build_blend_table_avx2(table, weight);
  } else
#endif
  {
    const BlendProducts products(weight);
    for (int m = 0; m < 256; ++m)
      for (int p = 0; p < 256; ++p) table[m * 256 + p] = products(m, p);
  }
}

namespace {

template <bool kVector>
void sketch_formats(const FrameCall& call, double s, AVFrame* dst, const AVFrame* src) {
  switch (src->format) {
    case kYUV420P:
    case kYUVA420P:
      sketch_planar<kVector>(call, s);
      break;
    case kRGB24:
      sketch_packed<PackedLayout<3, false>, kVector>(call, s, dst, src);
      break;
    case kBGR24:
      sketch_packed<PackedLayout<3, true>, kVector>(call, s, dst, src);
      break;
    case kRGBA:
    case kRGB0:
      sketch_packed<PackedLayout<4, false>, kVector>(call, s, dst, src);
      break;
    case kBGRA:
    case kBGR0:
      sketch_packed<PackedLayout<4, true>, kVector>(call, s, dst, src);
      break;
    default:
      break;
  }
}

}  // namespace

void sketch_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
               bool whole_frame) {
  if (!admit_or_pass_through(dst, src, block, first_row, row_count, whole_frame)) return;
  // BGR24 too: family_of, not handled_family (handles_bgr24 below).
  FrameCall call;
  if (!begin_call(dst, src, first_row, row_count, family_of(src->format), call, whole_frame)) return;
  if (call.rows.empty()) return;
  const double s = read_block<AmountBlock>(block).amount;

  if (level >= CpuLevel::kAvx2)
    sketch_formats<true>(call, s, dst, src);
  else
    sketch_formats<false>(call, s, dst, src);
}

namespace {

void* make_sketch_block(double s, int* size) { return emit_block(AmountBlock{s}, size); }

constexpr EffectField kFields[] = {
    BANDFX_FIELD(AmountBlock, amount, kDouble, kPlain, 0.0, 1.0, true,
                 "Brightness offset and blend weight of the line drawing; follows the strength (equal to it) "
                 "unless set to another value"),
};

}  // namespace

const EffectDescriptor kSketchEffect = {
    kSketchName, "Pencil line drawing blended over the picture", Negotiation::kPlanarOnly, band_routine<sketch_at>,
    make_sketch_block, sizeof(AmountBlock), kFields, std::size(kFields),
    /*split_invariant=*/false, /*passes_through=*/false, /*handles_bgr24=*/true,
};

}  // namespace bandfx
