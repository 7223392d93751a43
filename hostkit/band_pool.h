// SPDX-License-Identifier: MIT
// The pool of threads that runs a frame's row bands (hostkit/bands.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace bandfx::hostkit {

// A fixed set of worker threads. run() hands the tasks out and returns when
// every one of them has finished; the caller's thread works too, so a pool of
// one thread runs everything on the caller's thread. An idle worker watches
// for the next run for a short while before it sleeps: hosts hand frames out
// back to back, and waking a sleeping thread takes tens of microseconds, as
// long as a whole band of a light effect. That while counts from the end of
// the run, not from the worker's last band, and the caller too watches for
// the run's end before it sleeps, so that the last bands of a run cost no
// wake-up. Workers of a pool whose runs come further apart than that, on
// average, sleep as soon as they run out of bands. Callers on several threads
// may share a pool: their runs take turns, each whole (a task must not run
// the pool it runs on). Where the system refuses a thread, the pool keeps the
// ones it has (threads() says how many).
class BandPool {
 public:
  explicit BandPool(int threads);
  ~BandPool();
  BandPool(const BandPool&) = delete;
  BandPool& operator=(const BandPool&) = delete;

  int threads() const { return static_cast<int>(workers_.size()) + 1; }
  void run(std::size_t tasks, const std::function<void(std::size_t)>& task);

 private:
  void work_loop();
  void drain();
  void watch_for_run(unsigned long seen) const;
  void watch_for_end() const;

  std::vector<std::thread> workers_;
  std::mutex turn_;  // held by the caller for a whole run
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::size_t tasks_ = 0, next_ = 0, finished_ = 0;
  std::atomic<unsigned long> generation_{0};  // written under mutex_, watched without it
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};  // a run has tasks unfinished; written under mutex_
  // Whether runs begin soon after the last one ended, on average (workers
  // watch for the next run only then); written under mutex_.
  std::atomic<bool> back_to_back_{false};
  std::chrono::steady_clock::time_point last_end_{};  // under mutex_
  std::chrono::nanoseconds gap_average_{std::chrono::milliseconds(100)};  // under mutex_
};

// The pool every caller of this copy of the library shares (a host's
// instances: a pipeline or a timeline of many effects runs one pool, not one
// each): made with `threads` threads for the first caller, handed to the later
// ones whatever they ask, and joined once the last holder lets go of it, so
// no thread outlives the instances that used it (a plug-in can be unloaded).
// Null when no thread can be had.
std::shared_ptr<BandPool> shared_band_pool(int threads);

}  // namespace bandfx::hostkit
