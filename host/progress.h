// SPDX-License-Identifier: MIT
// The progress line on stderr: frames done of the total, frames per second and
// the time left. Shown only when stderr is a terminal.
#pragma once

#include <chrono>

namespace bandfx::host {

class Progress {
 public:
  Progress(long long total, bool enabled);
  ~Progress();
  void update(long long done);

 private:
  long long total_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace bandfx::host
