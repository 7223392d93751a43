// SPDX-License-Identifier: MIT
// libobs started with no window (an X display such as Xvfb's, Mesa's EGL,
// the OpenGL module), the built module opened from the build tree as OBS
// opens it, the filter on an asynchronous source of the test's own: frames of
// every format given to the source come out of the filter, as a probe filter
// after it sees them, with the library's bytes for that layout. Run by
// scripts/obs-check.sh, not by ctest: it needs a display.
#include <dlfcn.h>
#include <link.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <obs-module.h>
#include <obs-nix-platform.h>
#include <obs.h>

#include "frame/pixel_format.h"
#include "hostkit/editors.h"
#include "hostkit/settings.h"
#include "interface/bandfx.h"
#include "interface/catalogue.h"
#include "obs/filter.h"
#include "obs/formats.h"
#include "tests/obs/obs_kit.h"

// Last: its macros (None, Bool, ...) clash with names in the headers above.
#include <X11/Xlib.h>

namespace {

namespace bo = bandfx::obs;
namespace hk = bandfx::hostkit;
using bandfx::EffectDescriptor;
using namespace bandfx::obs_test;

// The last frame the probe filter saw, handed from OBS's graphics thread.
struct Probe {
  std::mutex mutex;
  std::condition_variable seen;
  Frame frame;
};
Probe g_probe;

obs_source_frame* probe_video(void*, obs_source_frame* frame) {
  Frame copy = copy_of(*frame);
  const std::lock_guard lock(g_probe.mutex);
  g_probe.frame = std::move(copy);
  g_probe.seen.notify_all();
  return frame;
}

const char* probe_name(void*) { return "bandfx test probe"; }
void* probe_create(obs_data_t*, obs_source_t* context) { return context; }
void probe_destroy(void*) {}

const char* source_name(void*) { return "bandfx test source"; }

// An asynchronous source or filter of the test's, holding no data of its own.
void register_async(const char* id, obs_source_type type, const char* (*name)(void*),
                    obs_source_frame* (*filter_video)(void*, obs_source_frame*)) {
  obs_source_info info{};
  info.id = id;
  info.type = type;
  info.output_flags = OBS_SOURCE_ASYNC_VIDEO;
  info.get_name = name;
  info.create = probe_create;
  info.destroy = probe_destroy;
  info.filter_video = filter_video;
  obs_register_source(&info);
}

void register_test_sources() {
  register_async("bandfx_test_probe", OBS_SOURCE_TYPE_FILTER, probe_name, probe_video);
  register_async("bandfx_test_source", OBS_SOURCE_TYPE_INPUT, source_name, nullptr);
}

// Keeps every library loaded so far in memory for good. libobs unloads its
// graphics module at shutdown and Mesa its driver: LeakSanitizer would take
// what their globals still point to for leaks. Pinned before our module is
// opened, they stay; our module is unloaded as OBS unloads it, and what it
// leaves behind is still reported.
void pin_loaded_libraries() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
          dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
      },
      nullptr);
}

class ObsRun : public testing::Environment {
 public:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "no X display: run under Xvfb (scripts/obs-check.sh)";
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(display_);
    ASSERT_TRUE(obs_startup("en-US", nullptr, nullptr));
    obs_video_info ovi{};
    ovi.graphics_module = "libobs-opengl";
    ovi.fps_num = 60;
    ovi.fps_den = 1;
    ovi.base_width = ovi.output_width = 64;
    ovi.base_height = ovi.output_height = 64;
    ovi.output_format = VIDEO_FORMAT_NV12;
    ovi.gpu_conversion = true;
    ovi.colorspace = VIDEO_CS_709;
    ovi.range = VIDEO_RANGE_PARTIAL;
    ovi.scale_type = OBS_SCALE_BICUBIC;
    ASSERT_EQ(obs_reset_video(&ovi), OBS_VIDEO_SUCCESS);
    pin_loaded_libraries();

    obs_module_t* module = nullptr;
    ASSERT_EQ(obs_open_module(&module, BANDFX_OBS_MODULE_FILE, BANDFX_OBS_DATA_DIR), MODULE_SUCCESS);
    ASSERT_TRUE(obs_init_module(module));
    register_test_sources();
    started_ = true;
  }
  void TearDown() override {
    if (started_) obs_shutdown();
    if (display_ != nullptr) XCloseDisplay(display_);
  }

 private:
  Display* display_ = nullptr;
  bool started_ = false;
};

struct SourceFree {
  void operator()(obs_source_t* s) const { obs_source_release(s); }
};
using Source = std::unique_ptr<obs_source_t, SourceFree>;

// The test source on the main view, with the bandfx filter and the probe after it.
class FilteredSource {
 public:
  explicit FilteredSource(obs_data_t* settings)
      : source_(obs_source_create_private("bandfx_test_source", "test source", nullptr)),
        filter_(obs_source_create_private(bo::kFilterId, "bandfx", settings)),
        probe_(obs_source_create_private("bandfx_test_probe", "probe", nullptr)) {
    obs_source_set_async_unbuffered(source_.get(), true);
    obs_source_filter_add(source_.get(), filter_.get());
    obs_source_filter_add(source_.get(), probe_.get());
    obs_set_output_source(0, source_.get());
  }
  ~FilteredSource() {
    obs_set_output_source(0, nullptr);
    obs_source_filter_remove(source_.get(), probe_.get());
    obs_source_filter_remove(source_.get(), filter_.get());
  }
  FilteredSource(const FilteredSource&) = delete;
  FilteredSource& operator=(const FilteredSource&) = delete;

