// SPDX-License-Identifier: MIT
#include "tests/support/test_hooks.h"

#include <atomic>

namespace bandfx {

namespace {
// Holds the replacement draw source and scratch allocator in atomics that the setters write and
// the hooks read. Release stores pair with acquire loads, so a thread that sees a new source also
// sees its contents.
std::atomic<const DrawSource*> g_draw_source{nullptr};
std::atomic<ScratchAllocator> g_scratch_allocator{nullptr};
}  // namespace

// The definitions of the library's weak hooks.
const DrawSource* draw_source_hook() { return g_draw_source.load(std::memory_order_acquire); }
ScratchAllocator scratch_allocator_hook() { return g_scratch_allocator.load(std::memory_order_acquire); }

void set_draw_source_for_testing(const DrawSource* source) { g_draw_source.store(source, std::memory_order_release); }

ScratchAllocator set_scratch_allocator(ScratchAllocator allocator) {
  return g_scratch_allocator.exchange(allocator, std::memory_order_acq_rel);
}

}  // namespace bandfx
