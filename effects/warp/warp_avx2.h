// SPDX-License-Identifier: MIT
// The AVX2 row pieces of the warp sampler, four pixels at a time; included
// only by the warps' `_avx2.cpp` files.
//
// Exact mappings give the plain bytes because every double operation is the
// plain path's, in its order and unfused (AVX2 only, no FMA): _mm256_sqrt_pd
// is correctly rounded like std::sqrt, and max/min return their second operand
// for NaN, so sample_index4 maps NaN to 0 as sample_index does.
//
// An approximate mapping ("Swirl": its sine and cosine are not the C
// library's) gives each position a tolerance bounding its distance from the
// plain position. The index is monotonic in the position, so where position
// - tolerance and position + tolerance have the same index the plain position
// has it too; a group of four with any moved pixel failing that, or outside
// the vector form's range, is done by the plain path.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "effects/warp/sincos_avx2.h"
#include "effects/warp/warp_routine.h"
#include "effects/warp/warp_sampler.h"
#include "runtime/simd.h"

namespace bandfx::warp {

// Four positions from a mapping's vector form, and for an approximate mapping
// their tolerances (in the same normalised units) and the lanes (all bits set)
// where the vector form is valid.
struct Mapped4 {
  __m256d x, y;
  __m256d tolerance_x, tolerance_y;
  __m256d valid;
};

// The positions of an exact mapping (no tolerance needed).
BANDFX_AVX2 inline Mapped4 exact4(__m256d x, __m256d y) {
  const __m256d zero = _mm256_setzero_pd();
  return {x, y, zero, zero, zero};
}

namespace detail {

BANDFX_AVX2 inline __m128i sample_index4(__m256d v, __m256d last) {
  v = _mm256_max_pd(v, _mm256_setzero_pd());  // v > 0.0 ? v : 0.0
  v = _mm256_min_pd(v, last);                 // v < last ? v : last
  return _mm256_cvttpd_epi32(v);
}

// The four-lane form of a plane's scale.
struct Scale4 {
  __m256d width, height, last_column, last_row;
  BANDFX_AVX2 explicit Scale4(const PlaneScale& s)
      : width(_mm256_set1_pd(s.width)), height(_mm256_set1_pd(s.height)),
        last_column(_mm256_set1_pd(s.last_column)), last_row(_mm256_set1_pd(s.last_row)) {}
  BANDFX_AVX2 __m128i column(__m256d sx) const { return sample_index4(_mm256_mul_pd(sx, width), last_column); }
  BANDFX_AVX2 __m128i row(__m256d sy) const { return sample_index4(_mm256_mul_pd(sy, height), last_row); }
};

// The sample indices of four positions: luma (or packed) and chroma.
struct Index4 {
  __m128i row, column, chroma_row, chroma_column;
};

// Lanes (bits 0..3) where the scaled position v and every value within `tol`
// of it have the same index.
BANDFX_AVX2 inline int stable_lanes(__m256d v, __m256d tol, __m256d last) {
  const __m128i lo = sample_index4(_mm256_sub_pd(v, tol), last);
  const __m128i hi = sample_index4(_mm256_add_pd(v, tol), last);
  return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(lo, hi)));
}

BANDFX_AVX2 inline int stable_lanes(const Mapped4& m, const Scale4& s) {
  return stable_lanes(_mm256_mul_pd(m.x, s.width), _mm256_mul_pd(m.tolerance_x, s.width), s.last_column) &
         stable_lanes(_mm256_mul_pd(m.y, s.height), _mm256_mul_pd(m.tolerance_y, s.height), s.last_row);
}

// Byte offsets of four samples in a plane: row * stride + column bytes
// (|stride| and rows fit in 32 bits, their product in 64).
BANDFX_AVX2 inline __m256i offsets4(__m128i row, std::ptrdiff_t stride, __m128i column_bytes) {
  return _mm256_add_epi64(_mm256_mul_epi32(_mm256_cvtepi32_epi64(row), _mm256_set1_epi64x(stride)),
                          _mm256_cvtepi32_epi64(column_bytes));
}

// Byte offsets of four samples in the row at `row_offset`.
BANDFX_AVX2 inline __m256i offsets4(std::ptrdiff_t row_offset, __m128i column_bytes) {
  return _mm256_add_epi64(_mm256_set1_epi64x(row_offset), _mm256_cvtepi32_epi64(column_bytes));
}

