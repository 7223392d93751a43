// SPDX-License-Identifier: MIT
#include "effects/warp/draws.h"

#include <unistd.h>

#include <atomic>
#include <chrono>

#include "runtime/splitmix.h"

namespace bandfx {

namespace {

// Threads are numbered in the order of their first draw.
std::atomic<std::uint64_t> g_threads_seeded{0};

// What differs between processes: the process id, where the library was
// loaded (address-space randomisation) and the time of the first draw.
std::uint64_t process_salt() {
  static const std::uint64_t salt = [] {
    const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto where = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&g_threads_seeded));
    const auto pid = static_cast<std::uint64_t>(::getpid());
    return splitmix64(splitmix64(ticks ^ (pid << 32)) ^ where);
  }();
  return salt;
}

// Zero-initialised (no dynamic initialisation per thread): unseeded until the
// thread's first draw.
constinit thread_local DrawState t_state{};

}  // namespace

DrawState seeded_draw_state(std::uint64_t n, std::uint64_t salt) {
  DrawState s;
  s.state = splitmix64(splitmix64(salt) + n);
  s.seeded = true;
  return s;
}

DrawState& thread_draw_state() {
  if (!t_state.seeded) {
    t_state = seeded_draw_state(g_threads_seeded.fetch_add(1, std::memory_order_relaxed), process_salt());
  }
  return t_state;
}

}  // namespace bandfx