  obs_source_t* source() const { return source_.get(); }
  obs_source_t* filter() const { return filter_.get(); }

  // The frame as the probe sees it after the filter; null when none came
  // within a few seconds.
  Frame pass(const obs_source_frame& frame) {
    std::unique_lock lock(g_probe.mutex);
    g_probe.frame.reset();
    lock.unlock();
    obs_source_output_video(source_.get(), &frame);
    lock.lock();
    g_probe.seen.wait_for(lock, std::chrono::seconds(5), [&] {
      return g_probe.frame != nullptr && g_probe.frame->timestamp == frame.timestamp;
    });
    return g_probe.frame != nullptr && g_probe.frame->timestamp == frame.timestamp ? std::move(g_probe.frame)
                                                                                    : nullptr;
  }

 private:
  Source source_, filter_, probe_;
};

Data settings_for(const EffectDescriptor& effect, int strength) {
  Data s(obs_data_create());
  obs_data_set_string(s.get(), bo::kEffectKey, bo::effect_key(effect).c_str());
  obs_data_set_int(s.get(), bo::kStrengthKey, strength);
  return s;
}

// Every format in turn through one source, at two sizes, for a warp, a
// plane-by-plane effect and one that derives chroma from luma.
TEST(ObsHost, EveryFormatThroughTheLoadedModuleAsTheLibraryRendersIt) {
  std::uint32_t seed = 100;
  for (const char* name : {"Swirl", "Emboss", "Vignette"}) {
    const EffectDescriptor& effect = hk::effect_named(name);
    SCOPED_TRACE(name);
    const Data settings = settings_for(effect, 6000);
    FilteredSource run(settings.get());
    for (const int width : {34, 20}) {
      for (const bo::FormatPair& pair : bo::format_pairs()) {
        SCOPED_TRACE(std::string(get_video_format_name(pair.video)) + " " + std::to_string(width));
        const Frame frame = painted_frame(pair.video, width, width / 2, seed++);
        const Frame out = run.pass(*frame);
        ASSERT_NE(out, nullptr) << "the probe saw no frame";
        const bool takes = bandfx_effect_takes(effect.name, pair.code) == 1;
        const Frame want = takes ? expected_frame(*frame, pair.code, effect, 6000) : copy_of(*frame);
        EXPECT_EQ(first_difference(*out, *want, pair.code), "");
        if (takes) {
          EXPECT_NE(first_difference(*out, *frame, pair.code), "");
        }
      }
    }
  }
}

// Settings changed through OBS reach the next frame; OBS's own defaults
// and properties of the filter are ours.
TEST(ObsHost, SettingsThroughObsReachTheNextFrame) {
  const EffectDescriptor& swirl = hk::effect_named("Swirl");
  const EffectDescriptor& zoom = hk::effect_named("Zoom Blur");
  const Data settings = settings_for(swirl, 4000);
  FilteredSource run(settings.get());
  Frame frame = painted_frame(VIDEO_FORMAT_I420, 24, 16, 300);
  Frame out = run.pass(*frame);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(first_difference(*out, *expected_frame(*frame, bandfx::kYUV420P, swirl, 4000), bandfx::kYUV420P), "");

  const Data next = settings_for(zoom, 9000);
  obs_source_update(run.filter(), next.get());
  frame = painted_frame(VIDEO_FORMAT_I420, 24, 16, 301);
  out = run.pass(*frame);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(first_difference(*out, *expected_frame(*frame, bandfx::kYUV420P, zoom, 9000), bandfx::kYUV420P), "");

  // What OBS saves of the filter names the effect and strength as set.
  const Data saved(obs_source_get_settings(run.filter()));
  EXPECT_STREQ(obs_data_get_string(saved.get(), bo::kEffectKey), "zoom-blur");
  EXPECT_EQ(obs_data_get_int(saved.get(), bo::kStrengthKey), 9000);
  EXPECT_STREQ(obs_source_get_display_name(bo::kFilterId), "Video Effect (bandfx)");
}

// The filter removed and the source released while frames are being given:
// no crash, and what the sanitizers see stays clean.
TEST(ObsHost, RemovedWhileFramesAreGiven) {
  const Data settings = settings_for(hk::effect_named("Swirl"), 5000);
  for (int round = 0; round < 3; ++round) {
    FilteredSource run(settings.get());
    for (int i = 0; i < 20; ++i) {
      const Frame frame = painted_frame(VIDEO_FORMAT_NV12, 64, 36, 400 + i);
      obs_source_output_video(run.source(), frame.get());
      if (i == 10) obs_source_filter_remove(run.source(), run.filter());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new ObsRun);
  return RUN_ALL_TESTS();
}
