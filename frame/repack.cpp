// SPDX-License-Identifier: MIT
#include "frame/repack.h"

#include <cstdint>
#include <cstring>

#include "frame/repack_rows.h"
#include "runtime/simd.h"

namespace bandfx {

namespace repack {

QuadRows quad_rows(CpuLevel level) {
  QuadRows rows{{split_quads<0, 1, 2, 3>, split_quads<1, 0, 3, 2>}, {join_quads<0, 1, 2, 3>, join_quads<1, 0, 3, 2>}};
  return dispatch_table(level, rows, BANDFX_AVX2_INIT(quad_init_avx2));
}

}  // namespace repack

namespace {

using repack::Byte;

const Byte* src_row(const AVFrame* f, int p, int y) {
  return f->data[p] + static_cast<std::ptrdiff_t>(y) * f->linesize[p];
}
Byte* dst_row(AVFrame* f, int p, int y) { return f->data[p] + static_cast<std::ptrdiff_t>(y) * f->linesize[p]; }

// The chroma rows that go with `rows` in a layout with chroma subsampled by
// shift_y rows, as a band of the whole frame writes them.
Band chroma_rows_of(Band rows, int height, int shift_y) {
  return chroma_band(rows, subsampled(height, shift_y), true, shift_y);
}

// Copies the picture bytes of plane p over `rows` (same layout both sides).
void copy_plane(AVFrame* dst, const AVFrame* src, int p, Band rows, long long row_bytes) {
  for (int y = rows.first; y < rows.end(); ++y)
    std::memmove(dst_row(dst, p, y), src_row(src, p, y), static_cast<std::size_t>(row_bytes));
}

// The rows of each plane of a layout that `rows` of the frame own.
Band plane_rows(const AVFrame* f, int p, Band rows) {
  const Layout& l = layout_of(f->format);
  const PlaneExtent e = plane_extent(f->format, p, f->width, f->height);
  return e.rows != f->height ? chroma_rows_of(rows, f->height, l.shift_y) : rows;
}

using Word = std::uint16_t;

Word* dst_words(AVFrame* f, int p, int y) { return reinterpret_cast<Word*>(dst_row(f, p, y)); }
const Word* src_words(const AVFrame* f, int p, int y) { return reinterpret_cast<const Word*>(src_row(f, p, y)); }

// A copy of a deep layout keeps its words valid: held to the depth, or, with
// the value in the top bits (P010), the bits below it cleared.
void hold_layout(AVFrame* dst, Band rows) {
  const Layout& l = layout_of(dst->format);
  if (!l.deep() || (l.depth >= 16 && l.value_shift == 0)) return;
  const Word low = static_cast<Word>(~((1u << l.value_shift) - 1));
  for (int p = 0; p < l.planes; ++p) {
    const PlaneExtent e = plane_extent(dst->format, p, dst->width, dst->height);
    const Band b = plane_rows(dst, p, rows);
    const int n = static_cast<int>(e.row_bytes() / 2);
    for (int y = b.first; y < b.end(); ++y) {
      Word* w = dst_words(dst, p, y);
      if (l.value_shift != 0) {
        for (int x = 0; x < n; ++x) w[x] = static_cast<Word>(w[x] & low);
      } else {
        for (int x = 0; x < n; ++x) w[x] = w[x] < l.max_value() ? w[x] : static_cast<Word>(l.max_value());
      }
    }
  }
}

void copy_layout(AVFrame* dst, const AVFrame* src, Band rows) {
  const Layout& l = layout_of(src->format);
  const bool pairs = l.repack == Repack::kYUYV || l.repack == Repack::kUYVY;
  if (pairs && (src->width & 1) != 0) {
    // An odd width's last pair has no second pixel, whose byte stays as it is.
    const int skipped = l.repack == Repack::kUYVY ? 3 : 2;
    const int last = 4 * (chroma_size(src->width) - 1);
    for (int y = rows.first; y < rows.end(); ++y) {
      Byte* d = dst_row(dst, 0, y);
      const Byte* s = src_row(src, 0, y);
      std::memmove(d, s, static_cast<std::size_t>(last));
      for (int k = 0; k < 4; ++k)
        if (k != skipped) d[last + k] = s[last + k];
    }
    return;
  }
  for (int p = 0; p < l.planes; ++p) {
    const PlaneExtent e = plane_extent(src->format, p, src->width, src->height);
    copy_plane(dst, src, p, plane_rows(src, p, rows), e.row_bytes());
  }
  hold_layout(dst, rows);
}

// The row loops below are written for the vectoriser (this file is built at
// -O3): no branch inside, every pointer its own.

// NV12 / NV21 <-> YUV420P: plane 0 as it is, chroma pairs split or joined.
void split_pairs(const Byte* __restrict pairs, Byte* __restrict a, Byte* __restrict b, int n) {
  for (int x = 0; x < n; ++x) {
    a[x] = pairs[2 * x];
    b[x] = pairs[2 * x + 1];
  }
}

void join_pairs(Byte* __restrict pairs, const Byte* __restrict a, const Byte* __restrict b, int n) {
  for (int x = 0; x < n; ++x) {
    pairs[2 * x] = a[x];
    pairs[2 * x + 1] = b[x];
  }
}

// P010 / P016 <-> YUV420P10 / YUV420P16: words moved down from the top of
// the word on the way in, up on the way out (the bits below stay zero).
void split_word_pairs(const Word* __restrict pairs, Word* __restrict a, Word* __restrict b, int n, int shift) {
  for (int x = 0; x < n; ++x) {
    a[x] = static_cast<Word>(pairs[2 * x] >> shift);
    b[x] = static_cast<Word>(pairs[2 * x + 1] >> shift);
  }
}

void join_word_pairs(Word* __restrict pairs, const Word* __restrict a, const Word* __restrict b, int n, int shift) {
  for (int x = 0; x < n; ++x) {
    pairs[2 * x] = static_cast<Word>(a[x] << shift);
    pairs[2 * x + 1] = static_cast<Word>(b[x] << shift);
  }
}

void shift_words(Word* __restrict out, const Word* __restrict in, int n, int down, int up) {
  for (int x = 0; x < n; ++x) out[x] = static_cast<Word>((in[x] >> down) << up);
}

void semi_planar_words(AVFrame* dst, const AVFrame* src, Band rows, bool to_work, int shift) {
  const int down = to_work ? shift : 0, up = to_work ? 0 : shift;
  if (shift != 0 || dst->data[0] != src->data[0] || dst->linesize[0] != src->linesize[0]) {
    for (int y = rows.first; y < rows.end(); ++y)
      shift_words(dst_words(dst, 0, y), src_words(src, 0, y), src->width, down, up);
  }
  const int cw = chroma_size(src->width);
  const Band c = chroma_rows_of(rows, src->height, 1);
  for (int y = c.first; y < c.end(); ++y) {
    if (to_work) {
      split_word_pairs(src_words(src, 1, y), dst_words(dst, 1, y), dst_words(dst, 2, y), cw, shift);
    } else {
      join_word_pairs(dst_words(dst, 1, y), src_words(src, 1, y), src_words(src, 2, y), cw, shift);
    }
  }
}

// G, B, R planes <-> packed R G B words.
void planar_rgb(AVFrame* dst, const AVFrame* src, Band rows, bool to_work) {
  const int w = src->width;
  for (int y = rows.first; y < rows.end(); ++y) {
    if (to_work) {
      const Word* __restrict g = src_words(src, 0, y);
      const Word* __restrict b = src_words(src, 1, y);
      const Word* __restrict r = src_words(src, 2, y);
      Word* __restrict p = dst_words(dst, 0, y);
      for (int x = 0; x < w; ++x) {
        p[3 * x] = r[x];
        p[3 * x + 1] = g[x];
        p[3 * x + 2] = b[x];
      }
    } else {
      const Word* __restrict p = src_words(src, 0, y);
      Word* __restrict g = dst_words(dst, 0, y);
      Word* __restrict b = dst_words(dst, 1, y);
      Word* __restrict r = dst_words(dst, 2, y);
      for (int x = 0; x < w; ++x) {
        r[x] = p[3 * x];
        g[x] = p[3 * x + 1];
        b[x] = p[3 * x + 2];
      }
    }
  }
}

void semi_planar(AVFrame* dst, const AVFrame* src, Band rows, bool to_work, bool vu) {
  // A work view shares the Y plane with its frame: nothing to move then.
  if (dst->data[0] != src->data[0] || dst->linesize[0] != src->linesize[0]) copy_plane(dst, src, 0, rows, src->width);
  const int cw = chroma_size(src->width);
  const Band c = chroma_rows_of(rows, src->height, 1);
  const int u = vu ? 2 : 1, v = vu ? 1 : 2;  // the work plane of a pair's first and second byte
  for (int y = c.first; y < c.end(); ++y) {
    if (to_work) {
      split_pairs(src_row(src, 1, y), dst_row(dst, u, y), dst_row(dst, v, y), cw);
    } else {
      join_pairs(dst_row(dst, 1, y), src_row(src, u, y), src_row(src, v, y), cw);
    }
  }
}

// An odd width's last pair has no second pixel: its byte is neither read nor
// written.
template <int Y0, int U, int Y1, int V>
void packed_422_rows(AVFrame* dst, const AVFrame* src, Band rows, bool to_work) {
  const repack::QuadRows fast = repack::quad_rows(detected_cpu_level());  // once a call, no kept state
  const repack::SplitRow split_quads = fast.split[Y0];
  const repack::JoinRow join_quads = fast.join[Y0];
  const int w = src->width, whole = w / 2;
  for (int r = rows.first; r < rows.end(); ++r) {
    if (to_work) {
      const Byte* p = src_row(src, 0, r);
      Byte* yy = dst_row(dst, 0, r);
      Byte* uu = dst_row(dst, 1, r);
      Byte* vv = dst_row(dst, 2, r);
      split_quads(p, yy, uu, vv, whole);
      if (w & 1) {
        yy[w - 1] = p[4 * whole + Y0];
        uu[whole] = p[4 * whole + U];
        vv[whole] = p[4 * whole + V];
      }
    } else {
      Byte* p = dst_row(dst, 0, r);
      const Byte* yy = src_row(src, 0, r);
      const Byte* uu = src_row(src, 1, r);
      const Byte* vv = src_row(src, 2, r);
      join_quads(p, yy, uu, vv, whole);
      if (w & 1) {
        p[4 * whole + Y0] = yy[w - 1];
        p[4 * whole + U] = uu[whole];
        p[4 * whole + V] = vv[whole];
      }
    }
  }
}

void packed_422(AVFrame* dst, const AVFrame* src, Band rows, bool to_work, bool uyvy) {
  if (uyvy) {
    packed_422_rows<1, 0, 3, 2>(dst, src, rows, to_work);
  } else {
    packed_422_rows<0, 1, 2, 3>(dst, src, rows, to_work);
  }
}

// A R G B <-> R G B A (and the other alpha-first orders): a rotation by a byte.
void rotate_in(Byte* __restrict d, const Byte* __restrict s, int n) {
  for (int x = 0; x < n; ++x) {
    d[4 * x] = s[4 * x + 1];
    d[4 * x + 1] = s[4 * x + 2];
    d[4 * x + 2] = s[4 * x + 3];
    d[4 * x + 3] = s[4 * x];
  }
}

void rotate_out(Byte* __restrict d, const Byte* __restrict s, int n) {
  for (int x = 0; x < n; ++x) {
    d[4 * x] = s[4 * x + 3];
    d[4 * x + 1] = s[4 * x];
    d[4 * x + 2] = s[4 * x + 1];
    d[4 * x + 3] = s[4 * x + 2];
  }
}

void alpha_first(AVFrame* dst, const AVFrame* src, Band rows, bool to_work) {
  for (int r = rows.first; r < rows.end(); ++r) {
    if (to_work) {
      rotate_in(dst_row(dst, 0, r), src_row(src, 0, r), src->width);
    } else {
      rotate_out(dst_row(dst, 0, r), src_row(src, 0, r), src->width);
    }
  }
}

bool holds_picture(const AVFrame* f, int code, int width, int height) {
  const bool words = layout_of(code).deep();
  for (int p = 0; p < plane_count(code); ++p) {
    const PlaneExtent e = plane_extent(code, p, width, height);
    const long long stride = f->linesize[p] < 0 ? -static_cast<long long>(f->linesize[p]) : f->linesize[p];
    if (f->data[p] == nullptr || stride < e.row_bytes()) return false;
    // Words are moved in place: planes start and step on a word.
    if (words && ((reinterpret_cast<std::uintptr_t>(f->data[p]) | static_cast<std::uintptr_t>(stride)) & 1) != 0)
      return false;
  }
  return true;
}

}  // namespace

bool converts(int from, int to) {
  const Layout& a = layout_of(from);
  const Layout& b = layout_of(to);
  if (!a.known() || !b.known()) return false;
  if (from == to) return true;
  return (!a.direct() && a.work == to) || (!b.direct() && b.work == from);
}

bool repack_rows(AVFrame* dst, const AVFrame* src, int first_row, int row_count) {
  if (!converts(src->format, dst->format) || src->width < 1 || src->height < 1) return false;
  if (!holds_picture(src, src->format, src->width, src->height) ||
      !holds_picture(dst, dst->format, src->width, src->height))
    return false;
  const Band rows = clip_band(first_row, row_count, writable_rows(dst, src));
  if (rows.empty()) return true;
  if (src->format == dst->format) {
    copy_layout(dst, src, rows);
    return true;
  }
  const bool to_work = !layout_of(src->format).direct();
  const Layout& packed = layout_of(to_work ? src->format : dst->format);
  switch (packed.repack) {
    case Repack::kSemiPlanarUV:
    case Repack::kSemiPlanarVU:
      if (packed.deep()) {
        semi_planar_words(dst, src, rows, to_work, packed.value_shift);
      } else {
        semi_planar(dst, src, rows, to_work, packed.repack == Repack::kSemiPlanarVU);
      }
      break;
    case Repack::kPlanarRGB:
      planar_rgb(dst, src, rows, to_work);
      break;
    case Repack::kYUYV:
    case Repack::kUYVY:
      packed_422(dst, src, rows, to_work, packed.repack == Repack::kUYVY);
      break;
    case Repack::kAlphaFirst:
      alpha_first(dst, src, rows, to_work);
      break;
    case Repack::kNone:
      return false;
  }
  return true;
}

}  // namespace bandfx
