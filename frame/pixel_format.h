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
  // Deep samples: 16-bit little-endian words holding 10, 12 or 16 bits
  // (Layout::depth). Planar YUV and grey, and packed RGB, the routines take
  // directly...
  kYUV420P10 = 1037,
  kYUV420P12 = 1038,
  kYUV420P16 = 1039,
  kYUV422P10 = 1040,
  kYUV422P12 = 1041,
  kYUV422P16 = 1042,
  kYUV444P10 = 1043,
  kYUV444P12 = 1044,
  kYUV444P16 = 1045,
  kYUVA420P10 = 1046,
  kYUVA420P16 = 1047,
  kYUVA422P10 = 1048,
  kYUVA422P12 = 1049,
  kYUVA422P16 = 1050,
  kYUVA444P10 = 1051,
  kYUVA444P12 = 1052,
  kYUVA444P16 = 1053,
  kGRAY10 = 1054,
  kGRAY16 = 1055,
  kRGB48 = 1056,
  kBGR48 = 1057,
  kRGBA64 = 1058,
  kBGRA64 = 1059,
  // ...packed RGB words at 10 and 12 bits, the work layouts of planar RGB
  // (no FFmpeg layout of their own)...
  kRGB48D10 = 1060,
  kRGB48D12 = 1061,
  // ...and the repacked ones: semi-planar 4:2:0 words (P010: the value in the
  // top 10 bits) and planar G, B, R.
  kP010 = 1062,
  kP016 = 1063,
  kGBRP10 = 1064,
  kGBRP12 = 1065,
  kGBRP16 = 1066,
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
inline constexpr int kEndOwnCode = kGBRP16 + 1;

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
  kPlanarRGB,     // planes G, B, R of the work layout's packed R G B words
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
  int sample_bytes = 1;    // bytes of one sample: 1, or 2 (a little-endian 16-bit word)
  int depth = 8;           // bits of a sample's value: 8, or 10, 12, 16 in words
  int value_shift = 0;     // where the value sits in its word: 0 the low bits, 6 P010's top ten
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
  constexpr bool deep() const { return sample_bytes == 2; }
  // The largest value a sample holds: 2^depth - 1.
  constexpr int max_value() const { return (1 << depth) - 1; }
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
    {kNV12, "nv12", Family::kPlanar, 2, 1, 1, 1, true, false, Repack::kSemiPlanarUV, kYUV420P, 1, 8, 0,
     {{0, 0, 1}, {1, 0, 2}, {1, 1, 2}}},
    {kNV21, "nv21", Family::kPlanar, 2, 1, 1, 1, true, false, Repack::kSemiPlanarVU, kYUV420P, 1, 8, 0,
     {{0, 0, 1}, {1, 1, 2}, {1, 0, 2}}},
    {kYUYV422, "yuyv422", Family::kPlanar, 1, 2, 1, 0, true, false, Repack::kYUYV, kYUV422P, 1, 8, 0,
     {{0, 0, 2}, {0, 1, 4}, {0, 3, 4}}},
    {kUYVY422, "uyvy422", Family::kPlanar, 1, 2, 1, 0, true, false, Repack::kUYVY, kYUV422P, 1, 8, 0,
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
    // Deep samples (kDeepLayoutCount of them, after the byte layouts).
    {kYUV420P10, "yuv420p10le", Family::kPlanar, 3, 2, 1, 1, true, false, Repack::kNone, kYUV420P10, 2, 10},
    {kYUV420P12, "yuv420p12le", Family::kPlanar, 3, 2, 1, 1, true, false, Repack::kNone, kYUV420P12, 2, 12},
    {kYUV420P16, "yuv420p16le", Family::kPlanar, 3, 2, 1, 1, true, false, Repack::kNone, kYUV420P16, 2, 16},
    {kYUVA420P10, "yuva420p10le", Family::kPlanar, 4, 2, 1, 1, true, true, Repack::kNone, kYUVA420P10, 2, 10},
    {kYUVA420P16, "yuva420p16le", Family::kPlanar, 4, 2, 1, 1, true, true, Repack::kNone, kYUVA420P16, 2, 16},
    {kYUV422P10, "yuv422p10le", Family::kPlanar, 3, 2, 1, 0, true, false, Repack::kNone, kYUV422P10, 2, 10},
    {kYUV422P12, "yuv422p12le", Family::kPlanar, 3, 2, 1, 0, true, false, Repack::kNone, kYUV422P12, 2, 12},
    {kYUV422P16, "yuv422p16le", Family::kPlanar, 3, 2, 1, 0, true, false, Repack::kNone, kYUV422P16, 2, 16},
    {kYUVA422P10, "yuva422p10le", Family::kPlanar, 4, 2, 1, 0, true, true, Repack::kNone, kYUVA422P10, 2, 10},
    {kYUVA422P12, "yuva422p12le", Family::kPlanar, 4, 2, 1, 0, true, true, Repack::kNone, kYUVA422P12, 2, 12},
    {kYUVA422P16, "yuva422p16le", Family::kPlanar, 4, 2, 1, 0, true, true, Repack::kNone, kYUVA422P16, 2, 16},
    {kYUV444P10, "yuv444p10le", Family::kPlanar, 3, 2, 0, 0, true, false, Repack::kNone, kYUV444P10, 2, 10},
    {kYUV444P12, "yuv444p12le", Family::kPlanar, 3, 2, 0, 0, true, false, Repack::kNone, kYUV444P12, 2, 12},
    {kYUV444P16, "yuv444p16le", Family::kPlanar, 3, 2, 0, 0, true, false, Repack::kNone, kYUV444P16, 2, 16},
    {kYUVA444P10, "yuva444p10le", Family::kPlanar, 4, 2, 0, 0, true, true, Repack::kNone, kYUVA444P10, 2, 10},
    {kYUVA444P12, "yuva444p12le", Family::kPlanar, 4, 2, 0, 0, true, true, Repack::kNone, kYUVA444P12, 2, 12},
    {kYUVA444P16, "yuva444p16le", Family::kPlanar, 4, 2, 0, 0, true, true, Repack::kNone, kYUVA444P16, 2, 16},
    {kGRAY10, "gray10le", Family::kPlanar, 1, 2, 0, 0, false, false, Repack::kNone, kGRAY10, 2, 10},
    {kGRAY16, "gray16le", Family::kPlanar, 1, 2, 0, 0, false, false, Repack::kNone, kGRAY16, 2, 16},
    {kP010, "p010le", Family::kPlanar, 2, 2, 1, 1, true, false, Repack::kSemiPlanarUV, kYUV420P10, 2, 10, 6},
    {kP016, "p016le", Family::kPlanar, 2, 2, 1, 1, true, false, Repack::kSemiPlanarUV, kYUV420P16, 2, 16},
    {kRGB48, "rgb48le", Family::kPacked3, 1, 6, 0, 0, false, false, Repack::kNone, kRGB48, 2, 16},
    {kBGR48, "bgr48le", Family::kPacked3, 1, 6, 0, 0, false, false, Repack::kNone, kBGR48, 2, 16},
    {kRGBA64, "rgba64le", Family::kPacked4, 1, 8, 0, 0, false, true, Repack::kNone, kRGBA64, 2, 16},
    {kBGRA64, "bgra64le", Family::kPacked4, 1, 8, 0, 0, false, true, Repack::kNone, kBGRA64, 2, 16},
    {kRGB48D10, "rgb48le-10", Family::kPacked3, 1, 6, 0, 0, false, false, Repack::kNone, kRGB48D10, 2, 10},
    {kRGB48D12, "rgb48le-12", Family::kPacked3, 1, 6, 0, 0, false, false, Repack::kNone, kRGB48D12, 2, 12},
    {kGBRP10, "gbrp10le", Family::kPacked3, 3, 2, 0, 0, false, false, Repack::kPlanarRGB, kRGB48D10, 2, 10},
    {kGBRP12, "gbrp12le", Family::kPacked3, 3, 2, 0, 0, false, false, Repack::kPlanarRGB, kRGB48D12, 2, 12},
    {kGBRP16, "gbrp16le", Family::kPacked3, 3, 2, 0, 0, false, false, Repack::kPlanarRGB, kRGB48, 2, 16},
};
inline constexpr Layout kNoLayout{};
}  // namespace detail

