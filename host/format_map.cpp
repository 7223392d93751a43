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
// and the order come from the layouts' own description. The packed RGB words
// of 10 and 12 bits are work layouts only (of gbrp10/12), with no FFmpeg
// number: frames never come or go in them.
struct Pair {
  int code;
  AVPixelFormat av;
};
// Rows may stand in any order, because make_table() takes its order and names from all_layouts().
// A layout added there needs one row here, with AV_PIX_FMT_NONE if FFmpeg has no such format, or
// the static_assert below stops the build.
constexpr Pair kPairs[] = {
    {kYUV420P, AV_PIX_FMT_YUV420P},   {kYUVA420P, AV_PIX_FMT_YUVA420P}, {kYUV422P, AV_PIX_FMT_YUV422P},
    {kYUVA422P, AV_PIX_FMT_YUVA422P}, {kYUV444P, AV_PIX_FMT_YUV444P},   {kYUVA444P, AV_PIX_FMT_YUVA444P},
    {kGRAY8, AV_PIX_FMT_GRAY8},       {kNV12, AV_PIX_FMT_NV12},         {kNV21, AV_PIX_FMT_NV21},
    {kYUYV422, AV_PIX_FMT_YUYV422},   {kUYVY422, AV_PIX_FMT_UYVY422},   {kRGB24, AV_PIX_FMT_RGB24},
    {kBGR24, AV_PIX_FMT_BGR24},       {kRGBA, AV_PIX_FMT_RGBA},         {kBGRA, AV_PIX_FMT_BGRA},
    {kARGB, AV_PIX_FMT_ARGB},         {kABGR, AV_PIX_FMT_ABGR},         {kRGB0, AV_PIX_FMT_RGB0},
    {kBGR0, AV_PIX_FMT_BGR0},         {k0RGB, AV_PIX_FMT_0RGB},         {k0BGR, AV_PIX_FMT_0BGR},
    // 16-bit little-endian words.
    {kYUV420P10, AV_PIX_FMT_YUV420P10LE},   {kYUV420P12, AV_PIX_FMT_YUV420P12LE},
    {kYUV420P16, AV_PIX_FMT_YUV420P16LE},   {kYUVA420P10, AV_PIX_FMT_YUVA420P10LE},
    {kYUVA420P16, AV_PIX_FMT_YUVA420P16LE}, {kYUV422P10, AV_PIX_FMT_YUV422P10LE},
    {kYUV422P12, AV_PIX_FMT_YUV422P12LE},   {kYUV422P16, AV_PIX_FMT_YUV422P16LE},
    {kYUVA422P10, AV_PIX_FMT_YUVA422P10LE}, {kYUVA422P12, AV_PIX_FMT_YUVA422P12LE},
    {kYUVA422P16, AV_PIX_FMT_YUVA422P16LE}, {kYUV444P10, AV_PIX_FMT_YUV444P10LE},
    {kYUV444P12, AV_PIX_FMT_YUV444P12LE},   {kYUV444P16, AV_PIX_FMT_YUV444P16LE},
    {kYUVA444P10, AV_PIX_FMT_YUVA444P10LE}, {kYUVA444P12, AV_PIX_FMT_YUVA444P12LE},
    {kYUVA444P16, AV_PIX_FMT_YUVA444P16LE}, {kGRAY10, AV_PIX_FMT_GRAY10LE},
    {kGRAY16, AV_PIX_FMT_GRAY16LE},         {kP010, AV_PIX_FMT_P010LE},
    {kP016, AV_PIX_FMT_P016LE},             {kRGB48, AV_PIX_FMT_RGB48LE},
    {kBGR48, AV_PIX_FMT_BGR48LE},           {kRGBA64, AV_PIX_FMT_RGBA64LE},
    {kBGRA64, AV_PIX_FMT_BGRA64LE},         {kRGB48D10, AV_PIX_FMT_NONE},
    {kRGB48D12, AV_PIX_FMT_NONE},           {kGBRP10, AV_PIX_FMT_GBRP10LE},
    {kGBRP12, AV_PIX_FMT_GBRP12LE},         {kGBRP16, AV_PIX_FMT_GBRP16LE},
};
// Counts the rows for each layout's code at compile time; a missing layout gives 0 and a repeated
// one 2 or more, and both fail.
constexpr bool each_layout_paired_once() {
  for (int i = 0; i < kLayoutCount + kDeepLayoutCount; ++i) {
    int found = 0;
    for (const Pair& p : kPairs) found += p.code == all_layouts()[i].code;
    if (found != 1) return false;
  }
  // With each layout found once, equal sizes also rule out a row whose code belongs to no layout.
  return std::size(kPairs) == kLayoutCount + kDeepLayoutCount;
}
static_assert(each_layout_paired_once(), "every layout has its FFmpeg number, or none, once");

// AV_PIX_FMT_NONE has two meanings here: a code without a row, and a work layout that has a row
// but no FFmpeg number.
constexpr AVPixelFormat paired(int code) {
  for (const Pair& p : kPairs)
    if (p.code == code) return p.av;
  return AV_PIX_FMT_NONE;
}

// The layouts frames come and go in: those with an FFmpeg number.
constexpr int kListed = [] {
  // Counted at compile time because it is the size of the array that make_table() fills.
  int n = 0;
  for (const Pair& p : kPairs) n += p.av != AV_PIX_FMT_NONE;
  return n;
}();

