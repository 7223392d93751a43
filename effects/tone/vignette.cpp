// "Vignette": every sample of the band is scaled by a brightness factor of its
// position, 1 inside the inner ellipse around the centre, 0 outside the outer
// one and a linear ramp between them. Distances are in fractions of the frame's
// width and height, so the ellipses have the frame's aspect ratio.
//
// Positions are running sums, and their rounding is part of the result: x
// starts at -center_x in column 0 and adds 1/W per column, y starts at
// first_row * (1/H) - center_y and adds 1/H per row (a band of the whole frame
// continues the sum from row 0). The stepped x of a column
// is the same in every row, so its square is tabulated once per call, a chunk
// of columns at a time; the rows of the band are then walked for each chunk.
//
// Most factors are 1 or 0 and are settled on the squared distance against
// bounds found once per call (vignette.h); the square root and the ramp are
// taken only between them. Either way the bytes are those of the plain rule.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BANDFX_AVX2 __attribute__((target("avx2")))
#endif

#include "effects/tone/vignette.h"

#include "effects/routines.h"
#include "frame/frame_access.h"
#include "frame/pass_through.h"

namespace bandfx {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();
}  // namespace

double square_inside(double r) {
  if (!(r > 0.0)) return -kInf;  // NaN or r <= 0: no distance lies below it
  double t = r * r;
  if (t > kMax) t = kMax;
  // r * r lies within an ulp or two of the bound; step down until its root is
  // below r, then up while the next one's still is.
  for (int k = 0; k < 8 && !(std::sqrt(t) < r); ++k) t = std::nextafter(t, 0.0);
  if (!(std::sqrt(t) < r)) return -kInf;
  for (int k = 0; k < 8 && t < kMax && std::sqrt(std::nextafter(t, kInf)) < r; ++k) t = std::nextafter(t, kInf);
  return t;
}

double square_beyond(double r) {
  if (!(r < kInf)) return kNaN;  // NaN or +inf: no distance lies beyond it
  if (r < 0.0) return 0.0;
  double t = r * r;
  if (t > kMax) return kInf;  // no finite root exceeds r
  for (int k = 0; k < 8 && !(std::sqrt(t) > r); ++k) t = std::nextafter(t, kInf);
  if (!(std::sqrt(t) > r)) return kInf;
  for (int k = 0; k < 8 && t > 0.0 && std::sqrt(std::nextafter(t, 0.0)) > r; ++k) t = std::nextafter(t, 0.0);
  return t;
}

namespace {

// The factor of a distance, tested in this order: inside the inner radius 1,
// beyond the outer 0, else the ramp. A distance equal to the inner radius gives
// 1, one equal to the outer radius 0.
struct Ramp {
  double inner, outer, span;  // span = outer - inner, once per call
  // Shortcuts on the squared distance s = x * x + y * y, decided without its
  // root: s <= inside_sq has d < inner, and s >= beyond_sq has d > outer (only
  // used when inner <= outer, so such a d is not below the inner radius).
  double inside_sq, beyond_sq;

  static Ramp of(double inner, double outer) {
    return Ramp{inner, outer, outer - inner, square_inside(inner), inner <= outer ? square_beyond(outer) : kNaN};
  }

  double at(double d) const {
    if (d < inner) return 1.0;
    if (d > outer) return 0.0;
    const double f = 1.0 - (d - inner) / span;
    // With finite radii and span > 0 the ramp already lies in [0, 1], because
    // inner <= d <= outer bounds the rounded d - inner by the rounded span. It
    // does not for 0 / 0 (both radii equal and d on them: only d = 0 at the
    // strength 10000, which then goes black like the rest of the frame) or for
    // NaN or infinite fields: NaN becomes 0 and the rest is held to [0, 1], so
    // every product below converts to a sample in 0..255.
    return f >= 0.0 ? (f <= 1.0 ? f : 1.0) : 0.0;
  }

