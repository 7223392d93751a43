// SPDX-License-Identifier: MIT
// The progress line on stderr: frames done of the total, frames per second and
// the time left (or that the total is unknown). Shown only when stderr is a terminal.
#pragma once

#include <chrono>

namespace bandfx::host {

class Progress {
 public:
  // `total` is negative where the number of frames is not known.
  Progress(long long total, bool enabled);
  ~Progress();
  void update(long long done);

 private:
  void draw(long long done, std::chrono::steady_clock::time_point now);

  long long total_;
  long long seen_ = 0, drawn_ = 0;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace bandfx::host