// The lanes of `inside` (bit l for lane l) as all-ones 64-bit lanes.
BANDFX_AVX2 inline __m256i lanes64(int inside) {
  return _mm256_setr_epi64x(-(inside & 1), -((inside >> 1) & 1), -((inside >> 2) & 1), -((inside >> 3) & 1));
}

BANDFX_AVX2 inline __m128i load_columns(const int* columns) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns));
}

BANDFX_AVX2 inline void store_offsets(std::int64_t* to, __m256i offsets) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(to), offsets);
}

// A sample of D at byte offset `at` of `base`, as the effects read it.
template <class D>
BANDFX_AVX2 inline typename D::Sample sample_at(const std::uint8_t* base, std::int64_t at) {
  typename D::Sample w;
  std::memcpy(&w, base + at, sizeof w);
  return static_cast<typename D::Sample>(D::read(w));
}

// 32 bytes of samples of D as the effects read them.
template <class D>
BANDFX_AVX2 inline __m256i held_words(__m256i w) {
  if constexpr (D::kDeep && D::kBits < 16) return _mm256_min_epu16(w, _mm256_set1_epi16(static_cast<short>(D::kMax)));
  return w;
}

// n samples of D from `in` to `out` as the effects read them: a block copy,
// or for words below 16 bits a copy held to the depth, sixteen at a time.
template <class D>
BANDFX_AVX2 inline void move_samples(std::uint8_t* out, const std::uint8_t* in, std::size_t n) {
  if constexpr (D::kDeep && D::kBits < 16) {
    std::size_t j = 0;
    for (; j + 16 <= n; j += 16) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * j));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * j), held_words<D>(v));
    }
    for (; j < n; ++j) {
      const auto w = sample_at<D>(in, static_cast<std::int64_t>(2 * j));
      std::memcpy(out + 2 * j, &w, 2);
    }
  } else {
    std::memmove(out, in, n * sizeof(typename D::Sample));
  }
}

template <class W>
inline std::uint8_t* byte_ptr(W* p) {
  return reinterpret_cast<std::uint8_t*>(p);
}
template <class W>
inline const std::uint8_t* byte_ptr(const W* p) {
  return reinterpret_cast<const std::uint8_t*>(p);
}

// The byte offsets of columns: column * (1 << shift).
BANDFX_AVX2 inline __m128i column_bytes(__m128i column, int shift) { return _mm_sll_epi32(column, _mm_cvtsi32_si128(shift)); }

// Where the four pixels of a group with moved pixels (bit l of `inside` for
// lane l) read their samples, as byte offsets from the planes' data pointers:
// a moved pixel at its indices, the others in the row under their own
// position, every offset inside its plane. Found in the mapping pass, read in
// the write pass (prefetching them there was measured slower).
template <class Layout>
struct Sources4;

// 4-sample pixels: four pixel copies (words: one 32-byte store, held to the
// depth).
template <class D>
struct Sources4<PackedLayout<4, D>> {
  using Layout = PackedLayout<4, D>;
  static constexpr int kShift = D::kDeep ? 3 : 2;  // log2 of the pixel's bytes
  alignas(32) std::int64_t at[4];

  template <bool WithChroma>
  BANDFX_AVX2 void find(const Layout& layout, int inside, const Index4& ix, const StepTable& steps, int k) {
    __m256i offsets = offsets4(ix.row, layout.src.stride, column_bytes(ix.column, kShift));
    if (inside != 0xF) {
      const __m256i unmoved =
          offsets4(layout.unmoved - layout.src.data, column_bytes(load_columns(steps.column + k), kShift));
      offsets = _mm256_blendv_epi8(unmoved, offsets, lanes64(inside));
    }
    store_offsets(at, offsets);
  }

  template <bool WithChroma>
  BANDFX_AVX2 void put(const Layout& layout, int i) const {
    std::uint8_t* out = layout.out + (static_cast<std::ptrdiff_t>(i) << kShift);
    if constexpr (D::kDeep) {
      std::int64_t p[4];
      for (int l = 0; l < 4; ++l) std::memcpy(&p[l], layout.src.data + at[l], 8);
      __m256i v = _mm256_setr_epi64x(p[0], p[1], p[2], p[3]);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), held_words<D>(v));
    } else {
      for (int l = 0; l < 4; ++l) std::memmove(out + 4 * l, layout.src.data + at[l], 4);
    }
  }
};

