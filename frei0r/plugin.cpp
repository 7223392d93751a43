// SPDX-License-Identifier: MIT
// A frei0r filter around one bandfx effect. This file is compiled once per
// plug-in with BANDFX_FREI0R_NAME set to the plug-in's name (a row of
// frei0r/plugins.h) and linked with the library's static core, so every
// plug-in runs the library's own effect code; only the f0r_* functions are
// exported. Its texts and fields are the effect's descriptor's, in the
// parameter order of frei0r/params.h.
//
// Parameters: frei0r hosts treat every double as 0..1 (GStreamer refuses
// anything else, MLT and Kdenlive build their sliders on it), so each field's
// parameter maps 0..1 linearly onto the field's range from its descriptor, and
// the strength 0..1 onto 0..10000.
//
// Strength and fields: the block is what GetParamBuffer makes for the current
// strength, with every field parameter that has been set to something other
// than its default (the position of its value at strength 5000; a value that
// gives the field the default's value counts as the default) overriding its
// field, whatever the strength does later. Setting a field back to its default
// makes it follow the strength again. Hosts that push every parameter's default
// into a new instance (GStreamer does) thereby leave the strength in charge.
//
// Frames: the host's RGBA buffers become frame records of format 28 (bytes R,
// G, B, A; line size = width x 4), cut into bands by the frame's size and run
// through the whole-frame band entry on the plug-in's shared threads, so the
// output is the bytes of one call over the whole frame on any machine.
// Every frame renders seeded with the seed of its time (grain_seed in
// frei0r/params.h), so "Ground Glass" draws the same grain for the same frame
// at the same time on every render and every split.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
#include <libavutil/frame.h>
}

#include "frame/pixel_format.h"
#include "frei0r/params.h"
#include "frei0r/plugins.h"
#include "hostkit/band_pool.h"
#include "hostkit/bands.h"
#include "hostkit/sample_plans.h"
#include "hostkit/render_frame.h"
#include "hostkit/settings.h"
#include "interface/entry_points.h"
#include "hostkit/whole_frame.h"

#ifndef BANDFX_FREI0R_NAME
#error "BANDFX_FREI0R_NAME must name a plug-in of frei0r/plugins.h"
#endif
static_assert(bandfx::frei0r::find_plugin(BANDFX_FREI0R_NAME) >= 0,
              "BANDFX_FREI0R_NAME is not a plug-in of frei0r/plugins.h");

#define BANDFX_EXPORT_F0R extern "C" __attribute__((visibility("default")))

namespace {

namespace f0r = bandfx::frei0r;
using bandfx::EffectDescriptor;
using bandfx::EffectField;

constexpr int kMaxBlockBytes = bandfx::kMaxBlockSize;
// The threads of the plug-in's pool, which all its instances share: more do
// not pay for their memory, since every other effect of an editor's timeline
// has its own plug-in and pool.
constexpr int kMaxThreads = 8;

// What the plug-in tells its host, made once from the descriptor.
struct PluginInfo {
  const EffectDescriptor* effect = nullptr;
  std::string name;
  std::vector<std::string> explanations;  // per parameter
  std::vector<double> defaults;           // per parameter, in 0..1
  std::vector<const EffectField*> fields;  // per parameter; null for the strength
};

PluginInfo make_plugin_info() {
  PluginInfo made;
  try {
    const EffectDescriptor* e = f0r::effect_of_plugin(BANDFX_FREI0R_NAME);
    if (e == nullptr || e->block_size > kMaxBlockBytes) return made;
    made.name = BANDFX_FREI0R_NAME;
    made.defaults.push_back(0.5);
    made.fields.push_back(nullptr);
    for (int i = 1; i < f0r::param_count(*e); ++i) {
      made.fields.push_back(f0r::param_field(*e, i));
      made.defaults.push_back(f0r::default_position(*e, *made.fields[i]));
    }
    for (int i = 0; i < f0r::param_count(*e); ++i) made.explanations.push_back(f0r::explanation(*e, i));
    made.effect = e;
  } catch (...) {
    made.effect = nullptr;  // no memory: the plug-in refuses f0r_init and every instance
  }
  return made;
}

// Null when the plug-in cannot run. The strings handed out live until the
// plug-in is unloaded.
const PluginInfo* plugin_info() {
  static const PluginInfo info = make_plugin_info();
  return info.effect != nullptr ? &info : nullptr;
}

struct Instance {
  explicit Instance(const PluginInfo& plugin) : info(plugin), position(plugin.defaults), set(plugin.defaults.size()) {}

  const PluginInfo& info;
  int width = 0;
  int height = 0;