  // The factor of the squared distance s (never negative: a sum of squares, or NaN).
  double of_square(double s) const {
    if (s <= inside_sq) return 1.0;
    if (s >= beyond_sq) return 0.0;
    return at(std::sqrt(s));
  }
};

// trunc(f * v) for f in [0, 1]: at most v, never negative. A factor of exactly
// 1 or 0 gives v or 0 without the multiplication.
inline std::uint8_t scaled(double f, std::uint8_t v) {
  if (f == 1.0) return v;
  if (f == 0.0) return 0;
  return static_cast<std::uint8_t>(static_cast<int>(f * v));
}

// trunc(f * (c - 128) + 128) for f in [0, 1]: between c and 128, so in 0..255.
inline std::uint8_t pulled(double f, std::uint8_t c) {
  if (f == 1.0) return c;
  if (f == 0.0) return 128;
  return static_cast<std::uint8_t>(static_cast<int>(f * (c - 128.0) + 128.0));
}

// The layouts the row walk is written over.
template <int kPixelBytes>
struct PackedLayout {
  static constexpr bool kPlanar = false;
  static constexpr int kBytes = kPixelBytes;
};
struct PlanarLayout {
  static constexpr bool kPlanar = true;
};

// Scalar row segments: n pixels of one row whose squared x are xsq[0..n).
// They are the reference for any faster path, which finishes its rows with them.

// Packed: bytes 0-2 scaled, byte 3 of a 4-byte pixel copied.
template <int kBytes>
void packed_segment(std::uint8_t* dst, const std::uint8_t* src, const double* xsq, int n, double yy, const Ramp& ramp) {
  for (int i = 0; i < n; ++i, dst += kBytes, src += kBytes) {
    const double f = ramp.of_square(xsq[i] + yy);
    dst[0] = scaled(f, src[0]);
    dst[1] = scaled(f, src[1]);
    dst[2] = scaled(f, src[2]);
    if constexpr (kBytes == 4) dst[3] = src[3];
  }
}

// Luma only: the odd rows of a planar band.
void luma_segment(std::uint8_t* dst, const std::uint8_t* src, const double* xsq, int n, double yy, const Ramp& ramp) {
  for (int i = 0; i < n; ++i) dst[i] = scaled(ramp.of_square(xsq[i] + yy), src[i]);
}

// Luma plus the chroma row of an even band row: each even column's factor also
// pulls U and V of chroma column i / 2 toward 128. The segment starts on an even
// column, so the chroma pointers address chroma column (first column) / 2.
struct ChromaRow {
  std::uint8_t* dst_u;
  std::uint8_t* dst_v;
  const std::uint8_t* src_u;
  const std::uint8_t* src_v;
};

void luma_chroma_segment(std::uint8_t* dst, const std::uint8_t* src, const ChromaRow& c, const double* xsq, int n,
                         double yy, const Ramp& ramp) {
  int i = 0;
  for (int k = 0; i < n; i += 2, ++k) {
    const double f = ramp.of_square(xsq[i] + yy);
    dst[i] = scaled(f, src[i]);
    c.dst_u[k] = pulled(f, c.src_u[k]);
    c.dst_v[k] = pulled(f, c.src_v[k]);
    if (i + 1 < n) dst[i + 1] = scaled(ramp.of_square(xsq[i + 1] + yy), src[i + 1]);
  }
}

#if defined(BANDFX_AVX2)

// The AVX2 segments: four factors per vector of doubles, each the plain
// of_square's value (the same comparisons, root and ramp, with blends in place
// of its branches and the root skipped when every lane is settled without it),
// then trunc(f * v) and trunc(f * (c - 128) + 128) as scaled and pulled compute
// them (their shortcuts for f = 1 and f = 0 give the same bytes). Each segment
// finishes its last pixels with the plain one.

BANDFX_AVX2 inline __m256d factor4(__m256d s, const Ramp& r) {
  const __m256d one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
  const __m256d inside = _mm256_cmp_pd(s, _mm256_set1_pd(r.inside_sq), _CMP_LE_OQ);
  const __m256d beyond = _mm256_cmp_pd(s, _mm256_set1_pd(r.beyond_sq), _CMP_GE_OQ);
  __m256d f = zero;
  if (_mm256_movemask_pd(_mm256_or_pd(inside, beyond)) != 0xF) {
    const __m256d d = _mm256_sqrt_pd(s);
    const __m256d ramp = _mm256_sub_pd(
        one, _mm256_div_pd(_mm256_sub_pd(d, _mm256_set1_pd(r.inner)), _mm256_set1_pd(r.span)));
    f = _mm256_blendv_pd(one, ramp, _mm256_cmp_pd(ramp, one, _CMP_LE_OQ));
    f = _mm256_blendv_pd(zero, f, _mm256_cmp_pd(ramp, zero, _CMP_GE_OQ));
    f = _mm256_blendv_pd(f, zero, _mm256_cmp_pd(d, _mm256_set1_pd(r.outer), _CMP_GT_OQ));
    f = _mm256_blendv_pd(f, one, _mm256_cmp_pd(d, _mm256_set1_pd(r.inner), _CMP_LT_OQ));
  }
  f = _mm256_blendv_pd(f, zero, beyond);
  return _mm256_blendv_pd(f, one, inside);
}

BANDFX_AVX2 inline __m256d bytes4(const std::uint8_t* p) {
  std::int32_t word;
  std::memcpy(&word, p, sizeof word);
  return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(word)));
}

