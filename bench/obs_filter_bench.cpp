// SPDX-License-Identifier: MIT
// Time a frame of the OBS asynchronous filter (filter_video as libobs calls
// it: the frame copied, then rendered in place) against the core's own render
// of the same frame on the same pool (hostkit::render_frame from one frame
// into another, no copy), for every offered effect, at 1080p and 4K, in NV12,
// I420 and P010. Prints a Markdown table of median milliseconds.
//   bandfx_obs_bench [threads] [runs]   (threads: the pool's size, default 1)
#include <obs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "frame/pixel_format.h"
#include "hostkit/band_pool.h"
#include "hostkit/editors.h"
#include "hostkit/render_frame.h"
#include "hostkit/settings.h"
#include "interface/catalogue.h"
#include "obs/filter.h"
#include "obs/formats.h"

namespace {

namespace bo = bandfx::obs;
namespace hk = bandfx::hostkit;

struct FrameFree {
  void operator()(obs_source_frame* f) const { obs_source_frame_destroy(f); }
};
using Frame = std::unique_ptr<obs_source_frame, FrameFree>;

// A frame with a smooth picture (every plane a diagonal ramp).
Frame ramp_frame(video_format format, int width, int height) {
  Frame f(obs_source_frame_create(format, static_cast<uint32_t>(width), static_cast<uint32_t>(height)));
  const int code = bo::layout_code(format);
  for (int p = 0; p < bandfx::plane_count(code); ++p) {
    const bandfx::PlaneExtent e = bandfx::plane_extent(code, p, width, height);
    for (int y = 0; y < e.rows; ++y) {
      std::uint8_t* row = f->data[p] + static_cast<std::size_t>(y) * f->linesize[p];
      for (long long i = 0; i < e.row_bytes(); ++i) row[i] = static_cast<std::uint8_t>((i + y + 64 * p) & 0xff);
      if (bandfx::layout_of(code).deep()) {
        // Words of the format's depth where it sits in the word.
        auto* words = reinterpret_cast<std::uint16_t*>(row);
        const bandfx::Layout& l = bandfx::layout_of(code);
        for (int i = 0; i < e.samples; ++i) {
          words[i] = static_cast<std::uint16_t>(((i * 4 + y + 256 * p) & l.max_value()) << l.value_shift);
        }
      }
    }
  }
  return f;
}

AVFrame record_of(const obs_source_frame& f, int code) {
  AVFrame r{};
  r.width = static_cast<int>(f.width);
  r.height = static_cast<int>(f.height);
  r.format = code;
  for (int p = 0; p < bandfx::plane_count(code); ++p) {
    r.data[p] = f.data[p];
    r.linesize[p] = static_cast<int>(f.linesize[p]);
  }
  return r;
}

template <typename Step>
double median_ms(int runs, Step step) {
  step();  // warm: allocations, plans
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    step();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 1;
  const int runs = argc > 2 ? std::max(std::atoi(argv[2]), 1) : 9;
  // The pool the filter takes is the process's shared one: made here first,
  // of the size asked for.
  const std::shared_ptr<hk::BandPool> pool = hk::shared_band_pool(threads);
  if (pool == nullptr) return 1;
  const obs_source_info& info = bo::filter_info();
  struct Size {
    const char* name;
    int width, height;
  };
  const Size sizes[] = {{"1080p", 1920, 1080}, {"4K", 3840, 2160}};
  const video_format formats[] = {VIDEO_FORMAT_NV12, VIDEO_FORMAT_I420, VIDEO_FORMAT_P010};
  std::printf("| effect | format | size | filter ms | core ms | filter / core |\n|---|---|---|---|---|---|\n");
  for (const bandfx::EffectDescriptor* effect : bandfx::catalogue()) {
    if (!hk::offered_in_editors(*effect)) continue;
    obs_data_t* settings = obs_data_create();
    info.get_defaults(settings);
    obs_data_set_string(settings, bo::kEffectKey, bo::effect_key(*effect).c_str());
    void* filter = info.create(settings, nullptr);
    const hk::Settings core_settings(*effect, hk::kDefaultStrength);
    const hk::ParamBlock block = core_settings.make_block();
    hk::SamplePlans plans;
    for (const Size& size : sizes) {
      for (const video_format format : formats) {
        const int code = bo::layout_code(format);
        const Frame frame = ramp_frame(format, size.width, size.height);
        const Frame out = ramp_frame(format, size.width, size.height);
        const double filter_ms = median_ms(runs, [&] { info.filter_video(filter, frame.get()); });
        const AVFrame src = record_of(*frame, code);
        AVFrame dst = record_of(*out, code);
        const double core_ms = median_ms(runs, [&] {
          hk::render_frame(*pool, *effect, &dst, &src, block.get(), core_settings.render_options(), 0, &plans);
        });
        std::printf("| %s | %s | %s | %.2f | %.2f | %.2f |\n", effect->name, get_video_format_name(format), size.name,
                    filter_ms, core_ms, filter_ms / core_ms);
        std::fflush(stdout);
      }
    }
    info.destroy(filter);
    obs_data_release(settings);
  }
  return 0;
}
