// SPDX-License-Identifier: MIT
// Pixel-format codes, their layouts and their families.
//
// The first eight codes are the host's AVPixelFormat numbers of the libavutil
// generation the plug-in interface was defined against. The libavutil headers
// installed on a build machine may number the same formats differently (newer
// releases put RGBA at 26, for one), so every comparison in the library uses
// these named constants and never an AV_PIX_FMT_* value from a header. The
// plug-in interface knows those eight only; the other layouts are ours, with
// codes from 1024 up, reached through the library's own API (bandfx.h).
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
  // Ours: planar layouts the routines take directly...
  kYUV422P = 1024,
  kYUVA422P = 1025,
  kYUV444P = 1026,
  kYUVA444P = 1027,
  kGRAY8 = 1028,
  // ...and layouts that are a planar or packed one with its bytes placed
  // otherwise: the effects run on that layout (Layout::work) and the result is
  // placed back, so each gives exactly the bytes of its work layout, repacked.
  kNV12 = 1029,
  kNV21 = 1030,
  kYUYV422 = 1031,
  kUYVY422 = 1032,
  kARGB = 1033,
  kABGR = 1034,
  k0RGB = 1035,
  k0BGR = 1036,
};

// One of the eight codes of the plug-in interface.
constexpr bool is_interface_code(int code) {
  switch (code) {
    case kYUV420P: case kRGB24: case kBGR24: case kRGBA: case kBGRA: case kYUVA420P: case kRGB0: case kBGR0:
      return true;
    default:
      return false;
  }
}

// The first code of our own and one past the last.
inline constexpr int kFirstOwnCode = kYUV422P;
inline constexpr int kEndOwnCode = k0BGR + 1;

// Every routine picks its path by family, once per call, outside its loops.
enum class Family {
  kPacked3,  // RGB24, BGR24: 3 bytes per pixel, one plane
  kPacked4,  // RGBA, BGRA, RGB0, BGR0: 4 bytes per pixel, byte 3 alpha or filler
  kPlanar,   // one plane per component: Y, then U and V (if any), then A (if any)
  kUnsupported,
};

// How a repacked layout places the bytes of its work layout.
enum class Repack {
  kNone,          // the routines take it as it is
  kSemiPlanarUV,  // NV12: plane 1 holds U, V pairs
  kSemiPlanarVU,  // NV21: plane 1 holds V, U pairs
  kYUYV,          // one plane of Y0 U Y1 V per two pixels
  kUYVY,          // one plane of U Y0 V Y1 per two pixels
  kAlphaFirst,    // 4-byte pixels with byte 0 the alpha or filler, bytes 1-3 the work layout's 0-2
};

// Where one component (Y, U or V) of a layout whose components share a plane
// lies: sample x of row y is byte offset + x * step of that plane's row y.
// A step of 0 says the component is a plane of its own, in its work layout.
struct Placement {
  int plane = 0;
  int offset = 0;
  int step = 0;
};

// One description of a layout that every routine, copy and host reads.
struct Layout {
  int code = -1;
  const char* name = nullptr;  // FFmpeg's name for the layout ("yuv422p")
  Family family = Family::kUnsupported;  // of the work layout
  int planes = 0;          // planes in memory
  int packed_bytes = 0;    // bytes per pixel of plane 0 for packed layouts, 1 for planar ones
  int shift_x = 0, shift_y = 0;  // chroma subsampling: chroma planes are (size + (1 << shift) - 1) >> shift
  bool chroma = false;     // planes 1 and 2 are U and V
  bool alpha = false;      // a full-size alpha plane (plane 3 with chroma, 1 without) or, packed, byte 3
  Repack repack = Repack::kNone;
  int work = -1;           // the code the effects run in: the layout itself unless it is repacked
  // Where Y, U and V lie when they share planes (packed 4:2:2: all in one;
  // NV12, NV21: U and V in pairs), for the routines that read and write such
  // samples where they are (sample views).
  Placement samples[3] = {};
  constexpr bool known() const { return code >= 0; }
  // Whether the components share a plane at the placements `samples` gives.
  constexpr bool interleaved() const { return samples[0].step > 0; }
  // Interleaved with luma a plane of its own and U, V in pairs (NV12, NV21).
  constexpr bool chroma_in_pairs() const { return interleaved() && samples[0].step == 1; }
  constexpr bool direct() const { return known() && repack == Repack::kNone; }
  // The plane of the alpha samples in a planar layout (-1 without).
  constexpr int alpha_plane() const { return family == Family::kPlanar && alpha ? (chroma ? 3 : 1) : -1; }
};