BANDFX_AVX2 inline void store4(std::uint8_t* p, __m128i ints) {
  const __m128i words = _mm_packus_epi32(ints, ints);
  const std::int32_t word = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
  std::memcpy(p, &word, sizeof word);
}

// trunc(f * v) of four samples.
BANDFX_AVX2 inline __m128i scaled4(__m256d f, const std::uint8_t* src) {
  return _mm256_cvttpd_epi32(_mm256_mul_pd(f, bytes4(src)));
}

// trunc(f * (c - 128) + 128) of four samples.
BANDFX_AVX2 inline __m128i pulled4(__m256d f, const std::uint8_t* src) {
  const __m256d centre = _mm256_set1_pd(128.0);
  return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(f, _mm256_sub_pd(bytes4(src), centre)), centre));
}

// 4-byte pixels, four at a time: the bytes regrouped by position so that each
// lane of a vector holds one pixel's byte, whose factor is that lane's.
BANDFX_AVX2 void packed4_segment_avx2(std::uint8_t* dst, const std::uint8_t* src, const double* xsq, int n,
                                      double yy, const Ramp& ramp) {
  const __m256d y2 = _mm256_set1_pd(yy);
  const __m128i by_byte = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m128i by_pixel = _mm_setr_epi8(0, 4, 8, -1, 1, 5, 9, -1, 2, 6, 10, -1, 3, 7, 11, -1);
  const __m128i byte3 = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d f = factor4(_mm256_add_pd(_mm256_loadu_pd(xsq + i), y2), ramp);
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
    const __m128i grouped = _mm_shuffle_epi8(in, by_byte);
    const __m128i b0 = _mm_cvtepu8_epi32(grouped);
    const __m128i b1 = _mm_cvtepu8_epi32(_mm_srli_si128(grouped, 4));
    const __m128i b2 = _mm_cvtepu8_epi32(_mm_srli_si128(grouped, 8));
    const __m128i s0 = _mm256_cvttpd_epi32(_mm256_mul_pd(f, _mm256_cvtepi32_pd(b0)));
    const __m128i s1 = _mm256_cvttpd_epi32(_mm256_mul_pd(f, _mm256_cvtepi32_pd(b1)));
    const __m128i s2 = _mm256_cvttpd_epi32(_mm256_mul_pd(f, _mm256_cvtepi32_pd(b2)));
    const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(s0, s1), _mm_packus_epi32(s2, s2));
    const __m128i out = _mm_or_si128(_mm_shuffle_epi8(bytes, by_pixel), _mm_and_si128(in, byte3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), out);
  }
  packed_segment<4>(dst + i * 4, src + i * 4, xsq + i, n - i, yy, ramp);
}

