// SPDX-License-Identifier: MIT
// The seed of one buffer's grain. With the element's `seed` set, "Ground
// Glass" draws each buffer's grain from a seed of its own, made from the
// element's seed and the buffer's place in the stream: the grain moves from
// frame to frame as unseeded grain does, and every run of the same stream
// gives the same bytes on any thread count. The element, its tests and the
// reference tool of the gst-launch-1.0 check all derive it here.
#pragma once

#include <cstdint>

#include <gst/gst.h>

namespace bandfx::gst {

// A buffer's place in its stream, from the best of what it carries.
struct StreamPosition {
  enum Kind : std::uint64_t {
    kFrame = 0,        // the PTS as a frame number at the negotiated rate
    kNanoseconds = 1,  // the PTS, when the rate is unknown or variable (0/1)
    kCount = 2,        // the buffers since start, when the PTS is missing
  };
  Kind kind = kCount;
  std::uint64_t value = 0;

  bool operator==(const StreamPosition&) const = default;
};

// The position of a buffer with `pts` in a stream of fps_n/fps_d frames a
// second, `count` buffers after the element started. The PTS is rounded to
// the nearest frame, so timestamps rounded to nanoseconds (30000/1001) or
// jittering by less than half a frame keep their frame's number.
StreamPosition stream_position(GstClockTime pts, gint fps_n, gint fps_d, std::uint64_t count);

// The seed the buffer at `where` draws its grain with, for a nonzero `seed`.
// Adjacent frames and adjacent seeds give unrelated seeds: the position is
// mixed on its own before it meets the seed, so (seed, frame) pairs do not
// alias as a plain seed ^ frame would ((2, 3) and (3, 2)).
std::uint64_t buffer_seed(std::uint64_t seed, const StreamPosition& where);

}  // namespace bandfx::gst
