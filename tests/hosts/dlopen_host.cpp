// SPDX-License-Identifier: MIT
// A host of the plug-in built the way a video application is: it dlopens the
// library, finds the five entry points by their exported names and calls them
// in the host's order (list, negotiate, get a block, bands of a frame on
// several threads, release).
//
//   bandfx_dlopen_host list  LIB   prints every effect and its negotiated formats
//   bandfx_dlopen_host check LIB   drives every effect through a frame, checking
//                                  what a host may rely on; exit 0 when all hold
//   bandfx_dlopen_host digests LIB prints a digest of every deterministic effect's
//                                  output per format, size, strength and split, and
//                                  of every effect's on every layout through the C
//                                  API (whole frames), so builds for different
//                                  processors can be compared
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "interface/bandfx.h"

namespace {

using GetInfoFn = const char* const* (*)();
using CheckFormatFn = int (*)(const char*, int);
using VideoFrameFn = int (*)(AVFrame*, const AVFrame*, const char*, void*, void*, int, int);
using GetParamFn = void* (*)(const char*, int, int*);
using GetParamMutableFn = void* (*)(char*, int, int*);
using ReleaseParamFn = void (*)(void*);

struct Plugin {
  void* handle = nullptr;
  GetInfoFn get_info = nullptr;
  CheckFormatFn check_format = nullptr;
  VideoFrameFn video_frame = nullptr;
  GetParamFn get_param = nullptr;
  GetParamMutableFn get_param_mutable = nullptr;
  ReleaseParamFn release_param = nullptr;
};

template <class Fn>
bool find(void* handle, const char* symbol, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(handle, symbol));
  if (fn == nullptr) std::fprintf(stderr, "entry point %s not found\n", symbol);
  return fn != nullptr;
}

bool load(const char* path, Plugin& p) {
  p.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (p.handle == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return false;
  }
  return find(p.handle, "KestGetInfo", p.get_info) && find(p.handle, "filter_check_format", p.check_format) &&
         find(p.handle, "filter_video_frame", p.video_frame) &&
         find(p.handle, "_Z14GetParamBufferPKciPi", p.get_param) &&
         find(p.handle, "_Z14GetParamBufferPciPi", p.get_param_mutable) &&
         find(p.handle, "_Z18ReleaseParamBufferPv", p.release_param);
}

// The library's own C API (bandfx.h), looked up as a host in another
// language would.
struct Api {
  int (*layout_count)() = nullptr;
  int (*layout_at)(int) = nullptr;
  int (*deep_layout_count)() = nullptr;
  int (*deep_layout_at)(int) = nullptr;
  const char* (*layout_name)(int) = nullptr;
  int (*plane_size)(int, int, int, int, int64_t*, int*) = nullptr;
  int (*layout_planes)(int) = nullptr;
  int (*effect_takes)(const char*, int) = nullptr;
  bandfx_block_new_fn block_new = nullptr;
  bandfx_block_free_fn block_free = nullptr;
  bandfx_render_band_fn render_band = nullptr;
};

bool load_api(void* handle, Api& a) {
  return find(handle, "bandfx_layout_count", a.layout_count) && find(handle, "bandfx_layout_at", a.layout_at) &&
         find(handle, "bandfx_deep_layout_count", a.deep_layout_count) &&
         find(handle, "bandfx_deep_layout_at", a.deep_layout_at) &&
         find(handle, "bandfx_layout_name", a.layout_name) && find(handle, "bandfx_plane_size", a.plane_size) &&
         find(handle, "bandfx_layout_planes", a.layout_planes) &&
         find(handle, "bandfx_effect_takes", a.effect_takes) && find(handle, "bandfx_block_new", a.block_new) &&
         find(handle, "bandfx_block_free", a.block_free) && find(handle, "bandfx_render_band", a.render_band);
}