  // The parameters and the block made from them. A host may set parameters
  // while another thread updates (frei0r forbids it, hosts do it anyway): the
  // update copies the block under the lock, so a frame gets either the old or
  // the new settings, never some of each.
  std::mutex settings_mutex;
  std::vector<double> position;  // each parameter's value as set, 0..1
  std::vector<char> set;         // per field parameter: overrides the strength
  alignas(8) unsigned char block[kMaxBlockBytes] = {};
  bool has_block = false;  // false without a block (or if the heap refused one)

  // One frame at a time per instance, its bands on the plug-in's shared pool
  // (taken at the instance's first frame that is cut into more than one band,
  // let go when it is destroyed), whose runs of several instances take turns.
  std::mutex render_mutex;
  std::shared_ptr<bandfx::hostkit::BandPool> pool;
  bandfx::hostkit::SamplePlans plans;  // a warp's frames with unchanged settings replay its plan
};

// Rebuilds the block from the parameters; settings_mutex held. A field takes
// its parameter's map even outside 0..1 (the map extrapolates), so it is
// stored as mapped, unchecked.
void rebuild_block(Instance& inst) {
  const EffectDescriptor& e = *inst.info.effect;
  bandfx::hostkit::Settings settings(e, f0r::strength_code(inst.position[0]));
  for (std::size_t i = 1; i < inst.position.size(); ++i) {
    const EffectField& f = *inst.info.fields[i];
    if (inst.set[i]) settings.fields[static_cast<std::size_t>(&f - e.fields)] = f0r::field_value(f, inst.position[i]);
  }
  inst.has_block = false;
  try {
    const bandfx::hostkit::ParamBlock made = settings.make_block();
    inst.has_block = made && e.block_size > 0;
    if (inst.has_block) std::memcpy(inst.block, made.get(), static_cast<std::size_t>(e.block_size));
  } catch (const std::bad_alloc&) {
    // The heap refused the block: frames pass through until it gives one.
  }
}

// The value a field holds once `value` is stored in it (an integer field
// truncates toward zero and saturates).
double stored(const EffectField& f, double value) {
  alignas(8) unsigned char block[kMaxBlockBytes] = {};
  write_field(f, block, value);
  return read_field(f, block);
}

// Whether the 0..1 value `x` of field parameter `index` gives the field the
// value its default position gives it.
bool is_default(const PluginInfo& info, int index, double x) {
  const EffectField& f = *info.fields[index];
  return stored(f, f0r::field_value(f, x)) == stored(f, f0r::field_value(f, info.defaults[index]));
}

AVFrame rgba_frame(const std::uint8_t* data, int width, int height) {
  AVFrame f{};
  f.data[0] = const_cast<std::uint8_t*>(data);  // the source is only read
  f.linesize[0] = width * 4;
  f.width = width;
  f.height = height;
  f.format = bandfx::kRGBA;
  return f;
}

// The whole frame at `time` under `block`, in bands on the plug-in's shared pool.
void render(Instance& inst, AVFrame* dst, const AVFrame* src, const void* block, double time) {
  const EffectDescriptor& e = *inst.info.effect;
  bandfx::RenderOptions options;
  options.seeded = true;
  options.seed = f0r::grain_seed(time);
  const int bands = bandfx::hostkit::default_band_count(inst.width, inst.height, false);
  std::lock_guard lock(inst.render_mutex);
  if (bands > 1 && inst.pool == nullptr) {
    try {
      inst.pool = bandfx::hostkit::shared_band_pool(std::min(bandfx::hostkit::cpu_count(), kMaxThreads));
    } catch (...) {
      // No thread to be had (null too): the frame runs on the caller's thread, same bytes.
    }
  }
  if (inst.pool != nullptr) {
    try {
      bandfx::hostkit::render_frame(*inst.pool, e, dst, src, block, options, bands, &inst.plans);
      return;
    } catch (...) {
      // The band list could not be made: the whole frame in one band instead.
    }
  }
  bandfx::render_band(e, dst, src, block, 0, inst.height, options);
}

bool valid_index(const PluginInfo& info, int index) {
  return index >= 0 && index < bandfx::frei0r::param_count(*info.effect);
}

// The host's side of negotiation, once per process; for "Sketch" it fills the
// luma tables that its RGBA path reads, before any frame can reach it. Every
// routine handles RGBA whatever negotiation answers.
void negotiate_once() {
  static const int answer = plugin_info() ? filter_check_format(plugin_info()->effect->name, bandfx::kRGBA) : 0;
  (void)answer;
}

}  // namespace

BANDFX_EXPORT_F0R int f0r_init(void) {
  if (plugin_info() == nullptr) return 0;
  negotiate_once();
  return 1;
}

BANDFX_EXPORT_F0R void f0r_deinit(void) {}

