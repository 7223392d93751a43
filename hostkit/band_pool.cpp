#include "hostkit/band_pool.h"

namespace bandfx::hostkit {

int max_bands(int height, bool planar) {
  if (height <= 0) return 0;
  return planar ? (height + 1) / 2 : height;
}

std::vector<RowBand> split_rows(int height, int count, bool planar) {
  std::vector<RowBand> bands;
  const int units = max_bands(height, planar);
  if (count < 1 || count > units) return bands;
  // Cut the frame in units (rows, or row pairs for planar frames): band i gets
  // units [units * i / count, units * (i + 1) / count).
  const int unit_rows = planar ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    const long long u0 = static_cast<long long>(units) * i / count;
    const long long u1 = static_cast<long long>(units) * (i + 1) / count;
    const int first = static_cast<int>(u0 * unit_rows);
    const int end = i == count - 1 ? height : static_cast<int>(u1 * unit_rows);
    bands.push_back({first, end - first});
  }
  return bands;
}

BandPool::BandPool(int threads) {
  for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { work_loop(); });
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
    if (++finished_ == tasks_) done_.notify_all();
  }
  lock.release();
}

void BandPool::work_loop() {
  unsigned long seen = 0;
  mutex_.lock();
  for (;;) {
    {
      std::unique_lock lock(mutex_, std::adopt_lock);
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      lock.release();
    }
    if (stop_) break;
    seen = generation_;
    drain();
  }
  mutex_.unlock();
}

void BandPool::run(std::size_t tasks, const std::function<void(std::size_t)>& task) {
  if (tasks == 0) return;
  std::unique_lock lock(mutex_);
  task_ = &task;
  tasks_ = tasks;
  next_ = 0;
  finished_ = 0;
  ++generation_;
  wake_.notify_all();
  lock.release();
  drain();
  std::unique_lock relock(mutex_, std::adopt_lock);
  done_.wait(relock, [&] { return finished_ == tasks_; });
  task_ = nullptr;
}

}  // namespace bandfx::hostkit
