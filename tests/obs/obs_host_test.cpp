// SPDX-License-Identifier: MIT
// libobs started with no window (an X display such as Xvfb's, Mesa's EGL,
// the OpenGL module), the built module opened from the build tree as OBS
// opens it. The asynchronous filter on an asynchronous source of the test's
// own: frames of every format given to the source come out of the filter, as
// a probe filter after it sees them, with the library's bytes for that
// layout. The render-path filter on a synchronous source of the test's that
// draws a BGRA picture: the source drawn through it and read back holds the
// library's bytes for BGRA. Run by scripts/obs-check.sh, not by ctest: it
// needs a display.
#include <dlfcn.h>
#include <link.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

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
#include "obs/readback.h"
#include "tests/obs/obs_kit.h"
#include "tests/support/light_run.h"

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

// A synchronous source drawing a BGRA picture from a texture, as image and
// capture sources draw theirs (sRGB bytes, drawn sRGB-aware).
struct Picture {
  gs_texture_t* texture = nullptr;
  std::uint32_t width = 0, height = 0;
};

void draw_bgra(gs_texture_t* texture) {
  gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
  const bool previous = gs_framebuffer_srgb_enabled();
  gs_enable_framebuffer_srgb(true);
  gs_effect_set_texture_srgb(gs_effect_get_param_by_name(effect, "image"), texture);
  while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(texture, 0, 0, 0);
  gs_enable_framebuffer_srgb(previous);
}

void register_picture_source() {
  obs_source_info info{};
  info.id = "bandfx_test_picture";
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW | OBS_SOURCE_SRGB;
  info.get_name = [](void*) { return "bandfx test picture"; };
  info.create = [](obs_data_t*, obs_source_t*) -> void* { return new Picture; };
  info.destroy = [](void* data) {
    auto* picture = static_cast<Picture*>(data);
    obs_enter_graphics();
    if (picture->texture != nullptr) gs_texture_destroy(picture->texture);
    obs_leave_graphics();
    delete picture;
  };
  info.get_width = [](void* data) { return static_cast<Picture*>(data)->width; };
  info.get_height = [](void* data) { return static_cast<Picture*>(data)->height; };
  info.video_render = [](void* data, gs_effect_t*) {
    auto* picture = static_cast<Picture*>(data);
    if (picture->texture != nullptr) draw_bgra(picture->texture);
  };
  obs_register_source(&info);
}

