// SPDX-License-Identifier: MIT
#include "host/format_map.h"

#include <array>
#include <cctype>
#include <charconv>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "frame/pixel_format.h"

namespace bandfx::host {
namespace {

// Answers every format lookup by walking this one table from the top and returning the first
// match, so a format added as a row here reaches all the functions below at once. offer_format()
// tries library_code() first and falls back on FFmpeg's descriptor flags. The four formats it
// falls back to need their rows here, or library_code() would give -1 for its answer.
constexpr std::array<FormatEntry, 8> kTable{{
    {kYUV420P, AV_PIX_FMT_YUV420P, "yuv420p"},
    {kRGB24, AV_PIX_FMT_RGB24, "rgb24"},
    {kBGR24, AV_PIX_FMT_BGR24, "bgr24"},
    {kRGBA, AV_PIX_FMT_RGBA, "rgba"},
    {kBGRA, AV_PIX_FMT_BGRA, "bgra"},
    {kYUVA420P, AV_PIX_FMT_YUVA420P, "yuva420p"},
    {kRGB0, AV_PIX_FMT_RGB0, "rgb0"},
    {kBGR0, AV_PIX_FMT_BGR0, "bgr0"},
}};

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::span<const FormatEntry> format_table() { return kTable; }

int library_code(AVPixelFormat format) {
  for (const auto& e : kTable)
    if (e.av == format) return e.code;
  return -1;
}

AVPixelFormat offer_format(AVPixelFormat format) {
  if (library_code(format) >= 0) return format;
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  // Hardware formats have a descriptor but no pixels in ordinary memory to convert, so they are
  // turned down like unknown ones.
  if (d == nullptr || (d->flags & AV_PIX_FMT_FLAG_HWACCEL)) return AV_PIX_FMT_NONE;
  // A palette counts as both RGB and alpha, so PAL8 becomes RGBA; YUV422P sets none of these flags
  // and becomes YUV420P.
  const bool alpha = (d->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL)) != 0;
  const bool rgb = (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0;
  if (rgb) return alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
  return alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
}

AVPixelFormat av_format(int code) {
  for (const auto& e : kTable)
    if (e.code == code) return e.av;
  return AV_PIX_FMT_NONE;
}

const FormatEntry* find_format(std::string_view text) {
  int code = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
  // The whole text must be digits: "28" is looked up as a code, "28x" as a name.
  const bool numeric = ec == std::errc() && end == text.data() + text.size() && !text.empty();
  for (const auto& e : kTable)
    if (numeric ? e.code == code : same_name(text, e.name)) return &e;
  return nullptr;
}

const char* code_name(int code) {
  for (const auto& e : kTable)
    if (e.code == code) return e.name;
  return "unknown";
}

}  // namespace bandfx::host