// 3-byte pixels: each read as the 4 bytes that end with it (or, in column 0,
// start with it), which lie inside its row's picture when the row is at
// least two pixels wide (a group needs four); shifted into place, the four
// pixels' 12 bytes are stored at once.
template <>
struct Sources4<PackedLayout<3>> {
  alignas(32) std::int64_t at[4];
  __m128i shift;  // 8 where the pixel is the top three bytes of its four, else 0

  template <bool WithChroma>
  BANDFX_AVX2 void find(const PackedLayout<3>& layout, int inside, const Index4& ix, const StepTable& steps, int k) {
    __m128i column = ix.column;
    __m256i offsets = offsets4(ix.row, layout.src.stride, bytes_of(column));
    if (inside != 0xF) {
      const __m128i unmoved_column = load_columns(steps.column + k);
      const __m256i lanes = lanes64(inside);
      offsets = _mm256_blendv_epi8(offsets4(layout.unmoved - layout.src.data, bytes_of(unmoved_column)), offsets,
                                   lanes);
      // The 64-bit lane masks narrowed to 32 bits.
      const __m128i lanes32 = _mm256_castsi256_si128(
          _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
      column = _mm_blendv_epi8(unmoved_column, column, lanes32);
    }
    store_offsets(at, offsets);
    shift = _mm_and_si128(_mm_cmpgt_epi32(column, _mm_setzero_si128()), _mm_set1_epi32(8));
  }

  template <bool WithChroma>
  BANDFX_AVX2 void put(const PackedLayout<3>& layout, int i) const {
    std::uint32_t w[4];
    for (int l = 0; l < 4; ++l) std::memcpy(&w[l], layout.src.data + at[l], 4);
    __m128i v = _mm_cvtsi32_si128(static_cast<int>(w[0]));
    v = _mm_insert_epi32(v, static_cast<int>(w[1]), 1);
    v = _mm_insert_epi32(v, static_cast<int>(w[2]), 2);
    v = _mm_insert_epi32(v, static_cast<int>(w[3]), 3);
    v = _mm_srlv_epi32(v, shift);
    v = _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    std::uint8_t* out = layout.out + static_cast<std::ptrdiff_t>(i) * 3;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v);
    const std::uint32_t last = static_cast<std::uint32_t>(_mm_extract_epi32(v, 2));
    std::memcpy(out + 8, &last, 4);
  }

  // 3 * column, less one where column > 0.
  BANDFX_AVX2 static __m128i bytes_of(__m128i column) {
    const __m128i three = _mm_add_epi32(_mm_add_epi32(column, column), column);
    return _mm_add_epi32(three, _mm_cmpgt_epi32(column, _mm_setzero_si128()));
  }
};

// 3-word pixels: four pixel moves of six bytes.
template <class D>
  requires D::kDeep
struct Sources4<PackedLayout<3, D>> {
  using Layout = PackedLayout<3, D>;
  alignas(32) std::int64_t at[4];

  // 6 * column.
  BANDFX_AVX2 static __m128i bytes_of(__m128i column) {
    const __m128i two = _mm_add_epi32(column, column);
    return _mm_add_epi32(_mm_add_epi32(two, two), two);
  }

  template <bool WithChroma>
  BANDFX_AVX2 void find(const Layout& layout, int inside, const Index4& ix, const StepTable& steps, int k) {
    __m256i offsets = offsets4(ix.row, layout.src.stride, bytes_of(ix.column));
    if (inside != 0xF) {
      const __m256i unmoved = offsets4(layout.unmoved - layout.src.data, bytes_of(load_columns(steps.column + k)));
      offsets = _mm256_blendv_epi8(unmoved, offsets, lanes64(inside));
    }
    store_offsets(at, offsets);
  }

  template <bool WithChroma>
  BANDFX_AVX2 void put(const Layout& layout, int i) const {
    std::uint8_t* out = layout.out + static_cast<std::ptrdiff_t>(i) * 6;
    for (int l = 0; l < 4; ++l) move_pixel<D, 6>(out + 6 * l, layout.src.data + at[l]);
  }
};