BANDFX_AVX2 void luma_segment_avx2(std::uint8_t* dst, const std::uint8_t* src, const double* xsq, int n, double yy,
                                   const Ramp& ramp) {
  const __m256d y2 = _mm256_set1_pd(yy);
  int i = 0;
  for (; i + 4 <= n; i += 4)
    store4(dst + i, scaled4(factor4(_mm256_add_pd(_mm256_loadu_pd(xsq + i), y2), ramp), src + i));
  luma_segment(dst + i, src + i, xsq + i, n - i, yy, ramp);
}

// Eight luma columns (from an even one) and their four chroma columns at a time.
BANDFX_AVX2 void luma_chroma_segment_avx2(std::uint8_t* dst, const std::uint8_t* src, const ChromaRow& c,
                                          const double* xsq, int n, double yy, const Ramp& ramp) {
  const __m256d y2 = _mm256_set1_pd(yy);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256d low = factor4(_mm256_add_pd(_mm256_loadu_pd(xsq + i), y2), ramp);
    const __m256d high = factor4(_mm256_add_pd(_mm256_loadu_pd(xsq + i + 4), y2), ramp);
    store4(dst + i, scaled4(low, src + i));
    store4(dst + i + 4, scaled4(high, src + i + 4));
    // The factors of columns i, i + 2, i + 4, i + 6.
    const __m256d even = _mm256_permute4x64_pd(_mm256_unpacklo_pd(low, high), 0xD8);
    const int k = i / 2;
    store4(c.dst_u + k, pulled4(even, c.src_u + k));
    store4(c.dst_v + k, pulled4(even, c.src_v + k));
  }
  const int k = i / 2;
  const ChromaRow rest{c.dst_u + k, c.dst_v + k, c.src_u + k, c.src_v + k};
  luma_chroma_segment(dst + i, src + i, rest, xsq + i, n - i, yy, ramp);
}

#endif

struct Geometry {
  double center_x, center_y;
  double inv_w, inv_h;  // 1/W and 1/H of the source frame
  Ramp ramp;
};

// Columns per tabulated chunk: even, so chroma columns line up with chunk
// starts, and small enough for the stack (4 KiB).
constexpr int kChunk = 512;

template <class Layout, bool kVector>
void walk(const FrameCall& call, const Geometry& g) {
  const Band rows = call.rows;
  if (rows.empty()) return;
  // The rule's first row (FrameCall::rule: the band, or row 0 of the whole
  // frame) has y = first * (1/H) - center_y and every later row adds 1/H; a
  // planar rule with an odd row count computes its last row's y directly. A
  // band of the whole frame reaches its first row by the same additions.
  const Band rule = call.rule;
  const int direct_row = Layout::kPlanar && (rule.count & 1) != 0 ? rule.end() - 1 : -1;
  const double direct_y = (static_cast<double>(rule.first + rule.count) - 1.0) / call.height - g.center_y;
  double band_y = rule.first * g.inv_h - g.center_y;
  for (int r = rule.first + 1; r <= rows.first; ++r) band_y += g.inv_h;

  double xsq[kChunk];
  double x = -g.center_x;  // the running x, carried from chunk to chunk
  for (int c0 = 0; c0 < call.width; c0 += kChunk) {
    const int n = call.width - c0 < kChunk ? call.width - c0 : kChunk;
    for (int i = 0; i < n; ++i) {
      if (c0 + i > 0) x += g.inv_w;
      xsq[i] = x * x;
    }
    double y = band_y;
    for (int r = rows.first; r < rows.end(); ++r) {
      if (r > rows.first) y += g.inv_h;
      const double row_y = r == direct_row ? direct_y : y;
      const double yy = row_y * row_y;
      if constexpr (Layout::kPlanar) {
        std::uint8_t* dst = call.dst[0].row(r) + c0;
        const std::uint8_t* src = call.src[0].row(r) + c0;
        // The rule's even rows write chroma; a band inside the frame always
        // has that chroma row, the test only keeps a cut band honest.
        const int cy = call.chroma_row_of(r);
        if (call.writes_chroma(r) && cy < call.chroma_rows.end()) {
          const int cx = c0 / 2;
          const ChromaRow c{call.dst[1].row(cy) + cx, call.dst[2].row(cy) + cx, call.src[1].row(cy) + cx,
                            call.src[2].row(cy) + cx};
#if defined(BANDFX_AVX2)
          if constexpr (kVector) {
            luma_chroma_segment_avx2(dst, src, c, xsq, n, yy, g.ramp);
            continue;
          }
#endif
          luma_chroma_segment(dst, src, c, xsq, n, yy, g.ramp);
        } else {
#if defined(BANDFX_AVX2)
          if constexpr (kVector) {
            luma_segment_avx2(dst, src, xsq, n, yy, g.ramp);
            continue;
          }
#endif
          luma_segment(dst, src, xsq, n, yy, g.ramp);
        }
      } else {
        constexpr int kBytes = Layout::kBytes;
        std::uint8_t* dst = call.dst[0].row(r) + c0 * kBytes;
        const std::uint8_t* src = call.src[0].row(r) + c0 * kBytes;
#if defined(BANDFX_AVX2)
        if constexpr (kVector && kBytes == 4) {
          packed4_segment_avx2(dst, src, xsq, n, yy, g.ramp);
          continue;
        }
#endif
        packed_segment<kBytes>(dst, src, xsq, n, yy, g.ramp);
      }
    }
  }
}

