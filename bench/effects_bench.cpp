// SPDX-License-Identifier: MIT
// The library's own effects and the pass-through copy, called in-process as
// our hosts run them: hostkit::render_frame, the hosts' split of the frame
// (default_band_count bands) through the whole-frame band entry on a pool of
// threads, so every thread count gives the same picture. A one-thread case
// runs the whole frame as one exported call on the calling thread (the
// plug-in interface's for its eight codes, the C API's band call for the
// library's own layouts, the repacked ones through their work layout); beside it,
// at 4K, the same frame in 64 bands through the whole-frame entry on that
// thread alone shows what the bands' own set-up costs.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bench/matrix.h"
#include "frame/pass_through.h"
#include "frame/pixel_format.h"
#include "hostkit/band_pool.h"
#include "hostkit/bands.h"
#include "hostkit/render_frame.h"
#include "hostkit/whole_frame.h"
#include "interface/bandfx.h"
#include "interface/catalogue.h"
#include "interface/entry_points.h"
#include "interface/image.h"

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

// The band count of the one-thread rows in bands.
constexpr int kSetUpBands = 64;

void count_pixels(benchmark::State& state, const AVFrame* src) {
  state.counters["MPix/s"] = benchmark::Counter(static_cast<double>(src->width) * src->height / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// The bands our hosts cut the frame into.
std::vector<hostkit::RowBand> host_split(const AVFrame* f) {
  return hostkit::host_split(f->width, f->height, pairs_rows(f->format));
}

// The C API's image of a frame.
// One exported call: the plug-in interface's entry for its eight codes, the
// C API's band call for the library's own layouts. 0, or what refused it.
int render_exported(const EffectDescriptor& effect, AVFrame* dst, const AVFrame* src, void* block, int first,
                    int count) {
  if (is_interface_code(src->format)) return filter_video_frame(dst, src, effect.name, block, nullptr, first, count);
  const bandfx_image d = image_of(*dst), s = image_of(*src);
  return bandfx_render_band(effect.name, block, &d, &s, first, count, nullptr);
}

// The pass-through copy of a band; the repacked layouts, which it does not
// take, are copied by the C API.
void copy_band(AVFrame* dst, const AVFrame* src, int first, int count) {
  if (family_of(src->format) != Family::kUnsupported) {
    pass_through_copy(dst, src, first, count, /*whole_frame=*/true);
    return;
  }
  const bandfx_image d = image_of(*dst), s = image_of(*src);
  bandfx_convert_rows(&d, &s, first, count);
}

// One thread: the whole frame in one call. More: the hosts' bands on a pool.
template <class Call, class Threaded>
void run_frames(benchmark::State& state, AVFrame* dst, const AVFrame* src, int threads, Call call,
                Threaded threaded) {
  if (threads == 1) {
    for (auto _ : state) {
      call(dst, src, 0, src->height);
      benchmark::ClobberMemory();
    }
  } else {
    hostkit::BandPool& pool = pool_of(threads);
    for (auto _ : state) {
      threaded(pool);
      benchmark::ClobberMemory();
    }
  }
  count_pixels(state, src);
}

// kSetUpBands even-start bands one after another on the calling thread.
template <class Call>
void run_thin_bands(benchmark::State& state, AVFrame* dst, const AVFrame* src, Call call) {
  const auto bands = hostkit::split_rows(src->height, kSetUpBands, /*planar=*/true);
  for (auto _ : state) {
    for (const hostkit::RowBand& b : bands) call(dst, src, b.first_row, b.row_count);
    benchmark::ClobberMemory();
  }
  count_pixels(state, src);
}

// Registers `name`: `body(state, dst, src, block)` over frames of `format` and
// `size` with the effect's block for `strength`.
template <class Body>
void register_effect(const std::string& name, const EffectDescriptor& effect, int strength, int format, Size size,
                     Body body) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [=, &effect](benchmark::State& state) {
                                 filter_check_format(effect.name, format);
                                 int block_size = 0;
                                 void* block = GetParamBuffer(effect.name, strength, &block_size);
                                 BenchFrame src(format, size.width, size.height), dst(format, size.width, size.height);
                                 body(state, dst.get(), src.get(), block);
                                 ReleaseParamBuffer(block);
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

// Every case of `formats` on `runs`.
void register_runs(const Matrix& m, const std::vector<int>& formats, const std::vector<SizeRun>& runs) {
  for (const SizeRun& run : runs) {
    const Size size = run.size;
    for (int format : formats) {
      for (int threads : run.threads) {
        benchmark::RegisterBenchmark(
            case_name("copy", "copy", -1, format, size, threads).c_str(),
            [=](benchmark::State& state) {
              BenchFrame src(format, size.width, size.height), dst(format, size.width, size.height);
              const auto bands = host_split(src.get());
              run_frames(state, dst.get(), src.get(), threads, copy_band, [&](hostkit::BandPool& pool) {
                pool.run(bands.size(), [&](std::size_t i) {
                  copy_band(dst.get(), src.get(), bands[i].first_row, bands[i].row_count);
                });
              });
            })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        for (const EffectCase& e : m.effects) {
          const EffectDescriptor* effect = find_effect(e.effect.c_str());
          if (effect == nullptr) continue;
          const auto add = [&](const char* kind, auto body) {
            register_effect(case_name(kind, e.effect, e.strength, format, size, threads), *effect, e.strength, format,
                            size, body);
          };
          // One call over the whole frame (t1), the hosts' bands on threads.
          add("bandfx", [effect, threads](benchmark::State& state, AVFrame* dst, const AVFrame* src, void* block) {
            int refused = 0;
            run_frames(
                state, dst, src, threads,
                [&](AVFrame* d, const AVFrame* s, int first, int count) {
                  refused |= render_exported(*effect, d, s, block, first, count);
                },
                [&](hostkit::BandPool& pool) { hostkit::render_frame(pool, *effect, dst, src, block); });
            if (refused != 0) state.SkipWithError("the exported call refused the frame");
          });
          // At 4K, the 64 bands on one thread.
          if (threads == 1 && size.width == 3840 && size.height == 2160) {
            add("bands64", [effect](benchmark::State& state, AVFrame* dst, const AVFrame* src, void* block) {
              run_thin_bands(state, dst, src, [&](AVFrame* d, const AVFrame* s, int first, int count) {
                render_band(*effect, d, s, block, first, count);
              });
            });
          }
          // Sample plans are measured on the interface's formats.
          if (effect->record_plan == nullptr || !is_interface_code(format)) continue;
          // A host session's later frames with the same settings: the plan
          // recorded from the first frames replayed (the hosts' bands).
          add("replay", [effect, threads](benchmark::State& state, AVFrame* dst, const AVFrame* src, void* block) {
            hostkit::BandPool& pool = pool_of(threads);
            hostkit::SamplePlans plans;
            const auto frame = [&] { hostkit::render_frame(pool, *effect, dst, src, block, {}, 0, &plans); };
            frame();
            frame();
            for (auto _ : state) {
              frame();
              benchmark::ClobberMemory();
            }
            count_pixels(state, src);
            if (plans.replays() == 0) state.SkipWithError("no plan was replayed");
          });
          // The frame that records the plan (the hosts' bands), into a fresh
          // plan each time as a session's first frame with new settings does.
          add("record", [effect, threads](benchmark::State& state, AVFrame* dst, const AVFrame* src, void* block) {
            hostkit::BandPool& pool = pool_of(threads);
            const auto bands = host_split(src);
            bool complete = true;
            for (auto _ : state) {
              SamplePlan plan(src->format, src->width, src->height);
              pool.run(bands.size(), [&](std::size_t i) {
                record_band(*effect, dst, src, block, bands[i].first_row, bands[i].row_count, {}, plan);
              });
              complete = complete && plan.complete();
              benchmark::ClobberMemory();
            }
            count_pixels(state, src);
            if (!complete) state.SkipWithError("the plan was not recorded");
          });
        }
      }
    }
  }
}

}  // namespace

void register_bandfx(const Matrix& m) {
  register_runs(m, m.formats, m.runs);
  register_runs(m, m.layouts, m.layout_runs);
}

}  // namespace bandfx::bench
