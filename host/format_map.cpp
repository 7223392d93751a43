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

// The installed FFmpeg's number for each of the library's layouts; the names
// and the order come from the layouts' own description.
struct Pair {
  int code;
  AVPixelFormat av;
};
constexpr Pair kPairs[] = {
    {kYUV420P, AV_PIX_FMT_YUV420P},   {kYUVA420P, AV_PIX_FMT_YUVA420P}, {kYUV422P, AV_PIX_FMT_YUV422P},
    {kYUVA422P, AV_PIX_FMT_YUVA422P}, {kYUV444P, AV_PIX_FMT_YUV444P},   {kYUVA444P, AV_PIX_FMT_YUVA444P},
    {kGRAY8, AV_PIX_FMT_GRAY8},       {kNV12, AV_PIX_FMT_NV12},         {kNV21, AV_PIX_FMT_NV21},
    {kYUYV422, AV_PIX_FMT_YUYV422},   {kUYVY422, AV_PIX_FMT_UYVY422},   {kRGB24, AV_PIX_FMT_RGB24},
    {kBGR24, AV_PIX_FMT_BGR24},       {kRGBA, AV_PIX_FMT_RGBA},         {kBGRA, AV_PIX_FMT_BGRA},
    {kARGB, AV_PIX_FMT_ARGB},         {kABGR, AV_PIX_FMT_ABGR},         {kRGB0, AV_PIX_FMT_RGB0},
    {kBGR0, AV_PIX_FMT_BGR0},         {k0RGB, AV_PIX_FMT_0RGB},         {k0BGR, AV_PIX_FMT_0BGR},
};
static_assert(std::size(kPairs) == kLayoutCount, "every layout has its FFmpeg number");

constexpr AVPixelFormat paired(int code) {
  for (const Pair& p : kPairs)
    if (p.code == code) return p.av;
  return AV_PIX_FMT_NONE;
}

constexpr std::array<FormatEntry, kLayoutCount> make_table() {
  std::array<FormatEntry, kLayoutCount> table{};
  for (int i = 0; i < kLayoutCount; ++i) {
    const Layout& l = all_layouts()[i];
    table[i] = {l.code, paired(l.code), l.name};
  }
  return table;
}
constexpr std::array<FormatEntry, kLayoutCount> kTable = make_table();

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
  if (is_interface_code(library_code(format))) return format;
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  if (d == nullptr || (d->flags & AV_PIX_FMT_FLAG_HWACCEL)) return AV_PIX_FMT_NONE;
  const bool alpha = (d->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL)) != 0;
  const bool rgb = (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0;
  if (rgb) return alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
  return alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
}

AVPixelFormat nearest_layout(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  if (d == nullptr || library_code(format) >= 0 || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL |
                                                            AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BAYER)))
    return AV_PIX_FMT_NONE;
  const bool alpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
  for (const auto& e : kTable) {
    const AVPixFmtDescriptor* t = av_pix_fmt_desc_get(e.av);
    if (!(t->flags & AV_PIX_FMT_FLAG_PLANAR) && t->nb_components > 1) continue;  // the packed ones repack
    if (t->nb_components == d->nb_components && ((t->flags & AV_PIX_FMT_FLAG_ALPHA) != 0) == alpha &&
        !(t->flags & AV_PIX_FMT_FLAG_RGB) && t->log2_chroma_w == d->log2_chroma_w &&
        t->log2_chroma_h == d->log2_chroma_h)
      return e.av;
  }
  return AV_PIX_FMT_NONE;
}

AVPixelFormat av_format(int code) {
  for (const auto& e : kTable)
    if (e.code == code) return e.av;
  return AV_PIX_FMT_NONE;
}

const FormatEntry* find_format(std::string_view text) {
  int code = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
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
