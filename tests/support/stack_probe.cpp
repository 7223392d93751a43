// SPDX-License-Identifier: MIT
#include "tests/support/stack_probe.h"

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace bandfx::test {

namespace {

// Runs a function on a new thread with a chosen stack size and measures how deep it went.
// thread_main paints the free stack with a known byte, runs the work, then scans up from the
// bottom for the first changed byte. The Job lives on the caller's stack, which holds because
// run_on_stack joins the thread before it reads the peak and returns.
constexpr std::uint8_t kPaint = 0xCD;
// Left unpainted just below the painter's own frame.
constexpr std::size_t kPainterSlack = 512;

struct Job {
  const std::function<void()>* work;
  std::size_t peak = 0;
};

// The lowest address of the calling thread's stack (its guard page excluded).
std::uint8_t* stack_floor() {
  pthread_attr_t attr;
  void* low = nullptr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return nullptr;
  pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  return static_cast<std::uint8_t*>(low);
}

// The volatile pointers keep the compiler from dropping stores that nothing appears to read.
[[gnu::noinline]] void paint(volatile std::uint8_t* from, volatile std::uint8_t* to) {
  for (volatile std::uint8_t* p = from; p < to; ++p) *p = kPaint;
}

void* thread_main(void* arg) {
  Job& job = *static_cast<Job*>(arg);
  std::uint8_t* const floor = stack_floor();
  std::uint8_t* const top = static_cast<std::uint8_t*>(__builtin_frame_address(0));
  if (floor != nullptr && floor + kPainterSlack < top) paint(floor, top - kPainterSlack);
  (*job.work)();
  if (floor != nullptr) {
    // If the deepest bytes the work wrote equal kPaint, they count as untouched and the peak comes
    // out slightly low.
    const std::uint8_t* p = floor;
    while (p < top && *p == kPaint) ++p;
    job.peak = static_cast<std::size_t>(top - p);
  }
  return nullptr;
}

}  // namespace

StackRun run_on_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  StackRun run;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return run;
  Job job{&work};
  pthread_t thread;
  const std::size_t bytes = std::max<std::size_t>(stack_bytes, PTHREAD_STACK_MIN);
  if (pthread_attr_setstacksize(&attr, bytes) == 0 && pthread_create(&thread, &attr, thread_main, &job) == 0) {
    pthread_join(thread, nullptr);
    run.started = true;
    run.peak = job.peak;
  }
  pthread_attr_destroy(&attr);
  return run;
}

}  // namespace bandfx::test
