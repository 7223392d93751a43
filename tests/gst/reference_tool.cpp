// SPDX-License-Identifier: MIT
// Checks raw frames written by gst-launch-1.0: out.raw must be the library's
// result for every frame of in.raw (GStreamer's default layout for the format
// and size), with the block of `strength`.
//   bandfx_gst_reference EFFECT-NICK STRENGTH SEED FORMAT WIDTH HEIGHT IN.raw OUT.raw
// An effect whose exported calls differ from call to call (random grain) is
// compared with one whole-frame band call with the seed the element gives
// each buffer: frame k of the files is frame number k of a stream with a
// frame rate (videotestsrc's from PTS 0).
// Layouts outside the exported eight are compared with the library's C API,
// one whole-frame band.
//   bandfx_gst_reference --effects   the element's effect nicks, one a line
//   bandfx_gst_reference --formats   the element's formats of bytes, one a line
//   bandfx_gst_reference --deep-formats  those of 16-bit words
//   bandfx_gst_reference --elements  the per-effect elements, a line each:
//                                    the element, its effect's nick, the
//                                    seed it draws grain with (0: none)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gst/video/video.h>

#include "gst/formats.h"
#include "gst/grain_seed.h"
#include "frame/pixel_format.h"
#include "gst/properties.h"
#include "hostkit/editors.h"
#include "interface/bandfx.h"
#include "interface/catalogue.h"
#include "interface/entry_points.h"
#include "interface/image.h"

namespace {

std::vector<char> read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

AVFrame record(const GstVideoInfo& info, char* base, int code) {
  AVFrame f{};
  for (guint p = 0; p < GST_VIDEO_INFO_N_PLANES(&info); ++p) {
    f.data[p] = reinterpret_cast<uint8_t*>(base + GST_VIDEO_INFO_PLANE_OFFSET(&info, p));
    f.linesize[p] = GST_VIDEO_INFO_PLANE_STRIDE(&info, p);
  }
  f.width = GST_VIDEO_INFO_WIDTH(&info);
  f.height = GST_VIDEO_INFO_HEIGHT(&info);
  f.format = code;
  return f;
}

// The library on the whole frame: the exported call for its eight formats,
// the C API for the others; with `seeded`, one whole-frame band call with
// that seed.
bool render(const bandfx::EffectDescriptor& effect, AVFrame* dst, const AVFrame* src, void* block,
            const bandfx_render_options* seeded) {
  if (bandfx::is_interface_code(src->format) && seeded == nullptr) {
    filter_video_frame(dst, src, effect.name, block, nullptr, 0, src->height);
    return true;
  }
  using bandfx::image_of;
  const bandfx_image d = image_of(*dst), s = image_of(*src);
  return bandfx_render_band(effect.name, block, &d, &s, 0, src->height, seeded) == BANDFX_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--effects") == 0) {
    for (const bandfx::EffectDescriptor* e : bandfx::catalogue()) std::printf("%s\n", bandfx::gst::gst_name(e->name).c_str());
    return 0;
  }
  const bool bytes = argc == 2 && std::strcmp(argv[1], "--formats") == 0;
  if (bytes || (argc == 2 && std::strcmp(argv[1], "--deep-formats") == 0)) {
    for (const bandfx::gst::FormatPair& p : bandfx::gst::format_pairs()) {
      if (bandfx::layout_of(p.code).deep() != bytes) std::printf("%s\n", gst_video_format_to_string(p.video));
    }
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--elements") == 0) {
    for (const bandfx::EffectDescriptor* e : bandfx::catalogue()) {
      if (!bandfx::hostkit::offered_in_editors(*e)) continue;
      std::printf("%s %s %llu\n", bandfx::gst::element_name(*e).c_str(), bandfx::gst::gst_name(e->name).c_str(),
                  static_cast<unsigned long long>(e->draws_grain ? bandfx::gst::kDefaultSeed : 0));
    }
    return 0;
  }
  if (argc != 9) {
    std::fprintf(stderr, "usage: %s EFFECT STRENGTH SEED FORMAT WIDTH HEIGHT IN.raw OUT.raw | --effects\n", argv[0]);
    return 2;
  }
  const bandfx::EffectDescriptor* effect = nullptr;
  for (const bandfx::EffectDescriptor* e : bandfx::catalogue()) {
    if (bandfx::gst::gst_name(e->name) == argv[1]) effect = e;
  }
  const GstVideoFormat format = gst_video_format_from_string(argv[4]);
  const int code = bandfx::gst::library_code(format);
  GstVideoInfo info;
  if (effect == nullptr || code < 0 ||
      !gst_video_info_set_format(&info, format, std::atoi(argv[5]), std::atoi(argv[6]))) {
    std::fprintf(stderr, "unknown effect or format\n");
    return 2;
  }
  const std::uint64_t seed = std::strtoull(argv[3], nullptr, 10);
  std::vector<char> in = read_all(argv[7]), out = read_all(argv[8]);
  const std::size_t size = GST_VIDEO_INFO_SIZE(&info);
  if (in.empty() || in.size() % size != 0 || out.size() != in.size()) {
    std::fprintf(stderr, "sizes: in %zu, out %zu, frame %zu\n", in.size(), out.size(), size);
    return 1;
  }
  int block_size = 0;
  void* block = GetParamBuffer(effect->name, std::atoi(argv[2]), &block_size);
  std::vector<char> expected(size), again(size);
  int result = 0;
  for (std::size_t frame = 0; frame < in.size() / size && result == 0; ++frame) {
    // Padding as the element left it: only the pictures are compared.
    std::memcpy(expected.data(), out.data() + frame * size, size);
    std::memcpy(again.data(), out.data() + frame * size, size);
    AVFrame src = record(info, in.data() + frame * size, code);
    AVFrame dst = record(info, expected.data(), code);
    AVFrame dst2 = record(info, again.data(), code);
    if (!render(*effect, &dst, &src, block, nullptr) || !render(*effect, &dst2, &src, block, nullptr)) {
      std::fprintf(stderr, "the library refuses %s frames\n", argv[4]);
      result = 1;
      break;
    }
    if (expected != again) {
      bandfx_render_options seeded{};
      seeded.seeded = 1;
      seeded.seed = bandfx::gst::buffer_seed(seed, {bandfx::gst::StreamPosition::kFrame, frame});
      render(*effect, &dst, &src, block, &seeded);
    }
    if (std::memcmp(expected.data(), out.data() + frame * size, size) != 0) {
      std::fprintf(stderr, "frame %zu differs from the library's\n", frame);
      result = 1;
    }
  }
  ReleaseParamBuffer(block);
  if (result == 0) std::printf("%zu frames equal the library's\n", in.size() / size);
  return result;
}