namespace detail {
inline constexpr Layout kLayouts[] = {
    {kYUV420P, "yuv420p", Family::kPlanar, 3, 1, 1, 1, true, false, Repack::kNone, kYUV420P},
    {kYUVA420P, "yuva420p", Family::kPlanar, 4, 1, 1, 1, true, true, Repack::kNone, kYUVA420P},
    {kYUV422P, "yuv422p", Family::kPlanar, 3, 1, 1, 0, true, false, Repack::kNone, kYUV422P},
    {kYUVA422P, "yuva422p", Family::kPlanar, 4, 1, 1, 0, true, true, Repack::kNone, kYUVA422P},
    {kYUV444P, "yuv444p", Family::kPlanar, 3, 1, 0, 0, true, false, Repack::kNone, kYUV444P},
    {kYUVA444P, "yuva444p", Family::kPlanar, 4, 1, 0, 0, true, true, Repack::kNone, kYUVA444P},
    {kGRAY8, "gray", Family::kPlanar, 1, 1, 0, 0, false, false, Repack::kNone, kGRAY8},
    {kNV12, "nv12", Family::kPlanar, 2, 1, 1, 1, true, false, Repack::kSemiPlanarUV, kYUV420P,
     {{0, 0, 1}, {1, 0, 2}, {1, 1, 2}}},
    {kNV21, "nv21", Family::kPlanar, 2, 1, 1, 1, true, false, Repack::kSemiPlanarVU, kYUV420P,
     {{0, 0, 1}, {1, 1, 2}, {1, 0, 2}}},
    {kYUYV422, "yuyv422", Family::kPlanar, 1, 2, 1, 0, true, false, Repack::kYUYV, kYUV422P,
     {{0, 0, 2}, {0, 1, 4}, {0, 3, 4}}},
    {kUYVY422, "uyvy422", Family::kPlanar, 1, 2, 1, 0, true, false, Repack::kUYVY, kYUV422P,
     {{0, 1, 2}, {0, 0, 4}, {0, 2, 4}}},
    {kRGB24, "rgb24", Family::kPacked3, 1, 3, 0, 0, false, false, Repack::kNone, kRGB24},
    {kBGR24, "bgr24", Family::kPacked3, 1, 3, 0, 0, false, false, Repack::kNone, kBGR24},
    {kRGBA, "rgba", Family::kPacked4, 1, 4, 0, 0, false, true, Repack::kNone, kRGBA},
    {kBGRA, "bgra", Family::kPacked4, 1, 4, 0, 0, false, true, Repack::kNone, kBGRA},
    {kARGB, "argb", Family::kPacked4, 1, 4, 0, 0, false, true, Repack::kAlphaFirst, kRGBA},
    {kABGR, "abgr", Family::kPacked4, 1, 4, 0, 0, false, true, Repack::kAlphaFirst, kBGRA},
    {kRGB0, "rgb0", Family::kPacked4, 1, 4, 0, 0, false, false, Repack::kNone, kRGB0},
    {kBGR0, "bgr0", Family::kPacked4, 1, 4, 0, 0, false, false, Repack::kNone, kBGR0},
    {k0RGB, "0rgb", Family::kPacked4, 1, 4, 0, 0, false, false, Repack::kAlphaFirst, kRGB0},
    {k0BGR, "0bgr", Family::kPacked4, 1, 4, 0, 0, false, false, Repack::kAlphaFirst, kBGR0},
};
inline constexpr Layout kNoLayout{};
}  // namespace detail

// Every layout, in the order lists show them.
inline constexpr const Layout* all_layouts() { return detail::kLayouts; }
inline constexpr int kLayoutCount = static_cast<int>(sizeof detail::kLayouts / sizeof detail::kLayouts[0]);

// The layout of a code; an unknown code gives a layout that is not known().
constexpr const Layout& layout_of(int code) {
  for (const Layout& l : detail::kLayouts)
    if (l.code == code) return l;
  return detail::kNoLayout;
}

// The family a routine sees for a code, by its layout alone (BGR24 is a 3-byte
// packed format): repacked and unknown codes are unsupported, as the routines
// never take them; which families a routine handles is its own business.
constexpr Family family_of(int code) {
  const Layout& l = layout_of(code);
  return l.direct() ? l.family : Family::kUnsupported;
}

constexpr bool is_planar(Family f) { return f == Family::kPlanar; }

// Planes a code uses in memory (0 when unknown).
constexpr int plane_count(int code) { return layout_of(code).planes; }

// Bytes per pixel of plane 0 (1 for the planar layouts, 2 for YUYV and UYVY
// counted per pixel, 0 when unknown).
constexpr int packed_bytes(int code) { return layout_of(code).packed_bytes; }

// Whether bands must start on even rows: the layouts whose chroma rows each
// belong to two frame rows.
constexpr bool pairs_rows(int code) { return layout_of(code).shift_y == 1; }

// A size subsampled by `shift`, rounded up: a 5 x 3 frame has 3 x 2 samples in
// its 4:2:0 chroma planes.
constexpr int subsampled(int size, int shift) {
  return static_cast<int>((static_cast<long long>(size) + (1LL << shift) - 1) >> shift);
}
constexpr int chroma_size(int luma_size) { return subsampled(luma_size, 1); }

// The picture part of plane p of a width x height frame of `code`: samples
// per row, rows, and bytes per sample.
struct PlaneExtent {
  int samples = 0, rows = 0, bytes_per_sample = 0;
  constexpr long long row_bytes() const { return static_cast<long long>(samples) * bytes_per_sample; }
};

constexpr PlaneExtent plane_extent(int code, int p, int width, int height) {
  const Layout& l = layout_of(code);
  if (p < 0 || p >= l.planes) return {};
  switch (l.repack) {
    case Repack::kSemiPlanarUV:
    case Repack::kSemiPlanarVU:  // plane 1: chroma pairs
      return p == 0 ? PlaneExtent{width, height, 1} : PlaneExtent{chroma_size(width), chroma_size(height), 2};
    case Repack::kYUYV:
    case Repack::kUYVY:  // two pixels in 4 bytes; an odd width ends on a whole pair
      return {chroma_size(width), height, 4};
    default:
      break;
  }
  if (l.family != Family::kPlanar) return {width, height, l.packed_bytes};
  const bool chroma = l.chroma && (p == 1 || p == 2);
  return chroma ? PlaneExtent{subsampled(width, l.shift_x), subsampled(height, l.shift_y), 1}
                : PlaneExtent{width, height, 1};
}

}  // namespace bandfx
