// SPDX-License-Identifier: MIT
// Runs a piece of work on a thread of its own with a stack of a chosen size,
// as a host's worker with a small stack would, and reports how deep into that
// stack the work reached (the stack is painted first and read back after).
#pragma once

#include <cstddef>
#include <functional>

namespace bandfx::test {

struct StackRun {
  bool started = false;  // the thread could be made with that stack size
  std::size_t peak = 0;  // bytes of stack below the work's caller it used
};

// `stack_bytes` is raised to PTHREAD_STACK_MIN where that is larger. The
// thread's descriptor and static TLS come out of the same allocation on glibc,
// so the work has somewhat less than `stack_bytes` to itself.
StackRun run_on_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace bandfx::test