// Planar: four luma samples stored at once; with chroma, U and V of lanes 0
// and 2 where chroma is halved (a group starts on an even column), of all
// four lanes, at the luma samples' indices, where it is full width: then,
// when the planes share their line size, at the luma offsets too.
template <int ShiftX, class D>
struct Sources4<PlanarLayout<ShiftX, D>> {
  using Layout = PlanarLayout<ShiftX, D>;
  using W = typename D::Sample;
  static constexpr int kShift = D::kDeep ? 1 : 0;  // log2 of the sample's bytes
  alignas(32) std::int64_t y[4];
  alignas(32) std::int64_t u[4];
  alignas(32) std::int64_t v[4];

  template <bool WithChroma>
  BANDFX_AVX2 void find(const Layout& layout, int inside, const Index4& ix, const StepTable& steps, int k) {
    const auto unmoved_at = [](const W* row, const auto& plane) {
      return reinterpret_cast<const std::uint8_t*>(row) - plane.data;
    };
    if constexpr (WithChroma && Layout::kFullChroma) {
      if (layout.one_stride) {
        __m256i o = offsets4(ix.row, layout.src_y.stride, column_bytes(ix.column, kShift));
        if (inside != 0xF) {
          o = _mm256_blendv_epi8(offsets4(unmoved_at(layout.unmoved_y, layout.src_y),
                                          column_bytes(load_columns(steps.column + k), kShift)),
                                 o, lanes64(inside));
        }
        store_offsets(y, o);
        return;
      }
    }
    __m256i oy = offsets4(ix.row, layout.src_y.stride, column_bytes(ix.column, kShift));
    __m256i ou = _mm256_setzero_si256(), ov = _mm256_setzero_si256();
    if constexpr (WithChroma) {
      const __m128i row = Layout::kFullChroma ? ix.row : ix.chroma_row;
      const __m128i column = column_bytes(Layout::kFullChroma ? ix.column : ix.chroma_column, kShift);
      ou = offsets4(row, layout.src_u.stride, column);
      ov = offsets4(row, layout.src_v.stride, column);
    }
    if (inside != 0xF) {
      const __m256i lanes = lanes64(inside);
      const __m128i unmoved_column = column_bytes(load_columns(steps.column + k), kShift);
      oy = _mm256_blendv_epi8(offsets4(unmoved_at(layout.unmoved_y, layout.src_y), unmoved_column), oy, lanes);
      if constexpr (WithChroma) {
        const __m128i c =
            Layout::kFullChroma ? unmoved_column : column_bytes(load_columns(steps.chroma_column + k), kShift);
        ou = _mm256_blendv_epi8(offsets4(unmoved_at(layout.unmoved_u, layout.src_u), c), ou, lanes);
        ov = _mm256_blendv_epi8(offsets4(unmoved_at(layout.unmoved_v, layout.src_v), c), ov, lanes);
      }
    }
    store_offsets(y, oy);
    if constexpr (WithChroma) {
      store_offsets(u, ou);
      store_offsets(v, ov);
    }
  }

  template <bool WithChroma>
  BANDFX_AVX2 void put(const Layout& layout, int i) const {
    const std::uint8_t* sy = layout.src_y.data;
    const W luma[4] = {sample_at<D>(sy, y[0]), sample_at<D>(sy, y[1]), sample_at<D>(sy, y[2]),
                       sample_at<D>(sy, y[3])};
    std::memcpy(layout.y_out + i, luma, sizeof luma);
    if constexpr (WithChroma) {
      const std::uint8_t* su = layout.src_u.data;
      const std::uint8_t* sv = layout.src_v.data;
      if constexpr (Layout::kFullChroma) {
        const std::int64_t* ou = layout.one_stride ? y : u;
        const std::int64_t* ov = layout.one_stride ? y : v;
        const W cu[4] = {sample_at<D>(su, ou[0]), sample_at<D>(su, ou[1]), sample_at<D>(su, ou[2]),
                         sample_at<D>(su, ou[3])};
        const W cv[4] = {sample_at<D>(sv, ov[0]), sample_at<D>(sv, ov[1]), sample_at<D>(sv, ov[2]),
                         sample_at<D>(sv, ov[3])};
        std::memcpy(layout.u_out + i, cu, sizeof cu);
        std::memcpy(layout.v_out + i, cv, sizeof cv);
      } else {
        const W cu[2] = {sample_at<D>(su, u[0]), sample_at<D>(su, u[2])};
        const W cv[2] = {sample_at<D>(sv, v[0]), sample_at<D>(sv, v[2])};
        std::memcpy(layout.u_out + (i >> 1), cu, sizeof cu);
        std::memcpy(layout.v_out + (i >> 1), cv, sizeof cv);
      }
    }
  }
};

