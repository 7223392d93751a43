// SPDX-License-Identifier: MIT
// bandfx_bench [--quick] [--csv FILE] [Google Benchmark flags...]
// (scripts/bench.sh writes the CSV to out/bench/bench-results.csv)
//
// Runs every effect at strength 5000 (Swirl also at 10000) in BGRA, RGB24 and
// YUV420P at 1920x1080 and 3840x2160, on one thread with the whole frame as one
// call and on 2, 4, 8 and all cores in the bands our hosts cut a frame into;
// beside each, the pass-through copy of the same frame and the OpenCV peer.
// --quick measures 1080p on one, eight and all cores and 4K on one and all.
// Both also measure YUV422P, YUV444P, NV12, YUYV422, UYVY422 and the words of
// 10-bit 4:2:0 and 4:2:2 and 16-bit RGBA (with RGBA) at 1080p on one thread,
// each frame as one call of the C API, and print each against the layout it
// is compared with.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/cpu_info.h"
#include "bench/matrix.h"
#include "bench/report.h"
#include "frame/pixel_format.h"
#include "interface/catalogue.h"

int main(int argc, char** argv) {
  using namespace bandfx::bench;
  bool quick = false;
  std::string csv;  // no CSV unless asked for
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
    else if (std::strcmp(argv[i], "--csv") == 0 && i + 1 < argc) csv = argv[++i];
    else rest.push_back(argv[i]);
  }
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  Matrix m;
  for (const bandfx::EffectDescriptor* e : bandfx::catalogue()) {
    m.effects.push_back({e->name, 5000});
    // A full turn costs the warp's sine and cosine more than half of one.
    if (std::strcmp(e->name, "Swirl") == 0) m.effects.push_back({e->name, 10000});
  }
  m.formats = {bandfx::kBGRA, bandfx::kRGB24, bandfx::kYUV420P};
  std::vector<int> threads = quick ? std::vector<int>{1, 8} : std::vector<int>{1, 2, 4, 8};
  if (cores != 8 && cores > 1) threads.push_back(cores);
  std::vector<int> threads_4k = threads;
  if (quick) threads_4k = cores > 1 ? std::vector<int>{1, cores} : std::vector<int>{1};
  m.runs = {{{1920, 1080}, threads}, {{3840, 2160}, threads_4k}};
  // The library's own layouts at 1080p on one thread, beside the YUV420P,
  // RGB24, 4:2:2 and RGBA rows they are compared with.
  m.layouts = {bandfx::kYUV422P, bandfx::kYUV444P,    bandfx::kNV12,      bandfx::kYUYV422,
               bandfx::kUYVY422, bandfx::kRGBA,       bandfx::kYUV420P10, bandfx::kYUV422P10,
               bandfx::kRGBA64};
  m.layout_runs = {{{1920, 1080}, {1}}};
  register_bandfx(m);
#if BANDFX_BENCH_OPENCV
  register_opencv(m);
#endif
  int bargc = static_cast<int>(rest.size());
  benchmark::Initialize(&bargc, rest.data());
  // The processor, in the run's context (and so in its JSON) and in the table.
  const std::string cpu = cpu_description();
  benchmark::AddCustomContext("cpu", cpu);
  MedianCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  write_table(collector.medians_ms(), csv, cpu);
  benchmark::Shutdown();
  return 0;
}
