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

#include "effects/warp/sincos_avx2.h"
#include "effects/warp/warp_routine.h"
#include "effects/warp/warp_sampler.h"
#include "frame/simd.h"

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

// The four lanes of an index group, stored for scalar use (chroma only when
// the row writes chroma).
struct Lanes4 {
  alignas(16) int row[4];
  alignas(16) int column[4];
  alignas(16) int chroma_row[4];
  alignas(16) int chroma_column[4];
};

template <bool WithChroma>
BANDFX_AVX2 inline Lanes4 lanes_of(const Index4& ix) {
  Lanes4 l;
  _mm_store_si128(reinterpret_cast<__m128i*>(l.row), ix.row);
  _mm_store_si128(reinterpret_cast<__m128i*>(l.column), ix.column);
  if constexpr (WithChroma) {
    _mm_store_si128(reinterpret_cast<__m128i*>(l.chroma_row), ix.chroma_row);
    _mm_store_si128(reinterpret_cast<__m128i*>(l.chroma_column), ix.chroma_column);
  }
  return l;
}

// Any layout: the four pixels one by one, moved (bit set in `inside`) or not.
template <bool WithChroma, class Layout>
BANDFX_AVX2 inline void put4(const Layout& layout, int i, int inside, const Index4& ix, const StepTable& steps,
                             int k) {
  const Lanes4 lanes = lanes_of<WithChroma>(ix);
  const auto& [row, column, chroma_row, chroma_column] = lanes;
  for (int l = 0; l < 4; ++l) {
    if ((inside >> l) & 1) {
      if constexpr (WithChroma) {
        layout.template put_sample<true>(i + l, row[l], column[l], chroma_row[l], chroma_column[l]);
      } else {
        layout.template put_sample<false>(i + l, row[l], column[l], 0, 0);
      }
    } else {
      layout.template put_unmoved<WithChroma>(i + l, steps, k + l);
    }
  }
}

template <bool WithChroma, class Layout>
BANDFX_AVX2 inline void put4_unmoved(const Layout& layout, int i, const StepTable& steps, int k) {
  for (int l = 0; l < 4; ++l) layout.template put_unmoved<WithChroma>(i + l, steps, k + l);
}

// 4-byte pixels: the four source offsets in one vector (a moved pixel at
// row * stride + column * 4, an unmoved one in the row under its own
// position; both inside the source plane), then four 4-byte copies.
BANDFX_AVX2 inline __m256i times4(__m128i columns) { return _mm256_slli_epi64(_mm256_cvtepi32_epi64(columns), 2); }

BANDFX_AVX2 inline void store4(const PackedLayout<4>& layout, int i, __m256i offsets) {
  alignas(32) std::int64_t off[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(off), offsets);
  std::uint8_t* out = layout.out + static_cast<std::ptrdiff_t>(i) * 4;
  for (int l = 0; l < 4; ++l) std::memcpy(out + 4 * l, layout.src.data + off[l], 4);
}

BANDFX_AVX2 inline __m256i unmoved_offsets(const PackedLayout<4>& layout, const StepTable& steps, int k) {
  const __m128i columns = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps.column + k));
  return _mm256_add_epi64(_mm256_set1_epi64x(layout.unmoved - layout.src.data), times4(columns));
}

template <bool WithChroma>
BANDFX_AVX2 inline void put4(const PackedLayout<4>& layout, int i, int inside, const Index4& ix,
                             const StepTable& steps, int k) {
  // |stride| and rows fit in 32 bits, their product in 64.
  const __m256i row_offsets =
      _mm256_mul_epi32(_mm256_cvtepi32_epi64(ix.row), _mm256_set1_epi64x(layout.src.stride));
  __m256i offsets = _mm256_add_epi64(row_offsets, times4(ix.column));
  if (inside != 0xF) {
    const __m256i lanes = _mm256_setr_epi64x(-(inside & 1), -((inside >> 1) & 1), -((inside >> 2) & 1),
                                             -((inside >> 3) & 1));
    offsets = _mm256_blendv_epi8(unmoved_offsets(layout, steps, k), offsets, lanes);
  }
  store4(layout, i, offsets);
}