// Follows the order of all_layouts() and skips work layouts. The static_assert pairs each layout
// once, so n ends at exactly kListed: no write passes the end and no entry stays blank.
constexpr std::array<FormatEntry, kListed> make_table() {
  std::array<FormatEntry, kListed> table{};
  int n = 0;
  for (int i = 0; i < kLayoutCount + kDeepLayoutCount; ++i) {
    const Layout& l = all_layouts()[i];
    if (paired(l.code) != AV_PIX_FMT_NONE) table[n++] = {l.code, paired(l.code), l.name};
  }
  return table;
}
// Static storage, so the span from format_table() and the pointers from find_format() hold for the
// whole run.
constexpr std::array<FormatEntry, kListed> kTable = make_table();

// tolower() is undefined for negative values other than EOF, hence the casts to unsigned char
// before each call.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::span<const FormatEntry> format_table() { return kTable; }

// AV_PIX_FMT_NONE gives -1 as well, since work layouts are not in kTable; searching kPairs instead
// would return the code of the first of them.
int library_code(AVPixelFormat format) {
  for (const auto& e : kTable)
    if (e.av == format) return e.code;
  return -1;
}

// Reduces a format to two questions, RGB or not and alpha or not. So gbrap becomes rgba,
// yuv422p10le becomes yuv420p and ya8 becomes yuva420p; depth and chroma size play no part.
AVPixelFormat offer_format(AVPixelFormat format) {
  if (is_interface_code(library_code(format))) return format;
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  // Hardware frames hold handles to surfaces rather than pixels in memory, so they are refused
  // like formats FFmpeg does not describe.
  if (d == nullptr || (d->flags & AV_PIX_FMT_FLAG_HWACCEL)) return AV_PIX_FMT_NONE;
  // A palette's entries are 32-bit colours with alpha, so PAL counts both as alpha here and as RGB
  // below: pal8 is offered as rgba.
  const bool alpha = (d->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL)) != 0;
  const bool rgb = (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0;
  if (rgb) return alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
  return alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
}

// The format must be one FFmpeg describes, as its descriptor is read without a null test. Both
// callers see to that: nearest_layout() tests it first, and negotiate() asks only when a library
// code was found.
AVPixelFormat nearest_word_layout(AVPixelFormat format, const std::function<bool(int)>& takes) {
  // Big-endian words: the same layout in little-endian ones where it is taken.
  const AVPixelFormat twin = av_pix_fmt_swap_endianness(format);
  // For a little-endian input the twin is the big-endian format, which kTable does not list, so
  // the search below decides. For yuv420p10be the twin is yuv420p10le.
  if (twin != AV_PIX_FMT_NONE && library_code(twin) >= 0 && takes(library_code(twin))) return twin;
  const bool alpha = (av_pix_fmt_desc_get(format)->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
  AVPixelFormat best = AV_PIX_FMT_NONE;
  // A knockout: the first accepted layout starts as best, then FFmpeg compares the holder with
  // each later one. The alpha flag makes losing alpha count when the source has it.
  for (const auto& e : kTable)
    if (layout_of(e.code).deep() && takes(e.code))
      best = best == AV_PIX_FMT_NONE ? e.av : av_find_best_pix_fmt_of_2(best, e.av, format, alpha, nullptr);
  return best;
}

// AV_PIX_FMT_NONE also answers a format that already has a library code; negotiate() then uses the
// input's own code.
AVPixelFormat nearest_layout(AVPixelFormat format, const std::function<bool(int)>& takes) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  if (d == nullptr || library_code(format) >= 0 || (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                                                            AV_PIX_FMT_FLAG_BAYER)))
    return AV_PIX_FMT_NONE;
  // When no word layout is accepted, a deep YUV or grey format goes on to the 8-bit search below:
  // yuv422p10be can still end as yuv422p.
  if (d->comp[0].depth > 8) {
    const AVPixelFormat words = nearest_word_layout(format, takes);
    if (words != AV_PIX_FMT_NONE) return words;
  }
  // 8-bit RGB without a code, such as gbrp, is left to the format the plug-in answers to the
  // offer.
  if (d->flags & AV_PIX_FMT_FLAG_RGB) return AV_PIX_FMT_NONE;
  const bool alpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
  for (const auto& e : kTable) {
    if (layout_of(e.code).deep()) continue;
    const AVPixFmtDescriptor* t = av_pix_fmt_desc_get(e.av);
    // Single-component grey is not flagged planar either, so the component count keeps it in the
    // search.
    if (!(t->flags & AV_PIX_FMT_FLAG_PLANAR) && t->nb_components > 1) continue;  // the packed ones repack
    // The first match wins, so table order matters: nv12 has the same component count and chroma
    // shifts as yuv420p. yuvj444p (shifts 0 and 0) matches yuv444p, while yuv411p (2 and 0)
    // matches nothing.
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

// Text is a code only if the number uses all of it: "0" finds code 0, but "0rgb" stops at the 'r'
// and is compared as a name. Empty text matches nothing.
const FormatEntry* find_format(std::string_view text) {
  int code = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
  const bool numeric = ec == std::errc() && end == text.data() + text.size() && !text.empty();
  for (const auto& e : kTable)
    if (numeric ? e.code == code : same_name(text, e.name)) return &e;
  return nullptr;
}

// Work layouts are not in kTable, so their codes also come out as "unknown", as does -1.
const char* code_name(int code) {
  for (const auto& e : kTable)
    if (e.code == code) return e.name;
  return "unknown";
}

}  // namespace bandfx::host