// Every layout of byte samples, in the order lists show them: what the hosts
// take today. The deep layouts follow them in the same table.
inline constexpr const Layout* all_layouts() { return detail::kLayouts; }
inline constexpr int kLayoutCount = 21;
static_assert(detail::kLayouts[kLayoutCount - 1].code == k0BGR && detail::kLayouts[kLayoutCount].deep());
// The layouts of 16-bit words, and every layout of either kind.
inline constexpr const Layout* deep_layouts() { return detail::kLayouts + kLayoutCount; }
inline constexpr int kEveryLayoutCount = static_cast<int>(sizeof detail::kLayouts / sizeof detail::kLayouts[0]);
inline constexpr int kDeepLayoutCount = kEveryLayoutCount - kLayoutCount;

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

// Bytes per pixel of plane 0 (a sample's bytes for the planar layouts, 2 for
// YUYV and UYVY counted per pixel, 0 when unknown).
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
  const int b = l.sample_bytes;
  switch (l.repack) {
    case Repack::kSemiPlanarUV:
    case Repack::kSemiPlanarVU:  // plane 1: chroma pairs
      return p == 0 ? PlaneExtent{width, height, b} : PlaneExtent{chroma_size(width), chroma_size(height), 2 * b};
    case Repack::kYUYV:
    case Repack::kUYVY:  // two pixels in 4 bytes; an odd width ends on a whole pair
      return {chroma_size(width), height, 4};
    case Repack::kPlanarRGB:  // three full-size planes
      return {width, height, b};
    default:
      break;
  }
  if (l.family != Family::kPlanar) return {width, height, l.packed_bytes};
  const bool chroma = l.chroma && (p == 1 || p == 2);
  return chroma ? PlaneExtent{subsampled(width, l.shift_x), subsampled(height, l.shift_y), b}
                : PlaneExtent{width, height, b};
}

}  // namespace bandfx