// Packed 4:2:2: four luma bytes (2 apart) and, from lanes 0 and 2 (a group
// starts on an even column), U and V (4 apart); U and V share their offsets.
template <>
struct Sources4<Packed422Layout> {
  alignas(32) std::int64_t y[4];
  alignas(32) std::int64_t c[4];

  template <bool WithChroma>
  BANDFX_AVX2 void find(const Packed422Layout& layout, int inside, const Index4& ix, const StepTable& steps, int k) {
    const std::ptrdiff_t stride = layout.src_y.stride;
    __m256i oy = offsets4(ix.row, stride, column_bytes(ix.column, 1));
    __m256i oc = _mm256_setzero_si256();
    if constexpr (WithChroma) oc = offsets4(ix.chroma_row, stride, column_bytes(ix.chroma_column, 2));
    if (inside != 0xF) {
      const __m256i lanes = lanes64(inside);
      oy = _mm256_blendv_epi8(
          offsets4(layout.unmoved_y - layout.src_y.data, column_bytes(load_columns(steps.column + k), 1)), oy, lanes);
      if constexpr (WithChroma) {
        oc = _mm256_blendv_epi8(offsets4(layout.unmoved_u - layout.src_u.data,
                                         column_bytes(load_columns(steps.chroma_column + k), 2)),
                                oc, lanes);
      }
    }
    store_offsets(y, oy);
    if constexpr (WithChroma) store_offsets(c, oc);
  }

  template <bool WithChroma>
  BANDFX_AVX2 void put(const Packed422Layout& layout, int i) const {
    const std::uint8_t* sy = layout.src_y.data;
    std::uint8_t* out = layout.y_out + 2 * static_cast<std::ptrdiff_t>(i);
    for (int l = 0; l < 4; ++l) out[2 * l] = sy[y[l]];
    if constexpr (WithChroma) {
      const std::uint8_t* su = layout.src_u.data;
      const std::uint8_t* sv = layout.src_v.data;
      std::uint8_t* u = layout.u_out + 2 * static_cast<std::ptrdiff_t>(i);
      std::uint8_t* v = layout.v_out + 2 * static_cast<std::ptrdiff_t>(i);
      u[0] = su[c[0]];
      u[4] = su[c[2]];
      v[0] = sv[c[0]];
      v[4] = sv[c[2]];
    }
  }
};

// The entries from k on (at most n - k) whose columns rise by one from
// columns[k], every `step`-th entry: how many pixels one copy can take.
BANDFX_AVX2 inline int run_length(const int* columns, int k, int n, int step) {
  const int c = columns[k];
  int j = 1;
  if (step == 1) {
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    while (k + j + 8 <= n) {
      const __m256i want = _mm256_add_epi32(_mm256_set1_epi32(c + j), iota);
      const __m256i have = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + k + j));
      if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(want, have)) != -1) break;
      j += 8;
    }
  }
  while (k + j * step < n && columns[k + j * step] == c + j) ++j;
  return j;
}

// Entries k .. k + count - 1 of the step table, none moved, written to
// columns i ..: each pixel shows its own stepped column of the row under it,
// as put_unmoved does, copied a run of neighbouring columns at a time.
template <bool WithChroma, int Bytes, class D>
BANDFX_AVX2 inline void put_unmoved_span(const PackedLayout<Bytes, D>& layout, const StepTable& steps, int k,
                                         int count, int i) {
  constexpr int kPixel = PackedLayout<Bytes, D>::kPixelBytes;
  const int end = k + count;
  while (k < end) {
    const int run = run_length(steps.column, k, end, 1);
    move_samples<D>(layout.out + static_cast<std::ptrdiff_t>(i) * kPixel,
                    layout.unmoved + static_cast<std::ptrdiff_t>(steps.column[k]) * kPixel,
                    static_cast<std::size_t>(run) * Bytes);
    k += run;
    i += run;
  }
}

