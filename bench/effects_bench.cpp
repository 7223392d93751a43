// The library's own effects and the pass-through copy, called in-process with
// bands on a pool of threads as a host does. A one-thread case runs the whole
// frame as one band on the calling thread.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "hostkit/band_pool.h"
#include "bench/matrix.h"
#include "frame/pass_through.h"
#include "interface/entry_points.h"

namespace bandfx::bench {

std::string case_name(const std::string& kind, const std::string& effect, int strength, int format, Size size,
                      int threads) {
  std::string s = kind + "/" + effect;
  if (strength >= 0) s += "@" + std::to_string(strength);
  return s + "/" + format_label(format) + "/" + std::to_string(size.width) + "x" + std::to_string(size.height) +
         "/t" + std::to_string(threads);
}

namespace {

hostkit::BandPool& pool_of(int threads) {
  static std::map<int, std::unique_ptr<hostkit::BandPool>> pools;
  auto& p = pools[threads];
  if (!p) p = std::make_unique<hostkit::BandPool>(threads);
  return *p;
}

template <class Call>
void run_bands(benchmark::State& state, AVFrame* dst, const AVFrame* src, int threads, Call call) {
  const int height = src->height;
  if (threads == 1) {
    for (auto _ : state) {
      call(dst, src, 0, height);
      benchmark::ClobberMemory();
    }
  } else {
    // T bands, each starting on an even row, on a pool of T threads (the
    // calling thread is one of them).
    const auto bands = hostkit::split_rows(height, threads, /*planar=*/true);
    hostkit::BandPool& pool = pool_of(threads);
    const std::function<void(std::size_t)> job = [&](std::size_t i) {
      call(dst, src, bands[i].first_row, bands[i].row_count);
    };
    for (auto _ : state) {
      pool.run(bands.size(), job);
      benchmark::ClobberMemory();
    }
  }
  state.counters["MPix/s"] = benchmark::Counter(static_cast<double>(src->width) * src->height / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

void register_bandfx(const Matrix& m) {
  for (Size size : m.sizes) {
    for (int format : m.formats) {
      for (int threads : m.threads) {
        benchmark::RegisterBenchmark(case_name("copy", "copy", -1, format, size, threads).c_str(),
                                     [=](benchmark::State& state) {
                                       BenchFrame src(format, size.width, size.height), dst(format, size.width, size.height);
                                       run_bands(state, dst.get(), src.get(), threads,
                                                 [](AVFrame* d, const AVFrame* s, int first, int count) {
                                                   pass_through_copy(d, s, first, count);
                                                 });
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        for (const EffectCase& e : m.effects) {
          benchmark::RegisterBenchmark(
              case_name("bandfx", e.effect, e.strength, format, size, threads).c_str(),
              [=](benchmark::State& state) {
                filter_check_format(e.effect.c_str(), format);
                int block_size = 0;
                void* block = GetParamBuffer(e.effect.c_str(), e.strength, &block_size);
                BenchFrame src(format, size.width, size.height), dst(format, size.width, size.height);
                const char* name = e.effect.c_str();
                run_bands(state, dst.get(), src.get(), threads, [&](AVFrame* d, const AVFrame* s, int first, int count) {
                  filter_video_frame(d, s, name, block, nullptr, first, count);
                });
                ReleaseParamBuffer(block);
              })
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime();
        }
      }
    }
  }
}

}  // namespace bandfx::bench
