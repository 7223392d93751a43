// SPDX-License-Identifier: MIT
#include "host/progress.h"

#include <unistd.h>

#include <cstdio>

namespace bandfx::host {

// Keeps a single progress line on stderr, with the frame rate and, for a known total, the time
// left. Nothing is drawn unless stderr is a terminal, which keeps redirected output free of it.
// update records the count and limits how often draw runs; the destructor draws a count still
// unshown and ends the line.
Progress::Progress(long long total, bool enabled)
    : total_(total), enabled_(enabled && isatty(STDERR_FILENO)), start_(std::chrono::steady_clock::now()), last_() {}

Progress::~Progress() {
  // Without a total, the last frame may not have been shown yet.
  if (enabled_ && seen_ != drawn_) draw(seen_, std::chrono::steady_clock::now());
  if (shown_) std::fputc('\n', stderr);
}

void Progress::update(long long done) {
  if (!enabled_) return;
  seen_ = done;
  const auto now = std::chrono::steady_clock::now();
  // Reaching a known total skips the 200 ms limit, so the final count shows at once.
  if ((total_ < 0 || done < total_) && now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  draw(done, now);
}

void Progress::draw(long long done, std::chrono::steady_clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double fps = seconds > 0 ? done / seconds : 0.0;
  char left[32] = "--:--";
  if (fps > 0 && total_ >= done) {
    // The 0.5 rounds to the nearest second: 25 of 100 frames in 10 s is 2.5 fps, so 75 frames left
    // give 0:30.
    const long long s = static_cast<long long>((total_ - done) / fps + 0.5);
    std::snprintf(left, sizeof left, "%lld:%02lld", s / 60, s % 60);
  }
  if (total_ < 0)
    std::fprintf(stderr, "\r  frame %lld/unknown  %.1f fps   ", done, fps);
  else if (total_ > 0)
    std::fprintf(stderr, "\r  frame %lld/%lld  %.1f fps  %s left   ", done, total_, fps, left);
  else
    std::fprintf(stderr, "\r  frame %lld  %.1f fps   ", done, fps);
  std::fflush(stderr);
  shown_ = true;
  drawn_ = done;
}

}  // namespace bandfx::host