// n samples of D of each of Y, U and V, 32 bytes at a time in one loop: runs
// are a few hundred bytes, where three library calls cost more than the copy.
// The last step ends at the run's end, over bytes the step before wrote.
template <class D>
BANDFX_AVX2 inline void copy_three(std::uint8_t* const* out, const std::uint8_t* const* in, std::size_t samples) {
  const std::size_t n = samples * sizeof(typename D::Sample);
  if (n < 32) {
    for (int p = 0; p < 3; ++p) move_samples<D>(out[p], in[p], samples);
    return;
  }
  for (std::size_t j = 0;; j += 32) {
    if (j + 32 > n) j = n - 32;
    const __m256i y = held_words<D>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[0] + j)));
    const __m256i u = held_words<D>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[1] + j)));
    const __m256i v = held_words<D>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[2] + j)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[0] + j), y);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[1] + j), u);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[2] + j), v);
    if (j + 32 == n) return;
  }
}

// Planar rows: luma, and with chroma its own runs where it is halved, or the
// luma runs copied to all three planes at once where it is full width.
template <bool WithChroma, int ShiftX, class D>
BANDFX_AVX2 inline void put_unmoved_span(const PlanarLayout<ShiftX, D>& layout, const StepTable& steps, int k,
                                         int count, int i) {
  constexpr bool kAllPlanes = WithChroma && PlanarLayout<ShiftX, D>::kFullChroma;
  const int end = k + count;
  for (int e = k, o = i; e < end;) {
    const int run = run_length(steps.column, e, end, 1);
    const auto samples = static_cast<std::size_t>(run);
    const int c = steps.column[e];
    if constexpr (kAllPlanes) {
      std::uint8_t* const out[3] = {byte_ptr(layout.y_out + o), byte_ptr(layout.u_out + o), byte_ptr(layout.v_out + o)};
      const std::uint8_t* const in[3] = {byte_ptr(layout.unmoved_y + c), byte_ptr(layout.unmoved_u + c),
                                         byte_ptr(layout.unmoved_v + c)};
      copy_three<D>(out, in, samples);
    } else {
      move_samples<D>(byte_ptr(layout.y_out + o), byte_ptr(layout.unmoved_y + c), samples);
    }
    e += run;
    o += run;
  }
  if constexpr (WithChroma && !kAllPlanes) {
    // Chroma at the even columns i.
    for (int e = k + (i & 1), o = (i + 1) >> 1; e < end;) {
      const int run = run_length(steps.chroma_column, e, end, 2);
      const int c = steps.chroma_column[e];
      move_samples<D>(byte_ptr(layout.u_out + o), byte_ptr(layout.unmoved_u + c), static_cast<std::size_t>(run));
      move_samples<D>(byte_ptr(layout.v_out + o), byte_ptr(layout.unmoved_v + c), static_cast<std::size_t>(run));
      e += 2 * run;
      o += run;
    }
  }
}

// Whether entries k .. k + n - 1 take their chroma column from their luma
// column halved (always in frames of even width), eight at a time.
BANDFX_AVX2 inline bool chroma_halves_luma(const StepTable& steps, int k, int n) {
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(steps.column + k + j));
    const __m256i chroma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(steps.chroma_column + k + j));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_srai_epi32(luma, 1), chroma)) != -1) return false;
  }
  for (; j < n; ++j)
    if (steps.chroma_column[k + j] != steps.column[k + j] >> 1) return false;
  return true;
}

// `pairs` pixel pairs of a packed 4:2:2 row showing the source row's
// neighbouring columns from `column` on, their chroma that of the luma column
// halved: for an even column the source pairs' bytes as they are; for an odd
// one each pair's luma bytes come from 2 bytes further than its chroma bytes,
// a blend of two loads. `luma_place` is the luma's byte in a pair (0 or 1).
BANDFX_AVX2 inline void copy_pairs(std::uint8_t* out, const std::uint8_t* in, int column, int pairs, int luma_place) {
  const std::size_t n = 4 * static_cast<std::size_t>(pairs);
  if ((column & 1) == 0) {
    std::memmove(out, in + 2 * static_cast<std::ptrdiff_t>(column), n);
    return;
  }
  const std::uint8_t* from = in + 2 * static_cast<std::ptrdiff_t>(column - 1);
  const __m256i luma = luma_place == 0 ? _mm256_set1_epi16(0x00FF) : _mm256_set1_epi16(static_cast<short>(0xFF00));
  std::size_t b = 0;
  for (; b + 32 <= n; b += 32) {
    const __m256i chroma_bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + b));
    const __m256i luma_bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + b + 2));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b), _mm256_blendv_epi8(chroma_bytes, luma_bytes, luma));
  }
  for (; b < n; ++b) out[b] = from[b + ((static_cast<int>(b & 1) == luma_place) ? 2 : 0)];
}

