#include "frame/fp_state.h"

#include <cfenv>

namespace bandfx {

#if defined(__x86_64__)
namespace {
// MXCSR: rounding control in bits 13-14, flush-to-zero bit 15, denormals-are-
// zero bit 6. Exception masks and flags are the caller's business and kept.
constexpr std::uint32_t kMxcsrMode = 0x6000u | 0x8000u | 0x0040u;
// x87 control word: rounding control in bits 10-11 (the C library's sin and cos
// may use the x87 unit).
constexpr std::uint16_t kX87Rounding = 0x0C00u;
}  // namespace

LibraryFpState::LibraryFpState() {
  std::uint32_t csr;
  __asm__ volatile("stmxcsr %0" : "=m"(csr));
  if ((csr & kMxcsrMode) != 0) {
    saved_ = csr;
    changed_ = true;
    const std::uint32_t ours = csr & ~kMxcsrMode;
    __asm__ volatile("ldmxcsr %0" : : "m"(ours));
  }
  std::uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  if ((cw & kX87Rounding) != 0) {
    saved_x87_ = cw;
    changed_x87_ = true;
    const std::uint16_t ours = cw & static_cast<std::uint16_t>(~kX87Rounding);
    __asm__ volatile("fldcw %0" : : "m"(ours));
  }
}

LibraryFpState::~LibraryFpState() {
  if (changed_) {
    const std::uint32_t csr = static_cast<std::uint32_t>(saved_);
    __asm__ volatile("ldmxcsr %0" : : "m"(csr));
  }
  if (changed_x87_) __asm__ volatile("fldcw %0" : : "m"(saved_x87_));
}

#elif defined(__aarch64__)
namespace {
// FPCR: rounding mode in bits 22-23, flush-to-zero bit 24, and FZ16 bit 19.
constexpr std::uint64_t kFpcrMode = (3ull << 22) | (1ull << 24) | (1ull << 19);
}  // namespace

LibraryFpState::LibraryFpState() {
  std::uint64_t fpcr;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  if ((fpcr & kFpcrMode) != 0) {
    saved_ = fpcr;
    changed_ = true;
    __asm__ volatile("msr fpcr, %0" : : "r"(fpcr & ~kFpcrMode));
  }
}

LibraryFpState::~LibraryFpState() {
  if (changed_) __asm__ volatile("msr fpcr, %0" : : "r"(saved_));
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
