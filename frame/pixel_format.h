// SPDX-License-Identifier: MIT
// Pixel-format codes and their families.
//
// The codes are the host's AVPixelFormat numbers of the libavutil generation
// the plug-in interface was defined against. The libavutil headers installed on
// a build machine may number the same formats differently (newer releases put
// RGBA at 26, for one), so every comparison in the library uses these named
// constants and never an AV_PIX_FMT_* value from a header.
#pragma once

namespace bandfx {

enum PixelFormat : int {
  kYUV420P = 0,
  kRGB24 = 2,
  kBGR24 = 3,
  kRGBA = 28,
  kBGRA = 30,
  kYUVA420P = 35,
  kRGB0 = 296,
  kBGR0 = 298,
};

// Every routine picks its path by family, once per call, outside its loops.
enum class Family {
  kPacked3,      // RGB24, BGR24: 3 bytes per pixel, one plane
  kPacked4,      // RGBA, BGRA, RGB0, BGR0: 4 bytes per pixel, byte 3 alpha or filler
  kPlanar420,    // YUV420P: Y, U, V; chroma halved both ways
  kPlanar420A,   // YUVA420P: as YUV420P plus a full-size alpha plane 3
  kUnsupported,
};

// The family a code belongs to, by its layout alone (BGR24 is a 3-byte packed
// format); which families a routine handles is the routine's own business.
constexpr Family family_of(int code) {
  switch (code) {
    case kRGB24:
    case kBGR24:
      return Family::kPacked3;
    case kRGBA:
    case kBGRA:
    case kRGB0:
    case kBGR0:
      return Family::kPacked4;
    case kYUV420P:
      return Family::kPlanar420;
    case kYUVA420P:
      return Family::kPlanar420A;
    default:
      return Family::kUnsupported;
  }
}

constexpr bool is_planar(Family f) { return f == Family::kPlanar420 || f == Family::kPlanar420A; }

// Bytes per pixel of plane 0 (1 for the planar families, 0 when unsupported).
constexpr int packed_bytes(Family f) {
  switch (f) {
    case Family::kPacked3: return 3;
    case Family::kPacked4: return 4;
    case Family::kPlanar420:
    case Family::kPlanar420A: return 1;
    default: return 0;
  }
}

// Number of planes the family uses.
constexpr int plane_count(Family f) {
  switch (f) {
    case Family::kPacked3:
    case Family::kPacked4: return 1;
    case Family::kPlanar420: return 3;
    case Family::kPlanar420A: return 4;
    default: return 0;
  }
}

// Chroma planes are halved and rounded up: a 5 x 3 frame has 3 x 2 chroma samples.
constexpr int chroma_size(int luma_size) { return static_cast<int>((static_cast<long long>(luma_size) + 1) >> 1); }

// The picture part of plane p of a width x height frame of `family`: samples
// per row, rows, and bytes per sample (3 or 4 for packed plane 0, else 1).
struct PlaneExtent {
  int samples = 0, rows = 0, bytes_per_sample = 0;
  constexpr long long row_bytes() const { return static_cast<long long>(samples) * bytes_per_sample; }
};

constexpr PlaneExtent plane_extent(Family f, int p, int width, int height) {
  const bool chroma = p == 1 || p == 2;
  return {chroma ? chroma_size(width) : width, chroma ? chroma_size(height) : height, p == 0 ? packed_bytes(f) : 1};
}

}  // namespace bandfx
