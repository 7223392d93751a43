// SPDX-License-Identifier: MIT
#include "hostkit/bands.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace bandfx::hostkit {

int max_bands(int height, bool planar) {
  if (height <= 0) return 0;
  return planar ? (height + 1) / 2 : height;
}

std::vector<RowBand> split_rows(int height, int count, bool planar) {
  std::vector<RowBand> bands;
  const int units = max_bands(height, planar);
  if (count < 1 || count > units) return bands;
  // Cut the frame in units (rows, or row pairs for planar frames): band i gets
  // units [units * i / count, units * (i + 1) / count).
  const int unit_rows = planar ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    const long long u0 = static_cast<long long>(units) * i / count;
    const long long u1 = static_cast<long long>(units) * (i + 1) / count;
    const int first = static_cast<int>(u0 * unit_rows);
    const int end = i == count - 1 ? height : static_cast<int>(u1 * unit_rows);
    bands.push_back({first, end - first});
  }
  return bands;
}

int default_band_count(int width, int height, bool planar) {
  // About 32 rows of 1920 pixels per band, at most 64 bands: a 1080p frame
  // gets 34, a 4K frame 64. Small bands let the warps, whose work sits in the
  // middle rows, keep eight threads busy (17 bands of 1080p kept Bulge near
  // 3x); more bands cost more in each band's set-up than they balance (the
  // blurs' tap tables: 1080p in 68 bands on eight threads took Zoom Blur
  // 0.50 ms against 0.40 ms in 34). host_split's tapering evens out the end.
  constexpr long long kPixelsPerBand = 32LL * 1920;
  const long long pixels = static_cast<long long>(std::max(width, 1)) * std::max(height, 1);
  const long long want = std::clamp((pixels + kPixelsPerBand - 1) / kPixelsPerBand, 1LL, 64LL);
  return static_cast<int>(std::min<long long>(want, std::max(max_bands(height, planar), 1)));
}

std::vector<RowBand> host_split(int width, int height, bool planar) {
  std::vector<RowBand> bands;
  if (height <= 0) return bands;
  // Band i of n gets one unit (a row, or a row pair for planar frames) and a
  // share of the rest in proportion to n + 3 (n - 1 - i). n is at most 64, so
  // the sums stay far inside 64 bits.
  const long long n = default_band_count(width, height, planar);
  const long long units = max_bands(height, planar);
  const int unit_rows = planar ? 2 : 1;
  const auto weight_before = [n](long long i) { return i * n + 3 * (i * (n - 1) - i * (i - 1) / 2); };
  const long long total = weight_before(n);
  const auto unit_of = [&](long long i) { return i + (units - n) * weight_before(i) / total; };
  for (long long i = 0; i < n; ++i) {
    const int first = static_cast<int>(unit_of(i) * unit_rows);
    const int end = i == n - 1 ? height : static_cast<int>(unit_of(i + 1) * unit_rows);
    bands.push_back({first, end - first});
  }
  return bands;
}

std::vector<RowBand> frame_bands(int width, int height, bool planar, int requested) {
  if (height <= 0) return {};
  if (requested <= 0) return host_split(width, height, planar);
  return split_rows(height, std::min(requested, max_bands(height, planar)), planar);
}

int cpu_count() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}

int thread_count(long long requested, int width, int height, bool planar, int bands) {
  const int cut = bands > 0 ? std::min(bands, std::max(max_bands(height, planar), 1))
                            : default_band_count(width, height, planar);
  const long long wanted = requested > 0 ? requested : cpu_count();
  return static_cast<int>(std::min<long long>(wanted, cut));
}

}  // namespace bandfx::hostkit