// The walks of every family with the plain segments or the vector ones.
template <bool kVector>
void vignette_call(const FrameCall& call, const Geometry& g) {
  switch (call.family) {
    case Family::kPacked3:
      walk<PackedLayout<3>, kVector>(call, g);
      break;
    case Family::kPacked4:
      walk<PackedLayout<4>, kVector>(call, g);
      break;
    case Family::kPlanar420A:
      copy_alpha_band(call);
      walk<PlanarLayout, kVector>(call, g);
      break;
    case Family::kPlanar420:
      walk<PlanarLayout, kVector>(call, g);
      break;
    case Family::kUnsupported:
      break;
  }
}

}  // namespace

void vignette_at(CpuLevel level, AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
                 bool whole_frame) {
  if (!admit_or_pass_through(dst, src, block, first_row, row_count, whole_frame)) return;
  FrameCall call;
  if (!begin_call(dst, src, first_row, row_count, handled_family(src->format), call, whole_frame)) return;
  const auto b = read_block<VignetteBlock>(block);
  const Geometry g{b.center_x, b.center_y, 1.0 / call.width, 1.0 / call.height,
                   Ramp::of(b.inner_radius, b.outer_radius)};
  if (level >= CpuLevel::kAvx2)
    vignette_call<true>(call, g);
  else
    vignette_call<false>(call, g);
}

namespace {

// The product before the difference, each rounded: strength 2500 gives an
// inner radius of 0.6000000000000001.
void* make_vignette_block(double s, int* size) {
  return emit_block(VignetteBlock{0.5, 0.5, 0.8 - s * 0.8, 2.0 - s * 2.0}, size);
}

constexpr EffectField kFields[] = {
    BANDFX_CENTER_FIELDS(VignetteBlock, "vignette"),
    BANDFX_FIELD(VignetteBlock, inner_radius, kDouble, kFraction, 0.0, 1.0, true,
                 "Distance from the centre, in fractions of the frame's width and height, where darkening "
                 "begins; follows the strength (0.8 - strength x 0.8) unless set to another value"),
    BANDFX_FIELD(VignetteBlock, outer_radius, kDouble, kFraction, 0.0, 2.0, true,
                 "Distance from the centre, in fractions of the frame's width and height, where the picture "
                 "is black; follows the strength (2 - strength x 2) unless set to another value"),
};

}  // namespace

const EffectDescriptor kVignetteEffect = {
    kVignetteName, "Darkens the picture towards its borders", Negotiation::kThreeFormats, band_routine<vignette_at>,
    make_vignette_block, sizeof(VignetteBlock), kFields, std::size(kFields),
    /*split_invariant=*/false, /*passes_through=*/false,
};

}  // namespace bandfx
