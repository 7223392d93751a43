// SPDX-License-Identifier: MIT
// The plain row functions of the line kernel, and the table of one CPU level.
#include "effects/blur/line_kernel.h"

namespace bandfx::blur {

namespace {

void shifted_plain(int x, int count, const double* dx, int size, int bytes, std::int32_t* table) {
  for (int t = 0; t < kTaps; ++t, table += detail::kChunk)
    for (int i = 0; i < count; ++i) table[i] = clamp_tap(static_cast<double>(x + i) + dx[t], size) * bytes;
}

void spread_plain(int x, int count, const double* term, int size, int bytes, std::int32_t* table) {
  // Each tap's row starts kChunk entries after the last even when count is smaller, because the
  // strips index by t * kChunk. At t = 4 a finite term drops out, leaving the column itself.
  for (int t = 0; t < kTaps; ++t, table += detail::kChunk)
    for (int i = 0; i < count; ++i)
      table[i] = clamp_tap(static_cast<double>(x + i) + static_cast<double>(t - 4) * term[i], size) * bytes;
}

// The plain strips read the table as it is: no pieces.
void plan_plain(const std::int32_t* cols, int count, int, int, detail::ChunkPlan& plan) {
  plan.count = count;
  // Borrowed, not copied: the table must stay unchanged until the chunk's last strip has run.
  plan.cols = cols;
  plan.piece_count = 0;
  plan.window_count = 0;
}

// The two next-row pointers are ignored, so their being null in the band's last row does not
// matter here.
template <class Layout>
void strip_plain(std::uint8_t* dst, const std::uint8_t* const src[kTaps], const std::uint8_t* self,
                 const detail::ChunkPlan& plan, const std::uint8_t*, const std::uint8_t*) {
  detail::filter_run<Layout>(dst, src, self, plan.cols, plan.count);
}

template <class D>
WordStrips plain_word_strips() {
  // Positional, in WordStrips' field order; all five share one type, so a swap would still
  // compile.
  return WordStrips{detail::strip_words<WordLayout<D, Packed3Layout>>, detail::strip_words<WordLayout<D, Packed4Layout>>,
                    detail::strip_words<WordLayout<D, LumaLayout>>, detail::strip_words<WordLayout<D, ChromaLayout>>,
                    detail::strip_words<WordLayout<D, ChromaPairsLayout>>};
}

}  // namespace

LineRows line_rows(CpuLevel level) {
  LineRows rows{shifted_plain,
                spread_plain,
                plan_plain,
                strip_plain<Packed3Layout>,
                strip_plain<Packed4Layout>,
                strip_plain<LumaLayout>,
                strip_plain<ChromaLayout>,
                strip_plain<ChromaPairsLayout>,
                plan_plain,
                plain_word_strips<Words10>(),
                plain_word_strips<Words12>(),
                plain_word_strips<Words16>()};
  // The second step starts from this result, so byte entries replaced here carry through to the
  // returned table.
  rows = dispatch_table(level, rows, BANDFX_AVX2_INIT(line_init_avx2));
  return dispatch_table(level, rows, BANDFX_AVX2_INIT(line_words_init_avx2));
}

}  // namespace bandfx::blur