// Packed 4:2:2 rows: runs of neighbouring columns whose chroma is their luma
// column halved are copied a pair of pixels at a time; a pixel left over (an
// odd column, a run's last pixel or other chroma) as put_unmoved writes it.
template <bool WithChroma>
BANDFX_AVX2 inline void put_unmoved_span(const Packed422Layout& layout, const StepTable& steps, int k, int count,
                                         int i) {
  const std::uint8_t* first = std::min({layout.src_y.data, layout.src_u.data, layout.src_v.data});
  const int luma_place = static_cast<int>(layout.src_y.data - first);
  const int end = k + count;
  while (k < end) {
    const int pairs = WithChroma && (i & 1) == 0 ? run_length(steps.column, k, end, 1) / 2 : 0;
    if (pairs > 0 && chroma_halves_luma(steps, k, 2 * pairs)) {
      copy_pairs(layout.y_out - luma_place + 2 * static_cast<std::ptrdiff_t>(i), layout.unmoved_y - luma_place,
                 steps.column[k], pairs, luma_place);
    } else {
      for (int j = 0; j < std::max(1, 2 * pairs); ++j) layout.put_unmoved<WithChroma>(i + j, steps, k + j);
    }
    k += std::max(1, 2 * pairs);
    i += std::max(1, 2 * pairs);
  }
}

}  // namespace detail

// The AVX2 row pieces: groups of four columns, the last 0..3 columns of a
// piece by the plain path. A piece goes in slices, each in separate passes
// (distances, mapping and source offsets, writes): the groups of a pass are
// independent, so the processor overlaps their short chains. Unmoved pixels
// are copied a run of neighbouring columns at a time.
struct Avx2Rows {
  // 64 columns keep a slice's arrays near 3 KiB of stack, and are as fast as 256.
  static constexpr int kSlice = 64;

  template <bool WithChroma, class Layout, class Mapping>
  BANDFX_AVX2 static void run(const Layout& layout_in, const Mapping& map_in, const detail::StepTable& steps, int n,
                              int c0, const detail::RowState& row) {
    using namespace detail;
    const Layout layout = layout_in;  // local copies: the byte stores cannot alias them
    const Mapping map = map_in;
    const int whole = n - n % 4;
    // A row whose dy * dy alone reaches the limit has no pixel inside the
    // radius: dx * dx + dy * dy is never below dy * dy (NaN is never below).
    if (!(row.dy2 < row.limit)) {
      put_unmoved_span<WithChroma>(layout, steps, 0, whole, c0);
    } else {
      for (int s0 = 0; s0 < whole; s0 += kSlice) {
        slice<WithChroma>(layout, map, steps, s0, std::min(kSlice, whole - s0), c0, row);
      }
    }
    for (int k = whole; k < n; ++k) plain_pixel<WithChroma>(layout, map, steps, k, c0 + k, row);
  }