template <bool WithChroma>
BANDFX_AVX2 inline void put4_unmoved(const PackedLayout<4>& layout, int i, const StepTable& steps, int k) {
  store4(layout, i, unmoved_offsets(layout, steps, k));
}

// Prefetches the source samples of four moved pixels (one cache line each):
// indices inside their planes, as every index of Index4 is. A warp's sources
// are scattered over the frame; their loads then overlap the mapping of the
// following groups instead of holding up the writes.
template <bool WithChroma, int Bytes>
BANDFX_AVX2 inline void prefetch4(const PackedLayout<Bytes>& layout, const Index4& ix) {
  alignas(16) int row[4], column[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(row), ix.row);
  _mm_store_si128(reinterpret_cast<__m128i*>(column), ix.column);
  for (int l = 0; l < 4; ++l) {
    _mm_prefetch(reinterpret_cast<const char*>(layout.src.row(row[l]) + static_cast<std::ptrdiff_t>(column[l]) * Bytes),
                 _MM_HINT_T0);
  }
}

template <bool WithChroma>
BANDFX_AVX2 inline void prefetch4(const PlanarLayout& layout, const Index4& ix) {
  const Lanes4 lanes = lanes_of<WithChroma>(ix);
  const auto& [row, column, chroma_row, chroma_column] = lanes;
  for (int l = 0; l < 4; ++l) {
    _mm_prefetch(reinterpret_cast<const char*>(layout.src_y.row(row[l]) + column[l]), _MM_HINT_T0);
    if constexpr (WithChroma) {
      if ((l & 1) == 0) {
        _mm_prefetch(reinterpret_cast<const char*>(layout.src_u.row(chroma_row[l]) + chroma_column[l]), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(layout.src_v.row(chroma_row[l]) + chroma_column[l]), _MM_HINT_T0);
      }
    }
  }
}

}  // namespace detail

// The AVX2 row pieces: groups of four columns, the last 0..3 columns of a
// piece by the plain path. A piece goes in slices, each in separate passes
// (distances, mapping and indices, writes): the groups of a pass are
// independent, so the processor overlaps their short chains, and the
// scattered source loads, prefetched once their indices are known, overlap
// the mapping of later groups.
struct Avx2Rows {
  // 64 columns keep a slice's arrays near 2 KiB of stack, and are as fast as 256.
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
      for (int k = 0; k < whole; k += 4) put4_unmoved<WithChroma>(layout, c0 + k, steps, k);
      for (int k = whole; k < n; ++k) layout.template put_unmoved<WithChroma>(c0 + k, steps, k);
      return;
    }
    for (int s0 = 0; s0 < whole; s0 += kSlice) {
      slice<WithChroma>(layout, map, steps, s0, std::min(kSlice, whole - s0), c0, row);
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
    Index4 index[kGroups];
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
        if constexpr (WithChroma) sure &= stable_lanes(m, chroma);
        if ((inside & ~sure) != 0) {
          for (int l = 0; l < 4; ++l) plain_pixel<WithChroma>(layout, map, steps, k + l, c0 + k + l, row);
          state[g] = kPlain;
          continue;
        }
      }
      Index4& ix = index[g];
      ix.row = luma.row(m.y);
      ix.column = luma.column(m.x);
      if constexpr (WithChroma) {
        ix.chroma_row = chroma.row(m.y);
        ix.chroma_column = chroma.column(m.x);
      }
      prefetch4<WithChroma>(layout, ix);
    }
    for (int g = 0; g < groups; ++g) {
      const int k = s0 + 4 * g;
      const int inside = state[g];
      if (inside == 0) {
        put4_unmoved<WithChroma>(layout, c0 + k, steps, k);
      } else if (inside != kPlain) {
        put4<WithChroma>(layout, c0 + k, inside, index[g], steps, k);
      }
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
