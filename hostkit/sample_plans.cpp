// SPDX-License-Identifier: MIT
#include "hostkit/sample_plans.h"

#include <cstring>
#include <new>

#include "frame/pass_through.h"
#include "frame/sample_depth.h"
#include "runtime/simd.h"

namespace bandfx {

namespace {

// Pixels of `Bytes` bytes moved as the effects read them (words held to the depth of D).
template <int Bytes, class D = Bytes8>
void gather_row_plain(std::uint8_t* out, const SrcPlane& src, const std::uint32_t* places, int width) {
  for (int i = 0; i < width; ++i) {
    // One 32-bit place packs both row and column. The column counts pixels, so it is scaled by the
    // pixel size: column 5 of a 3-byte pixel starts at byte 15.
    const std::uint32_t p = places[i];
    const std::ptrdiff_t column = SamplePlan::column_of(p);
    move_pixel<D, Bytes>(out + static_cast<std::ptrdiff_t>(i) * Bytes, src.row(SamplePlan::row_of(p)) + column * Bytes);
  }
}

// The rows of a resolved call gathered by the plan, with the gathers of the
// call's samples (pixels of one, three or four samples).
void replay_rows(const SamplePlan& plan, const FrameCall& call, const GatherRows& gather) {
  for (int r = call.rows.first; r < call.rows.end(); ++r) {
    const std::uint32_t* places = plan.places(r);
    switch (call.family) {
      case Family::kPacked3:
        gather.bytes3(call.dst[0].row(r), call.src[0], places, call.width);
        break;
      case Family::kPacked4:
        gather.bytes4(call.dst[0].row(r), call.src[0], places, call.width);
        break;
      case Family::kPlanar:
        gather.bytes1(call.dst[0].row(r), call.src[0], places, call.width);
        // Chroma rows are fewer than luma rows, so only some luma rows bring one along. Both
        // chroma planes use the same places, which the plan keeps apart from the luma ones.
        if (call.writes_chroma(r)) {
          const int cr = call.chroma_row_of(r);
          const std::uint32_t* chroma = plan.chroma_places(cr);
          gather.bytes1(call.dst[1].row(cr), call.src[1], chroma, call.chroma_width);
          gather.bytes1(call.dst[2].row(cr), call.src[2], chroma, call.chroma_width);
        }
        break;
      case Family::kUnsupported:
        break;
    }
  }
}

}  // namespace

GatherRows gather_rows(CpuLevel level) {
  // The order follows the fields of GatherRows: 1, 3 and 4 bytes, then 10, 12 and 16-bit words.
  // Each entry starts with a portable routine, so one that the AVX2 initializer leaves alone still
  // works.
  GatherRows rows{gather_row_plain<1>,           gather_row_plain<3>,           gather_row_plain<4>,
                  gather_row_plain<2, Words10>, gather_row_plain<2, Words12>, gather_row_plain<2, Words16>};
  return dispatch_table(level, rows, BANDFX_AVX2_INIT(gather_init_avx2));
}

bool replay_plan(const SamplePlan& plan, AVFrame* dst, const AVFrame* src, int first_row, int row_count,
                 CpuLevel level) {
  if (dst == nullptr || src == nullptr || src->format != plan.format()) return false;
  FrameCall call;
  if (!begin_call(dst, src, first_row, row_count, copy_family(src->format), call, true, true)) return false;
  if (!plan.matches(call, src->format) || call.family == Family::kUnsupported) return false;
  // replay_rows writes planes 0 to 2 at most, so alpha kept in a further plane has to be handled
  // outside it.
  copy_alpha_band(call);
  if (call.sample_bytes == 1) {
    replay_rows(plan, call, gather_rows(level));
    return true;
  }
  return with_depth(call.sample_bytes, call.depth, [&](auto d) {
    using D = decltype(d);
    constexpr int kWord = static_cast<int>(sizeof(typename D::Sample));
    // The pixels of one, three and four samples are words here.
    GatherRows words = gather_rows(level);
    // Refills the byte slots so that replay_rows can serve words unchanged. With 2-byte samples,
    // bytes3 then moves 6 bytes per pixel and bytes4 moves 8; only single words have entries of
    // their own in the table.
    words.bytes1 = D::kBits == 10 ? words.words10 : D::kBits == 12 ? words.words12 : words.words16;
    words.bytes3 = gather_row_plain<3 * kWord, D>;
    words.bytes4 = gather_row_plain<4 * kWord, D>;
    replay_rows(plan, call, words);
  });
}

}  // namespace bandfx