// The library's format codes (the host's libavutil numbering).
constexpr int kYUV420P = 0, kRGB24 = 2, kBGR24 = 3, kRGBA = 28, kBGRA = 30, kYUVA420P = 35, kRGB0 = 296,
              kBGR0 = 298;
constexpr int kAllCodes[] = {kYUV420P, kRGB24, kBGR24, kRGBA, kBGRA, kYUVA420P, kRGB0, kBGR0};

const char* code_name(int code) {
  switch (code) {
    case kYUV420P: return "YUV420P";
    case kRGB24: return "RGB24";
    case kBGR24: return "BGR24";
    case kRGBA: return "RGBA";
    case kBGRA: return "BGRA";
    case kYUVA420P: return "YUVA420P";
    case kRGB0: return "RGB0";
    case kBGR0: return "BGR0";
    default: return "?";
  }
}

// A frame owned by this host: planes with some padding after every row.
struct HostFrame {
  AVFrame frame{};
  std::vector<std::uint8_t> planes[4];
  HostFrame(int format, int w, int h) {
    frame.format = format;
    frame.width = w;
    frame.height = h;
    const bool planar = format == kYUV420P || format == kYUVA420P;
    const int n = format == kYUVA420P ? 4 : planar ? 3 : 1;
    const int pixel = format == kRGB24 || format == kBGR24 ? 3 : 4;
    for (int p = 0; p < n; ++p) {
      const int cw = (w + 1) >> 1, ch = (h + 1) >> 1;
      const bool chroma = planar && (p == 1 || p == 2);
      const int bytes = planar ? (chroma ? cw : w) : w * pixel;
      const int rows = chroma ? ch : h;
      frame.linesize[p] = bytes + 32;
      planes[p].assign(static_cast<std::size_t>(frame.linesize[p]) * rows, 0);
      frame.data[p] = planes[p].data();
    }
  }
  HostFrame(const HostFrame&) = delete;
};


void fill(std::vector<std::uint8_t> (&planes)[4], std::uint32_t seed) {
  std::mt19937 rng(seed);
  for (auto& plane : planes)
    for (auto& b : plane) b = static_cast<std::uint8_t>(rng() >> 24);
}
void fill(HostFrame& f, std::uint32_t seed) { fill(f.planes, seed); }

int failures = 0;
int checks = 0;

void expect(bool ok, const std::string& what) {
  ++checks;
  if (!ok) {
    ++failures;
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  }
}

// Splits rows into n bands, each starting on an even row.
std::vector<std::pair<int, int>> even_bands(int height, int n) {
  std::vector<std::pair<int, int>> bands;
  int start = 0;
  for (int i = 0; i < n && start < height; ++i) {
    int end = (i == n - 1) ? height : ((height * (i + 1) / n) & ~1);
    if (end <= start) continue;
    bands.emplace_back(start, end - start);
    start = end;
  }
  return bands;
}

void run_bands(const Plugin& p, HostFrame& dst, const HostFrame& src, const char* name, void* block,
               const std::vector<std::pair<int, int>>& bands, bool threaded) {
  std::vector<std::thread> pool;
  for (auto [first, count] : bands) {
    auto work = [&, first, count] {
      const int rc = p.video_frame(&dst.frame, &src.frame, name, block, nullptr, first, count);
      if (rc != 0) std::fprintf(stderr, "filter_video_frame(%s) answered %d\n", name, rc);
    };
    if (threaded) pool.emplace_back(work);
    else work();
  }
  for (auto& t : pool) t.join();
}

bool same(const HostFrame& a, const HostFrame& b) {
  for (int p = 0; p < 4; ++p)
    if (a.planes[p] != b.planes[p]) return false;
  return true;
}

int list(const Plugin& p) {
  const char* const* names = p.get_info();
  for (int i = 0; names[i] != nullptr; ++i) {
    std::printf("%-13s BGRA->%s  YUV420P->%s  RGB24->%s\n", names[i], code_name(p.check_format(names[i], kBGRA)),
                code_name(p.check_format(names[i], kYUV420P)), code_name(p.check_format(names[i], kRGB24)));
  }
  return 0;
}

