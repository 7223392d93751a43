/*
 * Runs one job per band on long-lived threads and cuts a frame height into bands. run() publishes
 * the job and resets the counters under the mutex, then sleeps until finished_ reaches count_,
 * while the workers claim indices under that same mutex. The job pointer and counters are shared,
 * so calls to run() must not overlap.
 */
#include "bench/band_pool.h"

#include <algorithm>

namespace bandfx::bench {

BandPool::BandPool(int threads) {
  for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

BandPool::~BandPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (auto& t : workers_) t.join();
}

void BandPool::run(int count, const std::function<void(int)>& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  job_ = &job;
  next_ = 0;
  count_ = count;
  finished_ = 0;
  ++generation_;
  wake_.notify_all();
  done_.wait(lock, [&] { return finished_ == count_; });
  job_ = nullptr;
}

void BandPool::work() {
  unsigned seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || (generation_ != seen && next_ < count_); });
    if (stop_) return;
    while (next_ < count_) {
      const int i = next_++;
      const auto* job = job_;
      // The job runs unlocked; otherwise the bands would execute one after another.
      lock.unlock();
      (*job)(i);
      lock.lock();
      if (++finished_ == count_) done_.notify_all();
    }
    seen = generation_;
  }
}

std::vector<std::pair<int, int>> even_bands(int height, int bands) {
  std::vector<std::pair<int, int>> out;
  int start = 0;
  for (int i = 0; i < bands; ++i) {
    // Inner ends round down to even: height 10 in 4 bands ends at 2, 4, 6 and 10.
    const int end = (i == bands - 1) ? height : static_cast<int>((static_cast<long long>(height) * (i + 1) / bands) & ~1LL);
    if (end > start) out.emplace_back(start, end - start);
    start = std::max(start, end);
  }
  return out;
}

}  // namespace bandfx::bench
