// SPDX-License-Identifier: MIT
#include "runtime/fp_state.h"

#include <cfenv>

// The asm statements clobber "memory" so that no load, store or call of the
// guarded code moves across them; the guarded code is always a call.

namespace bandfx {

#if defined(__x86_64__)
namespace {
// MXCSR: rounding control in bits 13-14 (00 nearest), flush-to-zero bit 15,
// denormals-are-zero bit 6, exception masks bits 7-12. The library runs with
// every exception masked, so a host that unmasks one gets no trap from it.
constexpr std::uint32_t kMxcsrRounding = 0x6000u;
constexpr std::uint32_t kMxcsrFlush = 0x8000u | 0x0040u;
constexpr std::uint32_t kMxcsrMasks = 0x1F80u;
// x87 control word: rounding control bits 10-11 (00 nearest), precision
// control bits 8-9 (11 extended), exception masks bits 0-5. The C library's
// long double and some of its functions use the x87 unit.
constexpr std::uint16_t kX87Rounding = 0x0C00u;
constexpr std::uint16_t kX87Extended = 0x0300u;
constexpr std::uint16_t kX87Masks = 0x003Fu;

std::uint32_t read_mxcsr() {
  std::uint32_t csr;
  __asm__ volatile("stmxcsr %0" : "=m"(csr) : : "memory");
  return csr;
}
void write_mxcsr(std::uint32_t csr) { __asm__ volatile("ldmxcsr %0" : : "m"(csr) : "memory"); }
}  // namespace

LibraryFpState::LibraryFpState() {
  const std::uint32_t csr = read_mxcsr();
  saved_ = csr;
  const std::uint32_t ours = (csr & ~(kMxcsrRounding | kMxcsrFlush)) | kMxcsrMasks;
  if (ours != csr) write_mxcsr(ours);
  std::uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw) : : "memory");
  const std::uint16_t ours_x87 = static_cast<std::uint16_t>((cw & ~kX87Rounding) | kX87Extended | kX87Masks);
  if (ours_x87 != cw) {
    saved_x87_ = cw;
    changed_x87_ = true;
    __asm__ volatile("fldcw %0" : : "m"(ours_x87) : "memory");
  }
}

// The caller's MXCSR comes back whole, its status flags included: the flags
// the call raised are the library's own business.
LibraryFpState::~LibraryFpState() {
  const std::uint32_t csr = static_cast<std::uint32_t>(saved_);
  if (read_mxcsr() != csr) write_mxcsr(csr);
  if (changed_x87_) __asm__ volatile("fldcw %0" : : "m"(saved_x87_) : "memory");
}

#elif defined(__aarch64__)
namespace {
// FPCR: rounding mode bits 22-23 (00 nearest), flush-to-zero bit 24, FZ16 bit
// 19, default-NaN bit 25, the trap enables (bits 8-12 and 15), and the
// alternate-handling controls FIZ, AH and NEP (bits 0-2, where implemented).
constexpr std::uint64_t kFpcrMode = (3ull << 22) | (1ull << 24) | (1ull << 19) | (1ull << 25) | (0x1Full << 8) |
                                    (1ull << 15) | 0x7ull;
}  // namespace

LibraryFpState::LibraryFpState() {
  std::uint64_t fpcr;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr) : : "memory");
  if ((fpcr & kFpcrMode) != 0) {
    saved_ = fpcr;
    changed_ = true;
    __asm__ volatile("msr fpcr, %0" : : "r"(fpcr & ~kFpcrMode) : "memory");
  }
}

LibraryFpState::~LibraryFpState() {
  if (changed_) __asm__ volatile("msr fpcr, %0" : : "r"(saved_) : "memory");
}

#else
LibraryFpState::LibraryFpState() {
  const int mode = std::fegetround();
  if (mode != FE_TONEAREST) {
    saved_ = static_cast<std::uint64_t>(mode);
    changed_ = true;
    std::fesetround(FE_TONEAREST);
  }
}

LibraryFpState::~LibraryFpState() {
  if (changed_) std::fesetround(static_cast<int>(saved_));
}
#endif

}  // namespace bandfx
