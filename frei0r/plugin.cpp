// A frei0r filter around one bandfx effect. This file is compiled once per
// plug-in with BANDFX_FREI0R_NAME set to the plug-in's name (a line of
// plugins.txt) and linked with the library's static core, so every plug-in runs
// the library's own effect code; only the f0r_* functions are exported. Its
// texts and fields are the effect's descriptor's.
//
// The wrapper is a host of the library: it negotiates, makes the parameter
// block and hands the host's RGBA buffers to filter_video_frame as frame
// records of format 28 (bytes R, G, B, A; line size = width x 4).
//
// Strength and fields: the block is what GetParamBuffer makes for the current
// strength, with every field parameter that has been set to something other
// than its default (its value at strength 0.5) overriding its field, whatever
// the strength does later. Setting a field back to its default makes it follow
// the strength again. Hosts that push every parameter's default into a new
// instance (GStreamer does) thereby leave the strength in charge. The block is
// rebuilt when a parameter is set, never in update, so update leaves the
// instance untouched.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <thread>
#include <vector>

extern "C" {
#include <frei0r.h>
#include <libavutil/frame.h>
}

#include "effects/descriptor.h"
#include "frame/pixel_format.h"
#include "frei0r/plugins.h"
#include "interface/catalogue.h"
#include "interface/entry_points.h"

#ifndef BANDFX_FREI0R_NAME
#error "BANDFX_FREI0R_NAME must name a line of frei0r/plugins.txt"
#endif

#define BANDFX_EXPORT_F0R extern "C" __attribute__((visibility("default")))

namespace {

using bandfx::EffectDescriptor;
using bandfx::EffectField;

constexpr int kRow = bandfx::frei0r::find_plugin(BANDFX_FREI0R_NAME);
static_assert(kRow >= 0, "BANDFX_FREI0R_NAME is not a line of frei0r/plugins.txt");
constexpr const char* kPluginName = bandfx::frei0r::kPluginNames[kRow].plugin;
constexpr const char* kEffectName = bandfx::frei0r::kPluginNames[kRow].effect;

constexpr int kMaxBlockBytes = bandfx::kMaxBlockSize;
constexpr int kMaxFields = bandfx::kMaxFieldCount;

// The effect's descriptor and its fields in parameter order: the fields the
// strength does not drive first, each group in the descriptor's order.
struct Effect {
  const EffectDescriptor* descriptor = nullptr;
  int field_count = 0;
  const EffectField* fields[kMaxFields] = {};
};

const Effect& effect() {
  static const Effect e = [] {
    Effect made;
    made.descriptor = bandfx::find_effect(kEffectName);
    if (made.descriptor == nullptr) return made;  // a table out of step: no parameters
    for (bool follows : {false, true}) {
      for (int i = 0; i < made.descriptor->field_count && made.field_count < kMaxFields; ++i) {
        const EffectField& f = made.descriptor->fields[i];
        if (f.follows_strength == follows) made.fields[made.field_count++] = &f;
      }
    }
    return made;
  }();
  return e;
}

int param_count() { return 1 + effect().field_count; }

struct Instance {
  int width = 0;
  int height = 0;
  double strength = 0.5;
  double field_value[kMaxFields] = {};
  bool field_set[kMaxFields] = {};
  // The block for the current parameters; null for the effects without one
  // (and if the heap ever refused 32 bytes: the library then copies frames).
  alignas(8) unsigned char block[kMaxBlockBytes] = {};
  bool has_block = false;
};

// The library's strength for a frei0r value: 0..1 onto 0..10000, rounded to the
// nearest step (0.57 x 10000 is 5699.999... in doubles), saturated to int.
int strength_code(double value) {
  const double scaled = value * 10000.0;
  if (scaled >= 2147483647.0) return std::numeric_limits<int>::max();
  if (scaled <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(std::lround(scaled));
}

// The value a field holds once `value` is stored in it (an integer field
// truncates toward zero and saturates).
double stored(const EffectField& f, double value) {
  unsigned char block[kMaxBlockBytes] = {};
  bandfx::write_field(f, block, value);
  return bandfx::read_field(f, block);
}

// The field's value in the block of the default strength 0.5 (5000).
double default_field(const EffectField& f) {
  unsigned char block[kMaxBlockBytes] = {};
  int size = 0;
  void* made = GetParamBuffer(kEffectName, 5000, &size);
  if (made != nullptr && size > 0 && size <= kMaxBlockBytes) std::memcpy(block, made, static_cast<std::size_t>(size));
  ReleaseParamBuffer(made);
  return bandfx::read_field(f, block);
}

// Whether `value` stored in the field gives the field's default.
bool is_default(const EffectField& f, double value) { return stored(f, value) == stored(f, default_field(f)); }

void rebuild_block(Instance& inst) {
  int size = 0;
  void* made = GetParamBuffer(kEffectName, strength_code(inst.strength), &size);
  inst.has_block = made != nullptr && size > 0 && size <= kMaxBlockBytes;
  if (inst.has_block) {
    std::memcpy(inst.block, made, static_cast<std::size_t>(size));
    for (int i = 0; i < effect().field_count; ++i) {
      if (inst.field_set[i]) bandfx::write_field(*effect().fields[i], inst.block, inst.field_value[i]);
    }
  }
  ReleaseParamBuffer(made);
}

// One call of the library over frame rows [first_row, first_row + row_count).
void run_band(const Instance& inst, AVFrame* dst, const AVFrame* src, int first_row, int row_count) {
  void* block = inst.has_block ? const_cast<unsigned char*>(inst.block) : nullptr;
  filter_video_frame(dst, src, kEffectName, block, nullptr, first_row, row_count);
}

// Rows below which a frame is not worth a thread.
constexpr int kMinRowsPerBand = 64;
constexpr unsigned kMaxThreads = 8;

// The whole frame: one call, or, where bands give the same bytes, even-start
// bands on threads started for this frame and joined before returning (so no
// thread outlives the call, nor the plug-in's unloading).
void run_frame(const Instance& inst, AVFrame* dst, const AVFrame* src) {
  unsigned bands = 1;
  if (effect().descriptor != nullptr && effect().descriptor->split_invariant) {
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned by_rows = static_cast<unsigned>(inst.height / kMinRowsPerBand);
    bands = std::max(1u, std::min({cores, kMaxThreads, by_rows}));
  }
  if (bands == 1) {
    run_band(inst, dst, src, 0, inst.height);
    return;
  }
  auto band_start = [&](unsigned i) {
    return static_cast<int>((static_cast<long long>(inst.height) * i / bands) & ~1LL);
  };
  auto band_rows = [&](unsigned i) { return (i + 1 == bands ? inst.height : band_start(i + 1)) - band_start(i); };
  std::vector<std::thread> threads;
  unsigned next = 1;  // band 0 runs on the calling thread
  try {
    threads.reserve(bands - 1);
    for (; next < bands; ++next) {
      const int first = band_start(next), count = band_rows(next);
      threads.emplace_back([&inst, dst, src, first, count] { run_band(inst, dst, src, first, count); });
    }
  } catch (...) {
    // No thread to be had: the bands not yet started run here instead.
  }
  run_band(inst, dst, src, 0, band_rows(0));
  for (unsigned i = next; i < bands; ++i) run_band(inst, dst, src, band_start(i), band_rows(i));
  for (std::thread& t : threads) t.join();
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

bool valid_index(int index) { return index >= 0 && index < param_count(); }

// The host's side of negotiation, once per process. Every routine handles
// RGBA whatever negotiation answers.
void negotiate_once() {
  static const int answer = filter_check_format(kEffectName, bandfx::kRGBA);
  (void)answer;
}

}  // namespace

BANDFX_EXPORT_F0R int f0r_init(void) {
  negotiate_once();
  return 1;
}

BANDFX_EXPORT_F0R void f0r_deinit(void) {}

BANDFX_EXPORT_F0R void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  if (info == nullptr) return;
  info->name = kPluginName;
  info->author = "bandfx";
  info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = BANDFX_VERSION_MAJOR;
  info->minor_version = BANDFX_VERSION_MINOR;
  info->num_params = param_count();
  info->explanation = effect().descriptor != nullptr ? effect().descriptor->summary : "";
}

BANDFX_EXPORT_F0R void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
  if (info == nullptr || !valid_index(param_index)) return;
  info->type = F0R_PARAM_DOUBLE;
  if (param_index == 0) {
    info->name = bandfx::frei0r::kStrengthName;
    info->explanation = bandfx::frei0r::kStrengthExplanation;
  } else {
    info->name = effect().fields[param_index - 1]->name;
    info->explanation = effect().fields[param_index - 1]->explanation;
  }
}

