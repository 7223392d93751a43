// SPDX-License-Identifier: MIT
#include "tests/support/layout_kit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "interface/image.h"

namespace bandfx::test {

// Wraps TestFrames as C API images, renders or converts them, and works out the frame a band
// should leave behind. The bands from random_split suit render_bands, while with_band_of builds
// the matching expectation from the rows whole_frame_rows gives. Frames own their planes and
// images merely describe them, so a frame has to outlive the calls made with its image. A failed
// library call is recorded with EXPECT and does not stop the helper.
bandfx_image image_of(const TestFrame& f) { return bandfx::image_of(*f.get()); }

// Both ends of a halved plane round up, so neighbouring bands meet without a gap or a shared
// chroma row. With 7 rows, band 0+3 gives chroma rows 0 and 1, and band 3+4 gives 2 and 3. The
// sums are 64-bit, so a band near the int limit does not overflow before it is cut to the frame.
RowRange whole_frame_rows(const TestFrame& f, int p, long long first_row, long long row_count) {
  if (row_count <= 0) return {};
  const long long lo = std::max<long long>(first_row, 0);
  const long long hi = std::min<long long>(first_row + row_count, f.height());
  if (hi <= lo) return {};
  if (f.plane_rows(p) == f.height()) return {static_cast<int>(lo), static_cast<int>(hi)};
  // Chroma row c goes with frame row 2c.
  return {static_cast<int>((lo + 1) / 2), static_cast<int>((hi + 1) / 2)};
}

TestFrame with_band_of(const TestFrame& before, const TestFrame& whole, int first_row, int row_count) {
  TestFrame out = before;
  for (int p = 0; p < out.planes(); ++p) {
    const RowRange rows = whole_frame_rows(out, p, first_row, row_count);
    // Row by row, because a bottom-up frame has negative line sizes; their absolute value is the
    // byte count.
    for (int y = rows.first; y < rows.end; ++y)
      std::memcpy(out.row(p, y), whole.row(p, y), static_cast<std::size_t>(std::abs(out.linesize(p))));
  }
  return out;
}

TestFrame samples_of(const TestFrame& f) {
  TestFrame work(bandfx_layout_work(f.format()), f.width(), f.height());
  const bandfx_image d = image_of(work), s = image_of(f);
  EXPECT_EQ(BANDFX_OK, bandfx_convert_rows(&d, &s, 0, f.height())) << describe_frame(f);
  return work;
}

std::vector<int> layouts_taken(const EffectDescriptor& effect) {
  std::vector<int> out;
  for (int i = 0; i < kLayoutCount; ++i)
    if (bandfx_effect_takes(effect.name, all_layouts()[i].code) == 1) out.push_back(all_layouts()[i].code);
  return out;
}

std::vector<hostkit::RowBand> random_split(std::mt19937& rng, int height, bool even_cuts) {
  std::vector<int> cuts{0, height};
  const int tries = std::uniform_int_distribution<int>(0, 7)(rng);
  // A height of 1 leaves no inner row to cut at, and the distribution's range 1..0 would be
  // invalid.
  for (int i = 0; i < tries && height > 1; ++i) {
    int cut = std::uniform_int_distribution<int>(1, height - 1)(rng);
    if (even_cuts) cut &= ~1;
    // Rounding down to even turns a cut at 1 into 0, which is already in the list. For height 7,
    // draws of 5 and 1 leave the cuts 0, 4, 7 and so the bands 0+4 and 4+3.
    if (cut > 0) cuts.push_back(cut);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<hostkit::RowBand> bands;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) bands.push_back({cuts[i], cuts[i + 1] - cuts[i]});
  std::shuffle(bands.begin(), bands.end(), rng);
  return bands;
}

void render_bands(const char* effect, const void* block, TestFrame& dst, const TestFrame& src,
                  const std::vector<hostkit::RowBand>& bands, bool threads) {
  const bandfx_image d = image_of(dst), s = image_of(src);
  std::vector<int> results(bands.size(), BANDFX_OK);
  std::vector<std::thread> running;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    // The index is captured by value because the loop moves on while threads run. Each band writes
    // its own element of results, which is sized beforehand and read after the joins.
    auto band = [&, i] {
      results[i] = bandfx_render_band(effect, block, &d, &s, bands[i].first_row, bands[i].row_count, &kSeeded);
    };
    if (threads) running.emplace_back(band);
    else band();
  }
  for (std::thread& t : running) t.join();
  for (std::size_t i = 0; i < bands.size(); ++i)
    EXPECT_EQ(BANDFX_OK, results[i]) << effect << " " << describe_frame(src) << " band " << bands[i].first_row << "+"
                                     << bands[i].row_count;
}

TestFrame random_frame(int layout, int width, int height, int extra, bool bottom_up, std::uint32_t seed) {
  TestFrame f(layout, width, height, {extra, extra + 1, extra + 2, extra + 3}, bottom_up);
  f.fill_random(seed);
  return f;
}

std::string describe_frame(const TestFrame& f) {
  return std::to_string(f.width()) + "x" + std::to_string(f.height()) + " " + format_name(f.format()) +
         (f.linesize(0) < 0 ? " bottom-up" : "");
}

}  // namespace bandfx::test