int check(const Plugin& p) {
  const char* const* names = p.get_info();
  int count = 0;
  while (names[count] != nullptr) ++count;
  expect(count == BANDFX_EFFECT_COUNT, "every effect of the catalogue listed");
  expect(p.get_info() == names, "KestGetInfo answers the same pointer every time");
  expect(p.check_format("No Such Effect", kBGRA) == -1, "unknown name refused by filter_check_format");
  int size = 12345;
  expect(p.get_param("No Such Effect", 5000, &size) == nullptr && size == 12345, "unknown name gets no block");

  for (int i = 0; i < count; ++i) {
    const char* name = names[i];
    for (int offered : {kBGRA, kYUV420P, kRGB24}) {
      const int format = p.check_format(name, offered);
      if (format != offered) continue;  // a host converts; here only formats taken as offered are driven
      int block_size = -1;
      void* block = p.get_param(name, 5000, &block_size);
      std::string mutable_name(name);
      int size2 = -1;
      void* block2 = p.get_param_mutable(mutable_name.data(), 5000, &size2);
      expect(size2 == block_size && (block == nullptr) == (block2 == nullptr) &&
                 (block == nullptr || std::memcmp(block, block2, block_size) == 0),
             std::string(name) + ": both GetParamBuffer names give the same block");
      p.release_param(block2);

      const int w = 97, h = 61;
      HostFrame src(format, w, h), one(format, w, h), threaded(format, w, h);
      fill(src, 7);
      fill(one, 9);
      fill(threaded, 9);
      const auto bands = even_bands(h, 6);
      run_bands(p, one, src, name, block, bands, false);
      run_bands(p, threaded, src, name, block, bands, true);
      const bool random = std::strcmp(name, "Ground Glass") == 0;
      if (!random) {
        expect(same(one, threaded),
               std::string(name) + " " + code_name(format) + ": bands on threads equal the same bands in turn");
      }
      HostFrame before(format, w, h);
      fill(before, 9);
      expect(!same(one, before) || block == nullptr,
             std::string(name) + " " + code_name(format) + ": the frame call wrote the destination");
      const int rc = p.video_frame(nullptr, &src.frame, name, block, nullptr, 0, h);
      expect(rc == 0, std::string(name) + ": a null destination is answered 0");
      p.release_param(block);
    }
  }
  p.release_param(nullptr);
  std::printf("%d passed, %d failed\n", checks - failures, failures);
  return failures == 0 ? 0 : 1;
}

// 64-bit FNV-1a over every plane byte, padding included.
std::uint64_t digest(const std::vector<std::uint8_t> (&planes)[4]) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const auto& plane : planes)
    for (const std::uint8_t b : plane) h = (h ^ b) * 0x100000001b3ull;
  return h;
}
std::uint64_t digest(const HostFrame& f) { return digest(f.planes); }

// A frame of any layout, its planes sized by the C API, padded as HostFrame's.
struct ApiFrame {
  bandfx_image image{};
  std::vector<std::uint8_t> planes[4];
  ApiFrame(const Api& api, int layout, int w, int h) {
    image.layout = layout;
    image.width = w;
    image.height = h;
    for (int p = 0; p < api.layout_planes(layout); ++p) {
      int64_t bytes = 0;
      int rows = 0;
      if (api.plane_size(layout, p, w, h, &bytes, &rows) != BANDFX_OK) continue;
      image.linesize[p] = static_cast<int>(bytes) + 32;
      planes[p].assign(static_cast<std::size_t>(image.linesize[p]) * rows, 0);
      image.data[p] = planes[p].data();
    }
  }
  ApiFrame(const ApiFrame&) = delete;
};