BANDFX_EXPORT_F0R f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  // The line size (width x 4) and the height must fit the frame record's ints.
  if (width > static_cast<unsigned>(std::numeric_limits<int>::max() / 4) ||
      height > static_cast<unsigned>(std::numeric_limits<int>::max())) {
    return nullptr;
  }
  Instance* inst = new (std::nothrow) Instance;
  if (inst == nullptr) return nullptr;
  inst->width = static_cast<int>(width);
  inst->height = static_cast<int>(height);
  negotiate_once();  // for hosts that skip f0r_init
  rebuild_block(*inst);
  return inst;
}

BANDFX_EXPORT_F0R void f0r_destruct(f0r_instance_t instance) { delete static_cast<Instance*>(instance); }

BANDFX_EXPORT_F0R void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  if (instance == nullptr || param == nullptr || !valid_index(param_index)) return;
  Instance& inst = *static_cast<Instance*>(instance);
  double value;
  std::memcpy(&value, param, sizeof value);
  if (std::isnan(value)) return;  // refused: the old value stays
  if (param_index == 0) {
    inst.strength = value;
  } else {
    const int i = param_index - 1;
    inst.field_value[i] = value;
    inst.field_set[i] = !is_default(*effect().fields[i], value);
  }
  rebuild_block(inst);
}

BANDFX_EXPORT_F0R void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  if (instance == nullptr || param == nullptr || !valid_index(param_index)) return;
  const Instance& inst = *static_cast<const Instance*>(instance);
  double value = inst.strength;
  if (param_index > 0) {
    // The value in force: the block's field (what the effect sees, an integer
    // field after truncation), or the set value if the block could not be made.
    const int i = param_index - 1;
    value = inst.has_block ? bandfx::read_field(*effect().fields[i], inst.block) : inst.field_value[i];
  }
  std::memcpy(param, &value, sizeof value);
}

BANDFX_EXPORT_F0R void f0r_update(f0r_instance_t instance, double /*time: no effect uses it*/,
                                  const std::uint32_t* inframe, std::uint32_t* outframe) {
  if (instance == nullptr || inframe == nullptr || outframe == nullptr) return;
  const Instance& inst = *static_cast<const Instance*>(instance);
  if (inst.width == 0 || inst.height == 0) return;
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
  run_frame(inst, &dst, &src);
}

BANDFX_EXPORT_F0R void f0r_update2(f0r_instance_t instance, double time, const std::uint32_t* inframe1,
                                   const std::uint32_t* /*inframe2*/, const std::uint32_t* /*inframe3*/,
                                   std::uint32_t* outframe) {
  f0r_update(instance, time, inframe1, outframe);
}