namespace bandfx::hostkit {

std::optional<SamplePlans::Key> SamplePlans::key_of(const EffectDescriptor& effect, const AVFrame* src,
                                                   const void* block) {
  if (effect.record_plan == nullptr || src == nullptr || block == nullptr) return std::nullopt;
  if (effect.block_size <= 0 || effect.block_size > kMaxBlockSize) return std::nullopt;
  if (!SamplePlan::fits(src->format, src->width, src->height)) return std::nullopt;
  Key key;
  // The descriptor is compared by address, so an equal descriptor elsewhere counts as another
  // effect.
  key.effect = &effect;
  key.format = src->format;
  key.width = src->width;
  key.height = src->height;
  // Bytes past block_size stay zero from the initializer, so comparing the whole array compares
  // just the settings.
  std::memcpy(key.block.data(), block, static_cast<std::size_t>(effect.block_size));
  return key;
}

SamplePlans::Use SamplePlans::use(const EffectDescriptor& effect, const AVFrame* src, const void* block) {
  const std::optional<Key> key = key_of(effect, src, block);
  if (!key) return {};
  std::lock_guard lock(mutex_);
  for (auto it = plans_.begin(); it != plans_.end(); ++it) {
    if (it->key == *key) {
      // Moves the entry to the front without copying it, which keeps the list in order of use for
      // eviction at the back.
      plans_.splice(plans_.begin(), plans_, it);
      ++replays_;
      last_ = key;
      return {plans_.front().plan, nullptr};
    }
  }
  // A plan is recorded only when a key comes twice in a row. For frames A, A, A the first renders
  // plainly, the second records and the third replays, provided the recording was completed in
  // between; A, B, A, B records nothing. Frames without a key return earlier and do not break the
  // streak.
  const bool again = last_ == key;
  last_ = key;
  if (!again || recording_ == key || refused_ == key) return {};
  try {
    auto plan = std::make_shared<SamplePlan>(key->format, key->width, key->height);
    // Marks the key so that other callers render it plainly while this recording runs. The
    // receiver must call recorded() afterwards, or the mark stays until another recording replaces
    // it.
    recording_ = key;
    return {nullptr, std::move(plan)};
  } catch (const std::bad_alloc&) {
    refused_ = key;
    return {};
  }
}

void SamplePlans::recorded(const EffectDescriptor& effect, const AVFrame* src, const void* block,
                           std::shared_ptr<SamplePlan> plan) {
  // The key is computed afresh, so `src` and `block` must still hold what use() saw, or the plan
  // would be filed under other settings.
  const std::optional<Key> key = key_of(effect, src, block);
  if (!key || plan == nullptr) return;
  std::lock_guard lock(mutex_);
  // Clears only its own mark, as a recording for another key may have begun since.
  if (recording_ == key) recording_.reset();
  // A plan the effect did not fill (its guard passed the frame through, or
  // the format is one it leaves alone) is not asked for again.
  if (!plan->complete()) {
    refused_ = key;
    return;
  }
  plans_.push_front({*key, std::move(plan)});
  while (plans_.size() > capacity_) plans_.pop_back();
}

std::size_t SamplePlans::replays() const {
  std::lock_guard lock(mutex_);
  // Counted when use() hands the plan out, once per frame and before any band has replayed it.
  return replays_;
}

}  // namespace bandfx::hostkit