// One line per case. The sizes reach odd widths and heights (the planar last
// row), rows wider than the warps' stepped-column table, and a band large
// enough for Sketch's blend table; the strengths reach both ends of every
// block and beyond. "Ground Glass" draws random numbers and is left out.
int digests(const Plugin& p, const Api& api) {
  struct Size {
    int w, h;
  };
  constexpr Size kSizes[] = {{97, 61}, {2500, 6}, {400, 200}, {1, 5}};
  constexpr int kStrengths[] = {0, 1, 2500, 5000, 7777, 10000, 15000, -3000};
  const char* const* names = p.get_info();
  for (int i = 0; names[i] != nullptr; ++i) {
    const char* name = names[i];
    if (std::strcmp(name, "Ground Glass") == 0) continue;
    for (const int code : kAllCodes) {
      for (const Size size : kSizes) {
        HostFrame src(code, size.w, size.h);
        fill(src, static_cast<std::uint32_t>(code * 131 + size.w));
        for (const int strength : kStrengths) {
          int block_size = 0;
          void* block = p.get_param(name, strength, &block_size);
          for (const int split : {1, 3}) {
            HostFrame dst(code, size.w, size.h);
            fill(dst, 5);
            run_bands(p, dst, src, name, block, even_bands(size.h, split), false);
            std::printf("%s %s %dx%d %d %d %016llx\n", name, code_name(code), size.w, size.h, strength, split,
                        static_cast<unsigned long long>(digest(dst)));
          }
          p.release_param(block);
        }
      }
    }
  }
  // Every layout through the C API, those of 16-bit samples too, "Ground
  // Glass" with its seeded grain. One band: that any cut gives the
  // whole-frame bytes is the core tests' check on each processor, so the
  // comparison across processors needs the whole frame only; five strengths,
  // from both ends of the range and beyond.
  constexpr int kLayoutStrengths[] = {0, 1, 7777, 10000, 15000};
  const bandfx_render_options seeded{1, 2027};
  std::vector<int> layouts;
  for (int index = 0; index < api.layout_count(); ++index) layouts.push_back(api.layout_at(index));
  for (int index = 0; index < api.deep_layout_count(); ++index) layouts.push_back(api.deep_layout_at(index));
  for (int i = 0; names[i] != nullptr; ++i) {
    const char* name = names[i];
    for (const int layout : layouts) {
      if (api.effect_takes(name, layout) != 1) continue;
      for (const Size size : kSizes) {
        ApiFrame src(api, layout, size.w, size.h);
        fill(src.planes, static_cast<std::uint32_t>(layout * 131 + size.w));
        for (const int strength : kLayoutStrengths) {
          void* block = api.block_new(name, strength, nullptr);
          ApiFrame dst(api, layout, size.w, size.h);
          fill(dst.planes, 5);
          const int rc = api.render_band(name, block, &dst.image, &src.image, 0, size.h, &seeded);
          std::printf("api %s %s %dx%d %d %d %016llx\n", name, api.layout_name(layout), size.w, size.h, strength, rc,
                      static_cast<unsigned long long>(digest(dst.planes)));
          api.block_free(block);
        }
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool known = argc == 3 && (std::strcmp(argv[1], "list") == 0 || std::strcmp(argv[1], "check") == 0 ||
                                   std::strcmp(argv[1], "digests") == 0);
  if (!known) {
    std::fprintf(stderr, "usage: %s list|check|digests path/to/libbandfx.so\n", argv[0]);
    return 2;
  }
  Plugin plugin;
  if (!load(argv[2], plugin)) return 1;
  Api api;
  const bool digests_mode = std::strcmp(argv[1], "digests") == 0;
  if (digests_mode && !load_api(plugin.handle, api)) return 1;
  const int rc = std::strcmp(argv[1], "list") == 0    ? list(plugin)
                 : std::strcmp(argv[1], "check") == 0 ? check(plugin)
                                                      : digests(plugin, api);
  dlclose(plugin.handle);
  return rc;
}
