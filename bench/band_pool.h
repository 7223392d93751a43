// A pool of worker threads that runs the bands of one frame at once, the way a
// threaded host does: the caller hands over one job per band and waits until
// every band is done.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bandfx::bench {

class BandPool {
 public:
  explicit BandPool(int threads);
  ~BandPool();
  BandPool(const BandPool&) = delete;
  BandPool& operator=(const BandPool&) = delete;

  int threads() const { return static_cast<int>(workers_.size()); }
  // Runs job(i) for i = 0 .. count - 1 on the workers and returns when all are done.
  void run(int count, const std::function<void(int)>& job);

 private:
  void work();

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(int)>* job_ = nullptr;
  int next_ = 0, count_ = 0, finished_ = 0;
  unsigned generation_ = 0;
  bool stop_ = false;
};

// Splits `height` rows into `bands` bands that each start on an even row.
std::vector<std::pair<int, int>> even_bands(int height, int bands);

}  // namespace bandfx::bench
