// SPDX-License-Identifier: MIT
// Row bands of a frame: the one place our hosts settle how a frame is cut.
// The cut depends only on the frame's size (never on the thread count), so
// the picture is the same bytes on every machine.
#pragma once

#include <vector>

namespace bandfx::hostkit {

struct RowBand {
  int first_row = 0;
  int row_count = 0;
  friend bool operator==(const RowBand&, const RowBand&) = default;
};

// The most bands a frame of `height` rows can be cut into: one row each, or
// for planar 4:2:0 frames two rows each, since every band of a planar frame
// must start on an even row for the chroma rows of the bands to be disjoint.
int max_bands(int height, bool planar);

// `count` bands (1 <= count <= max_bands) covering rows 0 .. height - 1 in
// order, as equal as they can be; for planar frames every band starts on an
// even row.
std::vector<RowBand> split_rows(int height, int count, bool planar);

// The band count for a frame: enough bands to keep many threads busy when the
// work is uneven across rows, few enough that each band stays large. Depends
// only on the frame's size.
int default_band_count(int width, int height, bool planar);

// The bands our hosts cut a frame into through the whole-frame entry:
// default_band_count bands in order, tapering from the first, about four times
// the height of the last, down to the last (planar bands start on even rows).
// Threads take bands in order as they come free, so the bands still running
// when the others have run out are short ones, whatever the thread count.
std::vector<RowBand> host_split(int width, int height, bool planar);

// The bands render_frame runs a frame in: `requested` equal bands (at most
// max_bands), or host_split for 0.
std::vector<RowBand> frame_bands(int width, int height, bool planar, int requested = 0);

// The CPUs this process may run on (its affinity mask), at least 1.
int cpu_count();

// The threads to run frames of width x height on: `requested`, 0 (or less)
// meaning one per CPU this process may run on, but never more than the bands
// such a frame is cut into (frame_bands for `bands`): a thread beyond them
// would find no band to run.
int thread_count(long long requested, int width, int height, bool planar, int bands = 0);

}  // namespace bandfx::hostkit