  // Columns s0 .. s0 + n - 1 of the step table (n a multiple of 4).
  template <bool WithChroma, class Layout, class Mapping>
  [[gnu::always_inline]] BANDFX_AVX2 static void slice(const Layout& layout, const Mapping& map,
                                                       const detail::StepTable& steps, int s0, int n, int c0,
                                                       const detail::RowState& row) {
    using namespace detail;
    const __m256d center_x = _mm256_set1_pd(map.center_x);
    const __m256d dy = _mm256_set1_pd(row.dy);
    const __m256d dy2 = _mm256_set1_pd(row.dy2);
    const __m256d limit = _mm256_set1_pd(row.limit);
    const Scale4 luma(row.luma);
    const Scale4 chroma(row.chroma);
    constexpr int kGroups = kSlice / 4;
    constexpr int kPlain = -1;  // a group the plain path has written
    alignas(32) double distance[kSlice];
    int state[kGroups];  // lanes inside the radius, or kPlain
    Sources4<Layout> sources[kGroups];
    const int groups = n / 4;
    for (int g = 0; g < groups; ++g) {
      const __m256d dx = _mm256_sub_pd(_mm256_loadu_pd(steps.x + s0 + 4 * g), center_x);
      const __m256d q = _mm256_add_pd(_mm256_mul_pd(dx, dx), dy2);
      const int inside = _mm256_movemask_pd(_mm256_cmp_pd(q, limit, _CMP_LT_OQ));  // r < radius
      state[g] = inside;
      if (inside != 0) _mm256_store_pd(distance + 4 * g, _mm256_sqrt_pd(q));
    }
    // A turning mapping: its angles, then their sines and cosines, each in a
    // pass of its own (the sines over the distances, the cosines beside them).
    alignas(32) double cosine[Mapping::kTurns ? kSlice : 1];
    int turn_valid[Mapping::kTurns ? kGroups : 1];
    if constexpr (Mapping::kTurns) {
      for (int g = 0; g < groups; ++g) {
        if (state[g] != 0) _mm256_store_pd(distance + 4 * g, map.angle4(_mm256_load_pd(distance + 4 * g)));
      }
      for (int g = 0; g < groups; ++g) {
        if (state[g] == 0) continue;
        const SinCos4 sc = sincos4(_mm256_load_pd(distance + 4 * g));
        _mm256_store_pd(distance + 4 * g, sc.sin);
        _mm256_store_pd(cosine + 4 * g, sc.cos);
        turn_valid[g] = _mm256_movemask_pd(sc.valid);
      }
    }
    for (int g = 0; g < groups; ++g) {
      const int inside = state[g];
      if (inside == 0) continue;
      const int k = s0 + 4 * g;
      const __m256d dx = _mm256_sub_pd(_mm256_loadu_pd(steps.x + k), center_x);
      Mapped4 m;
      if constexpr (Mapping::kTurns) {
        m = map.turn4(dx, dy, _mm256_load_pd(distance + 4 * g), _mm256_load_pd(cosine + 4 * g));
      } else {
        m = map.map4(dx, dy, _mm256_load_pd(distance + 4 * g));
      }
      if constexpr (Mapping::kApproximate) {
        const int valid = Mapping::kTurns ? turn_valid[g] : _mm256_movemask_pd(m.valid);
        int sure = valid & stable_lanes(m, luma);
        if constexpr (WithChroma && Layout::kOwnChromaScale) sure &= stable_lanes(m, chroma);
        if ((inside & ~sure) != 0) {
          for (int l = 0; l < 4; ++l) plain_pixel<WithChroma>(layout, map, steps, k + l, c0 + k + l, row);
          state[g] = kPlain;
          continue;
        }
      }
      Index4 ix;
      ix.row = luma.row(m.y);
      ix.column = luma.column(m.x);
      if constexpr (WithChroma && Layout::kOwnChromaScale) {
        ix.chroma_row = chroma.row(m.y);
        ix.chroma_column = chroma.column(m.x);
      }
      sources[g].template find<WithChroma>(layout, inside, ix, steps, k);
    }
    for (int g = 0; g < groups;) {
      const int k = s0 + 4 * g;
      if (state[g] == 0) {  // with the unmoved groups after it
        int e = g + 1;
        while (e < groups && state[e] == 0) ++e;
        put_unmoved_span<WithChroma>(layout, steps, k, 4 * (e - g), c0 + k);
        g = e;
        continue;
      }
      if (state[g] != kPlain) sources[g].template put<WithChroma>(layout, c0 + k);
      ++g;
    }
  }
};

// An effect's AVX2 init: the sampler on these row pieces, with `Vector`, the
// mapping's four-lane form (deriving from Mapping), built from the call's mapping.
template <class Vector, class Mapping>
void install_avx2(WarpPaths<Mapping>& paths) {
  paths.sample = [](AVFrame* dst, const AVFrame* src, int first_row, int row_count, bool whole_frame,
                    const Mapping& map) {
    warp_sample<Avx2Rows>(dst, src, first_row, row_count, whole_frame, Vector{map});
  };
}

}  // namespace bandfx::warp
