// SPDX-License-Identifier: MIT
// Memory fenced by inaccessible pages: a region of n bytes placed so that
// either its first byte directly follows a PROT_NONE page or its last byte
// directly precedes one. Any read or write past that end faults at once, which
// catches overruns that a byte comparison afterwards cannot (reads) or catches
// too late (writes into someone else's memory).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bandfx::fuzz {

enum class Fence { kBefore, kAfter };

class GuardedRegion {
 public:
  GuardedRegion() = default;
  GuardedRegion(std::size_t bytes, Fence fence) { allocate(bytes, fence); }
  ~GuardedRegion() { release(); }
  GuardedRegion(const GuardedRegion&) = delete;
  GuardedRegion& operator=(const GuardedRegion&) = delete;

  void allocate(std::size_t bytes, Fence fence) {
    release();
    const std::size_t page = page_size();
    const std::size_t body = (bytes + page - 1) / page * page;
    mapped_ = body + 2 * page;
    base_ = take_mapping(mapped_);
    if (body > 0 && mprotect(base_ + page, body, PROT_READ | PROT_WRITE) != 0) {
      std::perror("mprotect");
      std::abort();
    }
    bytes_ = bytes;
    // With no bytes at all the pointer sits on an inaccessible page either way.
    data_ = fence == Fence::kBefore ? base_ + page : base_ + page + body - bytes;
  }

  // After this, any write into the region faults.
  void make_read_only() {
    const std::size_t page = page_size();
    if (mapped_ > 2 * page && mprotect(base_ + page, mapped_ - 2 * page, PROT_READ) != 0) {
      std::perror("mprotect");
      std::abort();
    }
  }

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return bytes_; }

 private:
  static std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
  // Mappings are kept for reuse: a fuzzing run makes a dozen regions per input,
  // and fresh mappings cost system calls and page faults each time. The guard
  // pages of a kept mapping stay inaccessible; its body is set up anew.
  struct Kept {
    std::uint8_t* base;
    std::size_t mapped;
  };
  static constexpr int kKeep = 64;
  static Kept* kept() {
    static thread_local Kept list[kKeep] = {};
    return list;
  }
  static std::uint8_t* take_mapping(std::size_t mapped) {
    Kept* list = kept();
    for (int i = 0; i < kKeep; ++i) {
      if (list[i].base != nullptr && list[i].mapped == mapped) {
        std::uint8_t* base = list[i].base;
        list[i].base = nullptr;
        return base;
      }
    }
    void* p = mmap(nullptr, mapped, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      std::perror("mmap");
      std::abort();
    }
    return static_cast<std::uint8_t*>(p);
  }
  void release() {
    if (base_ != nullptr) {
      const std::size_t page = page_size();
      // Until reused, the body is as inaccessible as the guards.
      if (mapped_ > 2 * page) mprotect(base_ + page, mapped_ - 2 * page, PROT_NONE);
      Kept* list = kept();
      int slot = -1;
      for (int i = 0; i < kKeep && slot < 0; ++i)
        if (list[i].base == nullptr) slot = i;
      if (slot >= 0) list[slot] = {base_, mapped_};
      else munmap(base_, mapped_);
    }
    base_ = data_ = nullptr;
    mapped_ = bytes_ = 0;
  }

  std::uint8_t* base_ = nullptr;
  std::uint8_t* data_ = nullptr;
  std::size_t mapped_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace bandfx::fuzz
