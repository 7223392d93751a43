// SPDX-License-Identifier: MIT
// Sample types of the routines' plain paths: bytes, or 16-bit words holding
// 10, 12 or 16 bits. A routine's row loops are templates over one of these,
// picked once per call from the layout (with_depth), so the 8-bit loops are
// the same code at D = Bytes8 and keep their bytes.
//
// Deep definition: the geometry of every effect is its 8-bit one; a constant
// that is a sample value (a clamp, an offset, mid-grey) is the 8-bit value
// times 2^(depth - 8) (value()), and the extra bits are kept through the
// arithmetic. A word with bits set above the depth is read as the largest
// value (clamped, read()), so no result leaves 0 .. 2^depth - 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace bandfx {

template <class Word, int Bits>
struct Depth {
  using Sample = Word;
  static constexpr int kBits = Bits;
  static constexpr int kMax = (1 << Bits) - 1;
  static constexpr int kScale = Bits - 8;
  static constexpr bool kDeep = sizeof(Word) == 2;
  // The 8-bit definition's sample value v at this depth (v may be negative):
  // mid-grey 128, the video range's 16 and 235, an offset of -200.
  static constexpr int value(int v) { return v * (1 << kScale); }
  // A bound of the 8-bit definition at this depth: 255, the top of the full
  // range, is the depth's largest value; the others scale as value().
  static constexpr int bound(int v) { return v >= 255 ? kMax : value(v); }
  // A stored sample as the effects read it: held to 0 .. kMax.
  static constexpr int read(Word w) {
    if constexpr (Bits == 8 * static_cast<int>(sizeof(Word))) {
      return w;
    } else {
      return w < kMax ? w : kMax;
    }
  }
  // Row y of a plane as samples.
  template <class Plane>
  static auto row(const Plane& plane, int y) {
    if constexpr (std::is_const_v<std::remove_pointer_t<decltype(plane.row(y))>>) {
      return reinterpret_cast<const Word*>(plane.row(y));
    } else {
      return reinterpret_cast<Word*>(plane.row(y));
    }
  }
};

using Bytes8 = Depth<std::uint8_t, 8>;
using Words10 = Depth<std::uint16_t, 10>;
using Words12 = Depth<std::uint16_t, 12>;
using Words16 = Depth<std::uint16_t, 16>;

// Calls f(D{}) with the sample type of (sample_bytes, depth); false, calling
// nothing, for any other pair.
template <class F>
bool with_depth(int sample_bytes, int depth, F&& f) {
  if (sample_bytes == 1 && depth == 8) {
    f(Bytes8{});
  } else if (sample_bytes == 2 && depth == 10) {
    f(Words10{});
  } else if (sample_bytes == 2 && depth == 12) {
    f(Words12{});
  } else if (sample_bytes == 2 && depth == 16) {
    f(Words16{});
  } else {
    return false;
  }
  return true;
}

// n samples copied as the effects read them: bytes and 16-bit words as they
// are, narrower words held to the depth.
template <class D>
inline void copy_samples(typename D::Sample* __restrict out, const typename D::Sample* __restrict in, int n) {
  if constexpr (D::kBits == 8 * static_cast<int>(sizeof(typename D::Sample))) {
    std::memcpy(out, in, static_cast<std::size_t>(n) * sizeof(typename D::Sample));
  } else {
    for (int i = 0; i < n; ++i) out[i] = static_cast<typename D::Sample>(D::read(in[i]));
  }
}

// One pixel of kBytes bytes moved from `in` to `out`: bytes, and words of 16
// bits, as they are; narrower words held to the depth of D.
template <class D, int kBytes>
inline void move_pixel(std::uint8_t* out, const std::uint8_t* in) {
  if constexpr (D::kDeep && D::kBits < 16) {
    using W = typename D::Sample;
    for (int k = 0; k < kBytes / 2; ++k)
      reinterpret_cast<W*>(out)[k] = static_cast<W>(D::read(reinterpret_cast<const W*>(in)[k]));
  } else {
    std::memmove(out, in, kBytes);
  }
}

}  // namespace bandfx