void register_test_sources() {
  register_async("bandfx_test_probe", OBS_SOURCE_TYPE_FILTER, probe_name, probe_video);
  register_async("bandfx_test_source", OBS_SOURCE_TYPE_INPUT, source_name, nullptr);
  register_picture_source();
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

// The picture source shows a BGRA frame's picture from now on.
void show(obs_source_t* source, const obs_source_frame& bgra) {
  auto* picture = static_cast<Picture*>(obs_obj_get_data(source));
  const std::uint8_t* rows = bgra.data[0];
  obs_enter_graphics();
  if (picture->texture != nullptr) gs_texture_destroy(picture->texture);
  picture->texture = gs_texture_create(bgra.width, bgra.height, GS_BGRA, 1, &rows, 0);
  picture->width = bgra.width;
  picture->height = bgra.height;
  obs_leave_graphics();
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
  // The render-path filter removed, and the source and filter released, while
  // OBS's graphics thread draws them on the main view.
  const Frame picture = painted_frame(VIDEO_FORMAT_BGRA, 48, 30, 450);
  for (int round = 0; round < 3; ++round) {
    const Source source(obs_source_create_private("bandfx_test_picture", "picture", nullptr));
    show(source.get(), *picture);
    const Source filter(obs_source_create_private(bo::kRenderFilterId, "bandfx render", settings.get()));
    obs_source_filter_add(source.get(), filter.get());
    obs_set_output_source(0, source.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    if (round != 1) obs_source_filter_remove(source.get(), filter.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    obs_set_output_source(0, nullptr);
  }
}


// The source drawn (its filters too) into a BGRA texture over transparent
// black and read back, as a BGRA frame; null when it could not be read.
Frame drawn(obs_source_t* source) {
  const std::uint32_t width = obs_source_get_width(source), height = obs_source_get_height(source);
  Frame out(obs_source_frame_create(VIDEO_FORMAT_BGRA, width, height));
  bool read = false;
  obs_enter_graphics();
  gs_texrender_t* texrender = gs_texrender_create(GS_BGRA, GS_ZS_NONE);
  if (bo::draw_alone(texrender, source, width, height)) {
    gs_stagesurf_t* stage = gs_stagesurface_create(width, height, GS_BGRA);
    gs_stage_texture(stage, gs_texrender_get_texture(texrender));
    std::uint8_t* data = nullptr;
    std::uint32_t line = 0;
    if (gs_stagesurface_map(stage, &data, &line)) {
      for (std::uint32_t y = 0; y < height; ++y) {
        std::memcpy(out->data[0] + y * out->linesize[0], data + y * line, width * 4);
      }
      gs_stagesurface_unmap(stage);
      read = true;
    }
    gs_stagesurface_destroy(stage);
  }
  gs_texrender_destroy(texrender);
  obs_leave_graphics();
  return read ? std::move(out) : nullptr;
}

// Long enough for OBS to begin a new video frame (60 a second here).
void next_video_frame() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// The render-path filter on a synchronous source, for a warp, a
// plane-by-plane effect and one that derives chroma from luma: what it draws
// is the library's BGRA bytes for the source's picture, every byte (alpha
// too), one video frame late after the picture changes and at once after its
// size changes or a pause.
TEST(ObsHost, RenderPathFilterDrawsTheLibrarysBgraBytes) {
  std::uint32_t seed = 500;
  const Source source(obs_source_create_private("bandfx_test_picture", "picture", nullptr));
  const char* const names[] = {"Swirl", "Emboss", "Vignette"};
  for (int k = 0; k < 3; ++k) {
    // Its time is mostly waits for OBS's frames: one effect of the three in
    // a sanitizer's run.
    if (!bandfx::test::runs_in_share(k, 3)) continue;
    const EffectDescriptor& effect = hk::effect_named(names[k]);
    SCOPED_TRACE(names[k]);
    const Frame first = painted_frame(VIDEO_FORMAT_BGRA, 34, 17, seed++);
    show(source.get(), *first);
    // The picture comes back from the GPU as it went in: what follows
    // compares bytes, not colours near them.
    Frame out = drawn(source.get());
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(first_difference(*out, *first, bandfx::kBGRA), "") << "the GPU changed the unfiltered picture";

    const Data settings = settings_for(effect, 6000);
    const Source filter(obs_source_create_private(bo::kRenderFilterId, "bandfx render", settings.get()));
    obs_source_filter_add(source.get(), filter.get());
    const Frame want_first = expected_frame(*first, bandfx::kBGRA, effect, 6000);
    for (int i = 0; i < 2; ++i) {
      out = drawn(source.get());
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(first_difference(*out, *want_first, bandfx::kBGRA), "") << "frame " << i;
      next_video_frame();
    }
    EXPECT_NE(first_difference(*out, *first, bandfx::kBGRA), "");

    // A new picture of the same size: the frame before it is drawn once
    // more (the staging ring's frame of latency), then the new one.
    const Frame second = painted_frame(VIDEO_FORMAT_BGRA, 34, 17, seed++);
    const Frame want_second = expected_frame(*second, bandfx::kBGRA, effect, 6000);
    show(source.get(), *second);
    int late = 0;
    bool caught_up = false;
    for (int i = 0; i < 4 && !caught_up; ++i) {
      out = drawn(source.get());
      ASSERT_NE(out, nullptr);
      caught_up = first_difference(*out, *want_second, bandfx::kBGRA).empty();
      if (!caught_up) {
        EXPECT_EQ(first_difference(*out, *want_first, bandfx::kBGRA), "") << "neither picture, frame " << i;
        ++late;
      }
      next_video_frame();
    }
    EXPECT_TRUE(caught_up);
    EXPECT_GE(late, 1);

    // Another size: drawn at once, the new picture.
    const Frame third = painted_frame(VIDEO_FORMAT_BGRA, 20, 11, seed++);
    show(source.get(), *third);
    out = drawn(source.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(first_difference(*out, *expected_frame(*third, bandfx::kBGRA, effect, 6000), bandfx::kBGRA), "");

    // Passing through a while, then the effect again: the new picture at
    // once, nothing staged before the pause.
    const Data none(obs_data_create());
    obs_data_set_string(none.get(), bo::kEffectKey, "no-such-effect");
    obs_source_update(filter.get(), none.get());
    next_video_frame();  // OBS updates a video source's settings on its next frame
    out = drawn(source.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(first_difference(*out, *third, bandfx::kBGRA), "");
    next_video_frame();
    const Frame fourth = painted_frame(VIDEO_FORMAT_BGRA, 20, 11, seed++);
    show(source.get(), *fourth);
    // (A fresh one: the filter holds `settings` itself as its own.)
    obs_source_update(filter.get(), settings_for(effect, 6000).get());
    next_video_frame();
    out = drawn(source.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(first_difference(*out, *expected_frame(*fourth, bandfx::kBGRA, effect, 6000), bandfx::kBGRA), "");

    obs_source_filter_remove(source.get(), filter.get());
    out = drawn(source.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(first_difference(*out, *fourth, bandfx::kBGRA), "");
  }
}

struct SceneFree {
  void operator()(obs_scene_t* s) const { obs_scene_release(s); }
};

// On a scene: the scene's whole canvas (the picture at its top left, the
// rest transparent black) is what the effect sees.
TEST(ObsHost, RenderPathFilterOnASceneSeesTheWholeCanvas) {
  const EffectDescriptor& effect = hk::effect_named("Swirl");
  const Source source(obs_source_create_private("bandfx_test_picture", "picture", nullptr));
  // Opaque: the scene blends its items by their alpha.
  const Frame picture = painted_frame(VIDEO_FORMAT_BGRA, 40, 24, 600);
  for (std::uint32_t y = 0; y < picture->height; ++y) {
    for (std::uint32_t x = 0; x < picture->width; ++x) picture->data[0][y * picture->linesize[0] + 4 * x + 3] = 255;
  }
  show(source.get(), *picture);
  const std::unique_ptr<obs_scene_t, SceneFree> scene(obs_scene_create_private("bandfx test scene"));
  obs_scene_add(scene.get(), source.get());
  obs_source_t* canvas = obs_scene_get_source(scene.get());
  const Frame unfiltered = drawn(canvas);
  ASSERT_NE(unfiltered, nullptr);
  ASSERT_EQ(unfiltered->width, 64u) << "the scene is as large as the view";
  const Frame shown = painted_frame(VIDEO_FORMAT_BGRA, 64, 64, 0);
  for (std::uint32_t y = 0; y < shown->height; ++y) {
    std::memset(shown->data[0] + y * shown->linesize[0], 0, shown->width * 4);
    if (y < picture->height) {
      std::memcpy(shown->data[0] + y * shown->linesize[0], picture->data[0] + y * picture->linesize[0],
                  picture->width * 4);
    }
  }
  ASSERT_EQ(first_difference(*unfiltered, *shown, bandfx::kBGRA), "") << "the scene changed the picture";

  const Data settings = settings_for(effect, 7000);
  const Source filter(obs_source_create_private(bo::kRenderFilterId, "bandfx render", settings.get()));
  obs_source_filter_add(canvas, filter.get());
  const Frame out = drawn(canvas);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(first_difference(*out, *expected_frame(*shown, bandfx::kBGRA, effect, 7000), bandfx::kBGRA), "");
  obs_source_filter_remove(canvas, filter.get());
}

// The filters OBS's filters window offers a source, by its rule: the
// "Audio/Video Filters" list holds the asynchronous and audio filters, for a
// source with audio or asynchronous video; the "Effect Filters" list every
// other filter, for any source with video.
std::set<std::string> offered_filters(std::uint32_t source_flags) {
  std::set<std::string> ids;
  const char* id = nullptr;
  for (std::size_t i = 0; obs_enum_filter_types(i, &id); ++i) {
    const std::uint32_t filter = obs_get_source_output_flags(id);
    if ((filter & (OBS_SOURCE_DEPRECATED | OBS_SOURCE_CAP_DISABLED | OBS_SOURCE_CAP_OBSOLETE)) != 0) continue;
    const bool listed_as_audio_video = (filter & (OBS_SOURCE_ASYNC | OBS_SOURCE_AUDIO)) != 0;
    const bool source_video = (source_flags & OBS_SOURCE_VIDEO) != 0;
    const bool audio_video_list = (source_flags & (OBS_SOURCE_ASYNC | OBS_SOURCE_AUDIO)) != 0 &&
                                  (source_video || (filter & OBS_SOURCE_VIDEO) == 0);
    if (listed_as_audio_video ? audio_video_list : source_video) ids.insert(id);
  }
  return ids;
}

// A webcam and a media source (their flags as OBS 29's v4l2_input and
// ffmpeg_source register them) are offered both filters, a scene the
// render-path one only.
TEST(ObsHost, FiltersWindowOffersBothFiltersForWebcamsAndMediaTheRenderOneForScenes) {
  const std::unique_ptr<obs_scene_t, SceneFree> scene(obs_scene_create_private("bandfx listed scene"));
  struct Case {
    const char* source;
    std::uint32_t flags;
    bool asynchronous;
  };
  for (const Case& c : {Case{"webcam", OBS_SOURCE_ASYNC_VIDEO | OBS_SOURCE_DO_NOT_DUPLICATE, true},
                        Case{"media source", OBS_SOURCE_ASYNC_VIDEO | OBS_SOURCE_AUDIO | OBS_SOURCE_DO_NOT_DUPLICATE |
                                                 OBS_SOURCE_CONTROLLABLE_MEDIA,
                             true},
                        Case{"scene", obs_source_get_output_flags(obs_scene_get_source(scene.get())), false}}) {
    SCOPED_TRACE(c.source);
    const std::set<std::string> ids = offered_filters(c.flags);
    EXPECT_EQ(ids.count(bo::kFilterId), c.asynchronous ? 1u : 0u);
    EXPECT_EQ(ids.count(bo::kRenderFilterId), 1u);
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new ObsRun);
  return RUN_ALL_TESTS();
}
