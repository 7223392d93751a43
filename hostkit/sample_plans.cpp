// SPDX-License-Identifier: MIT
#include "hostkit/sample_plans.h"

#include <cstring>
#include <new>

namespace bandfx::hostkit {

// Decides for each frame whether a stored sample plan is replayed, a new one is recorded, or
// neither. Both use() and recorded() reduce the frame to a key here, before taking the mutex that
// guards the list and the remembered keys. A plan handed out for recording must come back through
// recorded() after its bands are done, because use() gives no second plan for the key held in
// recording_.
std::optional<SamplePlans::Key> SamplePlans::key_of(const EffectDescriptor& effect, const AVFrame* src,
                                                   const void* block) {
  if (effect.record_plan == nullptr || src == nullptr || block == nullptr) return std::nullopt;
  if (effect.block_size <= 0 || effect.block_size > kMaxBlockSize) return std::nullopt;
  if (!SamplePlan::fits(src->format, src->width, src->height)) return std::nullopt;
  Key key;
  key.effect = &effect;
  key.format = src->format;
  key.width = src->width;
  key.height = src->height;
  // The array starts zeroed, so the bytes past block_size compare equal; settings match by bytes,
  // not by value.
  std::memcpy(key.block.data(), block, static_cast<std::size_t>(effect.block_size));
  return key;
}

SamplePlans::Use SamplePlans::use(const EffectDescriptor& effect, const AVFrame* src, const void* block) {
  const std::optional<Key> key = key_of(effect, src, block);
  if (!key) return {};
  std::lock_guard lock(mutex_);
  for (auto it = plans_.begin(); it != plans_.end(); ++it) {
    if (it->key == *key) {
      // Relinks the node without copying it, keeping the order of use that the eviction in
      // recorded() relies on.
      plans_.splice(plans_.begin(), plans_, it);
      ++replays_;
      last_ = key;
      return {plans_.front().plan, nullptr};
    }
  }
  // Three frames with equal settings first render plainly, then record, then replay if the
  // recording was complete.
  const bool again = last_ == key;
  last_ = key;
  if (!again || recording_ == key || refused_ == key) return {};
  try {
    auto plan = std::make_shared<SamplePlan>(key->format, key->width, key->height);
    recording_ = key;
    return {nullptr, std::move(plan)};
  } catch (const std::bad_alloc&) {
    refused_ = key;
    return {};
  }
}

void SamplePlans::recorded(const EffectDescriptor& effect, const AVFrame* src, const void* block,
                           std::shared_ptr<SamplePlan> plan) {
  const std::optional<Key> key = key_of(effect, src, block);
  if (!key || plan == nullptr) return;
  std::lock_guard lock(mutex_);
  // Another key may have taken the slot since; that one stays marked.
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
  return replays_;
}

}  // namespace bandfx::hostkit
