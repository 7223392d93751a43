// SPDX-License-Identifier: MIT
#include "hostkit/band_pool.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

namespace bandfx::hostkit {

BandPool::BandPool(int threads) {
  workers_.reserve(threads > 1 ? static_cast<std::size_t>(threads - 1) : 0);
  // A process out of threads (or of address space for their stacks) gets a
  // pool of the threads that did start: the bands come out the same, and the
  // host that loaded us is not terminated by a thread left joinable.
  try {
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { work_loop(); });
  } catch (const std::system_error&) {
  }
}

BandPool::~BandPool() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (auto& w : workers_) w.join();
}

// Takes tasks until none is left; called with the lock held, returns with it held.
void BandPool::drain() {
  std::unique_lock lock(mutex_, std::adopt_lock);
  while (task_ != nullptr && next_ < tasks_) {
    const std::size_t i = next_++;
    const auto* task = task_;
    lock.unlock();
    (*task)(i);
    lock.lock();
    if (++finished_ == tasks_) {
      running_.store(false, std::memory_order_release);
      done_.notify_all();
    }
  }
  lock.release();
}

namespace {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ volatile("yield");
#endif
}

// How long an idle worker watches before it sleeps, from the end of the last
// run: a few frames' worth of a light effect's band, a negligible share of a
// core between frames at video rates.
constexpr auto kWatch = std::chrono::microseconds(100);
// The longest a thread watches while a run goes on without it (its other
// threads finishing their bands): past that, a band is long enough that a
// wake-up is a small part of it.
constexpr auto kWatchRun = std::chrono::milliseconds(1);
// Gaps between runs are counted up to this in their average.
constexpr std::chrono::steady_clock::duration kLongGap = std::chrono::milliseconds(100);

// Spins until `done()` or `deadline(now)` has passed, reading the clock every
// 64 spins; `deadline` may move as it is asked again. Between the clock reads
// it yields the core: on a loaded machine a watching thread must not hold off
// one with work, ours or another program's (15 threads among other busy
// programs on 15 cores took 1.2 ms for a 0.1 ms frame without the yields).
template <class Done, class Deadline>
void watch(const Done& done, const Deadline& deadline) {
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return;
      cpu_relax();
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline(now)) return;
    std::this_thread::yield();
  }
}

}  // namespace

void BandPool::watch_for_run(unsigned long seen) const {
  // Frames that come further apart than a watch would find no worker
  // watching anyway: the threads sleep at once and leave the processor to
  // what else runs between frames (an encoder, a decoder).
  if (!back_to_back_.load(std::memory_order_relaxed)) return;
  const auto start = std::chrono::steady_clock::now();
  auto until = start + kWatch;
  watch(
      [&] { return generation_.load(std::memory_order_acquire) != seen || stop_.load(std::memory_order_relaxed); },
      [&](std::chrono::steady_clock::time_point now) {
        if (running_.load(std::memory_order_relaxed) && now < start + kWatchRun) until = now + kWatch;
        return until;
      });
}

void BandPool::watch_for_end() const {
  const auto until = std::chrono::steady_clock::now() + kWatchRun;
  watch([&] { return !running_.load(std::memory_order_acquire); },
        [&](std::chrono::steady_clock::time_point) { return until; });
}

void BandPool::work_loop() {
  unsigned long seen = 0;
  for (;;) {
    watch_for_run(seen);
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
    if (stop_) break;
    seen = generation_;
    lock.release();
    drain();
    mutex_.unlock();
  }
}

void BandPool::run(std::size_t tasks, const std::function<void(std::size_t)>& task) {
  if (tasks == 0) return;
  std::lock_guard turn(turn_);
  std::unique_lock lock(mutex_);
  const auto start = std::chrono::steady_clock::now();
  // The gaps between runs, averaged over the last few: a host whose frames
  // come in bursts (an encoder that takes some at once, then none for a
  // while) has its threads sleep between the bursts too.
  const auto gap = std::chrono::duration_cast<std::chrono::nanoseconds>(std::min(start - last_end_, kLongGap));
  gap_average_ = (3 * gap_average_ + gap) / 4;
  back_to_back_.store(gap_average_ <= kWatch, std::memory_order_relaxed);
  task_ = &task;
  tasks_ = tasks;
  next_ = 0;
  finished_ = 0;
  running_.store(true, std::memory_order_relaxed);
  ++generation_;
  wake_.notify_all();
  lock.release();
  drain();
  std::unique_lock relock(mutex_, std::adopt_lock);
  if (finished_ != tasks_) {
    relock.unlock();
    watch_for_end();
    relock.lock();
  }
  done_.wait(relock, [&] { return finished_ == tasks_; });
  task_ = nullptr;
  last_end_ = std::chrono::steady_clock::now();
}

std::shared_ptr<BandPool> shared_band_pool(int threads) {
  static std::mutex mutex;
  static std::weak_ptr<BandPool> current;
  std::lock_guard lock(mutex);
  std::shared_ptr<BandPool> pool = current.lock();
  if (pool == nullptr) {
    try {
      pool = std::make_shared<BandPool>(threads);
    } catch (...) {
      return nullptr;
    }
    current = pool;
  }
  return pool;
}

}  // namespace bandfx::hostkit
