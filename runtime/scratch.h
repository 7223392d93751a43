// SPDX-License-Identifier: MIT
// Per-call working memory. A routine runs on whatever thread the host gives
// it, possibly one with a small stack or none of its own guard page, so tables
// of more than a few KiB (step tables, tap tables, product tables) come from
// the heap, one allocation per call. When the heap refuses, the routine gives
// the pass-through copy of its band instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace bandfx {

// Where scratch memory comes from. Memory it returns is released with
// std::free; null means the allocation failed.
using ScratchAllocator = void* (*)(std::size_t bytes);

// Tests install their own allocator through this hook to see refusals; only
// the test program defines it (tests/support/test_hooks.cpp). In the shipped
// library the weak, hidden reference resolves to null and std::malloc is used.
[[gnu::weak, gnu::visibility("hidden")]] ScratchAllocator scratch_allocator_hook();

// `bytes` of scratch memory, or null; release it with std::free.
inline void* scratch_allocate(std::size_t bytes) {
  const ScratchAllocator hooked = scratch_allocator_hook ? scratch_allocator_hook() : nullptr;
  return hooked != nullptr ? hooked(bytes) : std::malloc(bytes);
}

// One T in scratch memory for the length of a call, aligned as T asks,
// constructed from `args` (default-initialised without them: tables the
// routine fills itself are not cleared first) and destroyed and freed at scope
// exit. False when the allocation failed.
template <class T>
class Scratch {
 public:
  template <class... Args>
  explicit Scratch(Args&&... args) {
    static_assert(alignof(T) <= 64);
    raw_ = scratch_allocate(sizeof(T) + alignof(T) - 1);
    if (raw_ == nullptr) return;
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(raw_) + alignof(T) - 1) & ~(alignof(T) - 1);
    if constexpr (sizeof...(Args) == 0)
      value_ = ::new (reinterpret_cast<void*>(at)) T;
    else
      value_ = ::new (reinterpret_cast<void*>(at)) T(std::forward<Args>(args)...);
  }
  ~Scratch() {
    if (value_ != nullptr) value_->~T();
    std::free(raw_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  explicit operator bool() const { return value_ != nullptr; }
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }

 private:
  void* raw_ = nullptr;
  T* value_ = nullptr;
};

}  // namespace bandfx
