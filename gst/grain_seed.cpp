// SPDX-License-Identifier: MIT
#include "gst/grain_seed.h"

#include "runtime/splitmix.h"

namespace bandfx::gst {

StreamPosition stream_position(GstClockTime pts, gint fps_n, gint fps_d, std::uint64_t count) {
  if (!GST_CLOCK_TIME_IS_VALID(pts)) return {StreamPosition::kCount, count};
  if (fps_n <= 0 || fps_d <= 0) return {StreamPosition::kNanoseconds, pts};
  // fps_d * GST_SECOND stays below 2^61 for any gint fps_d.
  const guint64 frames = gst_util_uint64_scale_round(pts, static_cast<guint64>(fps_n),
                                                     static_cast<guint64>(fps_d) * GST_SECOND);
  return {StreamPosition::kFrame, frames};
}

std::uint64_t buffer_seed(std::uint64_t seed, const StreamPosition& where) {
  // The kind in the top two bits keeps the three counts apart: none reaches
  // 2^62 (146 years in nanoseconds).
  const std::uint64_t place = where.value ^ (static_cast<std::uint64_t>(where.kind) << 62);
  return splitmix64(seed ^ splitmix64(place));
}

}  // namespace bandfx::gst
