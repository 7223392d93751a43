// SPDX-License-Identifier: MIT
// A short queue of items between two stages of `bandfx apply` running on
// different threads (decoding, the effect, encoding), so each works on its own
// frame at the same time and the run takes about as long as its slowest stage.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace bandfx::host {

template <class T>
class StageQueue {
 public:
  // `poll` runs every few milliseconds while a call waits (it may throw, to
  // end a wait on a signal).
  StageQueue(std::size_t capacity, std::function<void()> poll) : capacity_(capacity), poll_(std::move(poll)) {}

  // Waits for room; false (the item dropped) once the queue is stopped.
  bool push(T item) {
    std::unique_lock lock(mutex_);
    while (!stopped_ && items_.size() >= capacity_) wait(lock, room_);
    if (stopped_) return false;
    items_.push_back(std::move(item));
    ready_.notify_one();
    return true;
  }

  // The next item; nothing once the queue is closed and empty, or stopped.
  std::optional<T> pop() {
    std::unique_lock lock(mutex_);
    while (!stopped_ && !closed_ && items_.empty()) wait(lock, ready_);
    if (stopped_ || items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    room_.notify_one();
    return item;
  }

  // No more items come; pop() empties the queue, then returns nothing.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }

  // A stage failed: every waiting and later call returns at once.
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    items_.clear();
    ready_.notify_all();
    room_.notify_all();
  }

 private:
  void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv) {
    cv.wait_for(lock, std::chrono::milliseconds(20));
    poll_();
  }

  std::size_t capacity_;
  std::function<void()> poll_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<T> items_;
  bool closed_ = false, stopped_ = false;
};

}  // namespace bandfx::host
