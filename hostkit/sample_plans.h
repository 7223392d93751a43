// SPDX-License-Identifier: MIT
// The sample plans of one host session (a CLI run, a plug-in instance, the
// Python module). A warp's positions depend only on the frame's size and the
// block, so when a frame comes with the settings of the frame before it, the
// plan is recorded while that frame renders, and later frames with those
// settings replay it: the same bytes for a gather's cost.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

extern "C" {
#include <libavutil/frame.h>
}

#include "effects/descriptor.h"
#include "effects/sample_plan.h"
#include "runtime/cpu.h"

namespace bandfx {

// Rows first_row .. first_row + row_count - 1 of `dst`, as part of the whole
// frame, copied from `src` by a complete plan: the bytes the recorded effect
// gives them. False, writing nothing, when the frames are not those the plan
// was made for (format, size) or cannot be addressed.
bool replay_plan(const SamplePlan& plan, AVFrame* dst, const AVFrame* src, int first_row, int row_count,
                 CpuLevel level = detected_cpu_level());

// One row of samples of `Bytes` bytes gathered by its places from the plane
// `src` (whose last readable byte is at src.row(src.height - 1) plus the row's
// picture bytes): out[i] = sample at places[i], for i < width.
using GatherRow = void (*)(std::uint8_t* out, const SrcPlane& src, const std::uint32_t* places, int width);
// words10/12/16: rows of single words, each held to the depth as the effects read it.
struct GatherRows {
  GatherRow bytes1, bytes3, bytes4;
  GatherRow words10, words12, words16;
};
GatherRows gather_rows(CpuLevel level);
void gather_init_avx2(GatherRows& rows);

}  // namespace bandfx

namespace bandfx::hostkit {

class SamplePlans {
 public:
  // Keeps at most `capacity` plans, the least recently used given up first.
  explicit SamplePlans(std::size_t capacity = 1) : capacity_(capacity > 0 ? capacity : 1) {}

  // What a frame does: replay a plan, record one, or neither (both null).
  struct Use {
    std::shared_ptr<const SamplePlan> replay;
    std::shared_ptr<SamplePlan> record;
  };
  Use use(const EffectDescriptor& effect, const AVFrame* src, const void* block);

  // A recording `use` handed out has finished: kept when complete.
  void recorded(const EffectDescriptor& effect, const AVFrame* src, const void* block,
                std::shared_ptr<SamplePlan> plan);

  // Frames that replayed a plan so far.
  std::size_t replays() const;

 private:
  struct Key {
    const EffectDescriptor* effect = nullptr;
    int format = -1, width = 0, height = 0;
    std::array<std::uint8_t, kMaxBlockSize> block{};
    friend bool operator==(const Key&, const Key&) = default;
  };
  static std::optional<Key> key_of(const EffectDescriptor& effect, const AVFrame* src, const void* block);

  struct Entry {
    Key key;
    std::shared_ptr<const SamplePlan> plan;
  };

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> plans_;  // most recently used first
  std::optional<Key> last_, recording_, refused_;
  std::size_t replays_ = 0;
};

}  // namespace bandfx::hostkit
