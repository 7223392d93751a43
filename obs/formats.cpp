// SPDX-License-Identifier: MIT
#include "obs/formats.h"

#include "frame/pixel_format.h"

namespace bandfx::obs {

namespace {

// Each pair by its planes as OBS lays them out (media-io/video-frame.c):
// I420, I422, I444: Y, U, V planes with chroma halved both ways, across only,
// not at all; I40A, I42A, YUVA: the same with a full-size alpha plane last;
// NV12: Y, then U V pairs at 4:2:0; YUY2: Y0 U Y1 V and UYVY: U Y0 V Y1 per
// two pixels; Y800: one plane of luma; RGBA, BGRA: bytes in that order with
// alpha last; BGRX: B G R and a filler byte; BGR3: B G R. The deep ones in
// little-endian words: I010 (4:2:0) and I210 (4:2:2) of 10 bits, I412 (4:4:4)
// and YA2L (4:4:4 with alpha) of 12 bits, low bits used; P010: Y, then U V
// pairs at 4:2:0, the 10 bits in each word's high bits.
constexpr FormatPair kPairs[] = {
    {VIDEO_FORMAT_I420, kYUV420P},  {VIDEO_FORMAT_I40A, kYUVA420P}, {VIDEO_FORMAT_I422, kYUV422P},
    {VIDEO_FORMAT_I42A, kYUVA422P}, {VIDEO_FORMAT_I444, kYUV444P},  {VIDEO_FORMAT_YUVA, kYUVA444P},
    {VIDEO_FORMAT_Y800, kGRAY8},    {VIDEO_FORMAT_NV12, kNV12},     {VIDEO_FORMAT_YUY2, kYUYV422},
    {VIDEO_FORMAT_UYVY, kUYVY422},  {VIDEO_FORMAT_BGR3, kBGR24},    {VIDEO_FORMAT_RGBA, kRGBA},
    {VIDEO_FORMAT_BGRA, kBGRA},     {VIDEO_FORMAT_BGRX, kBGR0},     {VIDEO_FORMAT_I010, kYUV420P10},
    {VIDEO_FORMAT_P010, kP010},     {VIDEO_FORMAT_I210, kYUV422P10}, {VIDEO_FORMAT_I412, kYUV444P12},
    {VIDEO_FORMAT_YA2L, kYUVA444P12},
};

}  // namespace

std::span<const FormatPair> format_pairs() { return kPairs; }

int layout_code(video_format video) {
  for (const FormatPair& p : kPairs) {
    if (p.video == video) return p.code;
  }
  return -1;
}

}  // namespace bandfx::obs