BANDFX_EXPORT_F0R void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  const PluginInfo* plugin = plugin_info();
  if (info == nullptr || plugin == nullptr) return;
  info->name = plugin->name.c_str();
  info->author = "bandfx";
  info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = BANDFX_VERSION_MAJOR;
  info->minor_version = BANDFX_VERSION_MINOR;
  info->num_params = f0r::param_count(*plugin->effect);
  info->explanation = plugin->effect->summary;
}

BANDFX_EXPORT_F0R void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
  const PluginInfo* plugin = plugin_info();
  if (info == nullptr || plugin == nullptr || !valid_index(*plugin, param_index)) return;
  info->type = F0R_PARAM_DOUBLE;
  info->name = param_index == 0 ? f0r::kStrengthName : plugin->fields[param_index]->name;
  info->explanation = plugin->explanations[param_index].c_str();
}

BANDFX_EXPORT_F0R f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  const PluginInfo* plugin = plugin_info();
  if (plugin == nullptr) return nullptr;
  // The line size (width x 4) and the height must fit the frame record's ints.
  if (width > static_cast<unsigned>(std::numeric_limits<int>::max() / 4) ||
      height > static_cast<unsigned>(std::numeric_limits<int>::max())) {
    return nullptr;
  }
  Instance* inst = nullptr;
  try {
    inst = new Instance(*plugin);
  } catch (...) {
    return nullptr;
  }
  inst->width = static_cast<int>(width);
  inst->height = static_cast<int>(height);
  negotiate_once();  // for hosts that skip f0r_init
  rebuild_block(*inst);
  return inst;
}

BANDFX_EXPORT_F0R void f0r_destruct(f0r_instance_t instance) { delete static_cast<Instance*>(instance); }

BANDFX_EXPORT_F0R void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  if (instance == nullptr || param == nullptr) return;
  Instance& inst = *static_cast<Instance*>(instance);
  if (!valid_index(inst.info, param_index)) return;
  double value;
  std::memcpy(&value, param, sizeof value);
  if (std::isnan(value)) return;  // refused: the old value stays
  std::lock_guard lock(inst.settings_mutex);
  inst.position[param_index] = value;
  if (param_index > 0) inst.set[param_index] = !is_default(inst.info, param_index, value);
  rebuild_block(inst);
}

BANDFX_EXPORT_F0R void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  if (instance == nullptr || param == nullptr) return;
  Instance& inst = *static_cast<Instance*>(instance);
  if (!valid_index(inst.info, param_index)) return;
  std::lock_guard lock(inst.settings_mutex);
  double value = inst.position[param_index];
  if (param_index > 0 && !inst.set[param_index] && inst.has_block) {
    // A field that follows the strength: the position of the value in force.
    const EffectField& f = *inst.info.fields[param_index];
    value = f0r::field_position(f, read_field(f, inst.block));
  }
  std::memcpy(param, &value, sizeof value);
}

BANDFX_EXPORT_F0R void f0r_update(f0r_instance_t instance, double time,
                                  const std::uint32_t* inframe, std::uint32_t* outframe) {
  if (instance == nullptr || inframe == nullptr || outframe == nullptr) return;
  Instance& inst = *static_cast<Instance*>(instance);
  if (inst.width == 0 || inst.height == 0) return;
  alignas(8) unsigned char block[kMaxBlockBytes];
  bool has_block;
  {
    std::lock_guard lock(inst.settings_mutex);
    std::memcpy(block, inst.block, sizeof block);
    has_block = inst.has_block;
  }
  const std::size_t bytes = static_cast<std::size_t>(inst.width) * 4 * static_cast<std::size_t>(inst.height);
  const auto* in = reinterpret_cast<const std::uint8_t*>(inframe);
  auto* out = reinterpret_cast<std::uint8_t*>(outframe);
  // The library reads the source while it writes the destination: a host that
  // filters in place gets its input copied first (or the frame left as it is
  // when no memory can be had).
  std::vector<std::uint8_t> copy;
  const auto in_at = reinterpret_cast<std::uintptr_t>(in), out_at = reinterpret_cast<std::uintptr_t>(out);
  if (in_at < out_at + bytes && out_at < in_at + bytes) {
    try {
      copy.assign(in, in + bytes);
    } catch (...) {
      return;
    }
    in = copy.data();
  }
  AVFrame src = rgba_frame(in, inst.width, inst.height);
  AVFrame dst = rgba_frame(out, inst.width, inst.height);
  render(inst, &dst, &src, has_block ? block : nullptr, time);
}

BANDFX_EXPORT_F0R void f0r_update2(f0r_instance_t instance, double time, const std::uint32_t* inframe1,
                                   const std::uint32_t* /*inframe2*/, const std::uint32_t* /*inframe3*/,
                                   std::uint32_t* outframe) {
  f0r_update(instance, time, inframe1, outframe);
}
