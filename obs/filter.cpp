// SPDX-License-Identifier: MIT
#include "obs/filter.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "frame/frame_access.h"
#include "frame/pixel_format.h"
#include "hostkit/band_pool.h"
#include "hostkit/bands.h"
#include "hostkit/editors.h"
#include "hostkit/render_frame.h"
#include "hostkit/sample_plans.h"
#include "hostkit/settings.h"
#include "interface/bandfx.h"
#include "interface/catalogue.h"
#include "obs/formats.h"
#include "obs/readback.h"
#include "runtime/splitmix.h"

namespace bandfx::obs {

namespace hk = bandfx::hostkit;

namespace {

// What update() made of the settings; frames read it whole.
struct Chosen {
  explicit Chosen(const EffectDescriptor& effect, int strength) : settings(effect, strength) {}
  hk::Settings settings;
  hk::ParamBlock block;
};

struct Filter {
  obs_source_t* context = nullptr;
  std::mutex settings_mutex;
  std::shared_ptr<const Chosen> chosen;  // null: frames pass through
  // The render: one frame at a time through the instance's plans.
  std::mutex render_mutex;
  std::shared_ptr<hk::BandPool> shared;
  std::unique_ptr<hk::BandPool> own;  // when no shared pool can be had
  hk::SamplePlans plans;
  // The frame being rendered is read from this copy of it, kept from frame
  // to frame so that a stream of frames allocates it once.
  std::vector<std::uint8_t> source;
  // The last frame format and effect refused, so that a stream of them logs
  // once, not on every frame.
  int refused_format = -1;
  const EffectDescriptor* refused_effect = nullptr;
  // The render path's textures, made on its first frame; `fresh` says a new
  // video frame began since the picture was last read.
  std::unique_ptr<Readback> readback;
  std::atomic<bool> fresh{true};
};

hk::BandPool& pool_of(Filter& filter) { return filter.shared != nullptr ? *filter.shared : *filter.own; }

TextLookup g_lookup = nullptr;

// The module's own strings, beside those of the effects and fields.
const LocaleText kFilterText{"Filter", "Video Effect (bandfx)"};
const LocaleText kRenderFilterText{"RenderFilter", "Render Effect (bandfx)"};
const LocaleText kEffectText{"Effect", "Effect"};
const LocaleText kStrengthText{"Strength", "Strength"};

const char* text(const std::string& key, const char* english) {
  const char* out = nullptr;
  return g_lookup != nullptr && g_lookup(key.c_str(), &out) && out != nullptr ? out : english;
}

std::string effect_text_key(const EffectDescriptor& effect) { return "Effect." + effect_key(effect); }
std::string field_text_key(const EffectDescriptor& effect, const EffectField& field) {
  return "Field." + effect_key(effect) + "." + field.name;
}

// What a slider shows after the number, by the field's unit.
const char* unit_suffix(FieldUnit unit) {
  switch (unit) {
    case FieldUnit::kDegrees: return "°";
    case FieldUnit::kPixels: return " px";
    case FieldUnit::kPercent: return " %";
    case FieldUnit::kFraction:
    case FieldUnit::kPlain: break;
  }
  return "";
}

const EffectDescriptor* first_offered() {
  for (const EffectDescriptor* e : catalogue()) {
    if (hk::offered_in_editors(*e)) return e;
  }
  return nullptr;
}

// The effect the settings name; null for a name no effect has.
const EffectDescriptor* chosen_effect(obs_data_t* settings) {
  try {
    return &hk::effect_named(obs_data_get_string(settings, kEffectKey));
  } catch (const hk::SettingsError&) {
    return nullptr;
  }
}

int chosen_strength(obs_data_t* settings) {
  return static_cast<int>(std::clamp<long long>(obs_data_get_int(settings, kStrengthKey), 0, kMaxStrength));
}

// A field the user left alone shows, and renders with, the value the
// strength gives it: its default follows the strength.
void follow_strength(obs_data_t* settings, const EffectDescriptor& effect, int strength) {
  for (int i = 0; i < effect.field_count; ++i) {
    const EffectField& field = effect.fields[i];
    const double value = hk::strength_value(effect, field, strength);
    const std::string key = field_key(effect, field);
    if (field.type == FieldType::kInt32) {
      obs_data_set_default_int(settings, key.c_str(), static_cast<long long>(value));
    } else {
      obs_data_set_default_double(settings, key.c_str(), value);
    }
  }
}

// The effect list or the strength changed: only the chosen effect's fields
// are shown, at the values they now have.
bool settings_changed(obs_properties_t* props, obs_property_t*, obs_data_t* settings) {
  const EffectDescriptor* chosen = chosen_effect(settings);
  if (chosen != nullptr) follow_strength(settings, *chosen, chosen_strength(settings));
  for (const EffectDescriptor* e : catalogue()) {
    for (int i = 0; i < e->field_count; ++i) {
      obs_property_t* p = obs_properties_get(props, field_key(*e, e->fields[i]).c_str());
      if (p != nullptr) obs_property_set_visible(p, e == chosen);
    }
  }
  return true;
}

const char* text(const LocaleText& t) { return text(t.key, t.english.c_str()); }

const char* filter_name(void*) { return text(kFilterText); }
const char* render_filter_name(void*) { return text(kRenderFilterText); }

void filter_update(void* data, obs_data_t* settings) {
  auto* filter = static_cast<Filter*>(data);
  const EffectDescriptor* effect = chosen_effect(settings);
  std::shared_ptr<Chosen> next;
  if (effect == nullptr) {
    blog(LOG_WARNING, "[bandfx] no effect is named \"%s\": frames pass through",
         obs_data_get_string(settings, kEffectKey));
  } else {
    const int strength = chosen_strength(settings);
    follow_strength(settings, *effect, strength);
    next = std::make_shared<Chosen>(*effect, strength);
    for (int i = 0; i < effect->field_count; ++i) {
      const EffectField& field = effect->fields[i];
      const std::string key = field_key(*effect, field);
      if (!obs_data_has_user_value(settings, key.c_str())) continue;
      const double value = field.type == FieldType::kInt32 ? static_cast<double>(obs_data_get_int(settings, key.c_str()))
                                                           : obs_data_get_double(settings, key.c_str());
      try {
        next->settings.set_field(field, value);
      } catch (const hk::SettingsError& e) {
        blog(LOG_WARNING, "[bandfx] %s: the strength's value is used", e.what());
      }
    }
    try {
      next->block = next->settings.make_block();
    } catch (const std::bad_alloc&) {
      blog(LOG_ERROR, "[bandfx] no memory for the effect's parameters: frames pass through");
      next.reset();
    }
  }
  const std::lock_guard lock(filter->settings_mutex);
  filter->chosen = std::move(next);
}

void* filter_create(obs_data_t* settings, obs_source_t* context) {
  auto* filter = new (std::nothrow) Filter;
  if (filter == nullptr) return nullptr;
  filter->context = context;
  // One pool for every instance in the process, sized to the CPUs; the bands
  // depend on the frame's size alone, so a pool of one thread gives the same
  // bytes.
  filter->shared = hk::shared_band_pool(hk::cpu_count());
  if (filter->shared == nullptr) filter->own = std::make_unique<hk::BandPool>(1);
  filter_update(filter, settings);
  return filter;
}

void filter_destroy(void* data) {
  auto* filter = static_cast<Filter*>(data);
  if (filter->readback != nullptr) {
    obs_enter_graphics();
    filter->readback.reset();
    obs_leave_graphics();
  }
  delete filter;
}

void filter_defaults(obs_data_t* settings) {
  const EffectDescriptor* effect = first_offered();
  if (effect == nullptr) return;
  obs_data_set_default_string(settings, kEffectKey, effect_key(*effect).c_str());
  obs_data_set_default_int(settings, kStrengthKey, hk::kDefaultStrength);
  for (const EffectDescriptor* e : catalogue()) follow_strength(settings, *e, hk::kDefaultStrength);
}

obs_properties_t* filter_properties(void*) {
  obs_properties_t* props = obs_properties_create();
  obs_property_t* list = obs_properties_add_list(props, kEffectKey, text(kEffectText), OBS_COMBO_TYPE_LIST,
                                                 OBS_COMBO_FORMAT_STRING);
  for (const EffectDescriptor* e : catalogue()) {
    if (!hk::offered_in_editors(*e)) continue;
    const std::string name = hk::display_name(*e);
    obs_property_list_add_string(list, text(effect_text_key(*e), name.c_str()), effect_key(*e).c_str());
  }
  obs_property_set_modified_callback(list, settings_changed);
  obs_property_t* strength =
      obs_properties_add_int_slider(props, kStrengthKey, text(kStrengthText), 0, kMaxStrength, 1);
  obs_property_set_modified_callback(strength, settings_changed);
  for (const EffectDescriptor* e : catalogue()) {
    if (!hk::offered_in_editors(*e)) continue;
    for (int i = 0; i < e->field_count; ++i) {
      const EffectField& field = e->fields[i];
      const std::string key = field_key(*e, field);
      const std::string label = hk::field_label(field);
      const char* shown = text(field_text_key(*e, field), label.c_str());
      obs_property_t* p = nullptr;
      if (field.type == FieldType::kInt32) {
        p = obs_properties_add_int_slider(props, key.c_str(), shown, static_cast<int>(field.min),
                                          static_cast<int>(field.max), 1);
        obs_property_int_set_suffix(p, unit_suffix(field.unit));
      } else {
        p = obs_properties_add_float_slider(props, key.c_str(), shown, field.min, field.max,
                                            (field.max - field.min) / 1000.0);
        obs_property_float_set_suffix(p, unit_suffix(field.unit));
      }
      obs_property_set_long_description(p, text(field_text_key(*e, field) + ".Tooltip", field.explanation));
      obs_property_set_visible(p, false);
    }
  }
  return props;
}

const char* format_text(video_format format) { return get_video_format_name(format); }

// A frame the filter does not render passes as it is, with one line for a
// run of such frames.
void refuse(Filter& filter, const obs_source_frame& frame, const EffectDescriptor& effect, const char* why) {
  if (filter.refused_format == static_cast<int>(frame.format) && filter.refused_effect == &effect) return;
  filter.refused_format = static_cast<int>(frame.format);
  filter.refused_effect = &effect;
  obs_source_t* parent = filter.context != nullptr ? obs_filter_get_parent(filter.context) : nullptr;
  blog(LOG_INFO, "[bandfx] '%s': %s frames pass through untouched (%s)",
       parent != nullptr ? obs_source_get_name(parent) : "?", format_text(frame.format), why);
}

// The frame as the library's record: a frame OBS shows flipped is walked
// from its last row up, so the effect sees the picture as shown. False when
// a plane is missing or its line size is out of reach.
bool frame_record(const obs_source_frame& frame, int code, AVFrame* record) {
  if (frame.width == 0 || frame.height == 0 || frame.width > INT_MAX || frame.height > INT_MAX) return false;
  *record = AVFrame{};
  record->width = static_cast<int>(frame.width);
  record->height = static_cast<int>(frame.height);
  record->format = code;
  for (int p = 0; p < plane_count(code); ++p) {
    const PlaneExtent extent = plane_extent(code, p, record->width, record->height);
    if (frame.data[p] == nullptr || frame.linesize[p] > INT_MAX || frame.linesize[p] < extent.row_bytes()) return false;
    const int stride = static_cast<int>(frame.linesize[p]);
    record->data[p] = frame.data[p];
    record->linesize[p] = stride;
    if (frame.flip) {
      record->data[p] += static_cast<std::ptrdiff_t>(extent.rows - 1) * stride;
      record->linesize[p] = -stride;
    }
  }
  return true;
}

// The settings of the frame about to be rendered, whole; null when frames
// pass through.
std::shared_ptr<const Chosen> current(Filter& filter) {
  std::shared_ptr<const Chosen> chosen;
  {
    const std::lock_guard lock(filter.settings_mutex);
    chosen = filter.chosen;
  }
  return chosen != nullptr && chosen->block.get() != nullptr ? chosen : nullptr;
}

// One picture rendered on the pool (under render_mutex); Ground Glass's grain
// seeded from the frame's timestamp.
void render_picture(Filter& filter, const Chosen& chosen, AVFrame* dst, const AVFrame* src, std::uint64_t timestamp) {
  const EffectDescriptor& effect = *chosen.settings.effect;
  hk::Settings settings = chosen.settings;
  if (effect.draws_grain) settings.seed = frame_grain_seed(timestamp);
  hk::render_frame(pool_of(filter), effect, dst, src, chosen.block.get(), settings.render_options(), 0,
                   &filter.plans);
}

obs_source_frame* filter_video(void* data, obs_source_frame* frame) {
  auto* filter = static_cast<Filter*>(data);
  const std::shared_ptr<const Chosen> chosen = current(*filter);
  if (chosen == nullptr) return frame;
  const EffectDescriptor& effect = *chosen->settings.effect;

  const std::lock_guard lock(filter->render_mutex);
  const int code = layout_code(frame->format);
  if (code < 0) {
    refuse(*filter, *frame, effect, "bandfx has no layout for the format");
    return frame;
  }
  if (bandfx_effect_takes(effect.name, code) != 1) {
    refuse(*filter, *frame, effect, "the effect does not take the format");
    return frame;
  }
  AVFrame record;
  if (!frame_record(*frame, code, &record)) {
    refuse(*filter, *frame, effect, "a plane is missing or shorter than a row");
    return frame;
  }
  filter->refused_format = -1;
  filter->refused_effect = nullptr;

  try {
    // In place: the render reads the frame from a copy.
    AVFrame source;
    if (!hk::copy_picture(pool_of(*filter), record, filter->source, source)) return frame;
    render_picture(*filter, *chosen, &record, &source, frame->timestamp);
  } catch (const std::bad_alloc&) {
    blog(LOG_ERROR, "[bandfx] no memory to render a %ux%u frame: it passes through", frame->width, frame->height);
  }
  return frame;
}

void filter_tick(void* data, float) { static_cast<Filter*>(data)->fresh = true; }

// The BGRA picture read back from the GPU, as the library's record.
AVFrame bgra_record(const BgraPicture& picture) {
  AVFrame record{};
  record.width = picture.width;
  record.height = picture.height;
  record.format = kBGRA;
  record.data[0] = picture.data;
  record.linesize[0] = picture.line;
  return record;
}

// The render path: the target read back once a video frame and processed in
// BGRA; the same result is drawn again for every other view of the frame.
void filter_render(void* data, gs_effect_t*) {
  auto* filter = static_cast<Filter*>(data);
  const std::shared_ptr<const Chosen> chosen = current(*filter);
  const bool fresh = filter->fresh.exchange(false);
  if (chosen == nullptr || bandfx_effect_takes(chosen->settings.effect->name, kBGRA) != 1) {
    if (filter->readback != nullptr) filter->readback->forget();
    obs_source_skip_video_filter(filter->context);
    return;
  }
  if (filter->readback == nullptr) filter->readback.reset(new (std::nothrow) Readback);
  const auto process = [&](const BgraPicture& in, const BgraPicture& out) {
    const AVFrame src = bgra_record(in);
    AVFrame dst = bgra_record(out);
    const std::lock_guard lock(filter->render_mutex);
    try {
      render_picture(*filter, *chosen, &dst, &src, obs_get_video_frame_time());
      return true;
    } catch (const std::bad_alloc&) {
      blog(LOG_ERROR, "[bandfx] no memory to render a %dx%d picture: it is drawn as it is", in.width, in.height);
      return false;
    }
  };
  bool drawn = false;
  try {
    drawn = filter->readback != nullptr && filter->readback->render(filter->context, fresh, process);
  } catch (const std::bad_alloc&) {
    blog(LOG_ERROR, "[bandfx] no memory to read back the picture: it is drawn as it is");
  }
  if (!drawn) {
    if (filter->readback != nullptr) filter->readback->forget();
    obs_source_skip_video_filter(filter->context);
  }
}

// The two filters share their settings, properties and strings.
obs_source_info make_info(bool render_path) {
  obs_source_info info{};
  info.type = OBS_SOURCE_TYPE_FILTER;
  info.create = filter_create;
  info.destroy = filter_destroy;
  info.get_defaults = filter_defaults;
  info.get_properties = filter_properties;
  info.update = filter_update;
  if (render_path) {
    info.id = kRenderFilterId;
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_SRGB;
    info.get_name = render_filter_name;
    info.video_tick = filter_tick;
    info.video_render = filter_render;
    // What it draws is 8-bit sRGB, whatever the canvas: OBS converts it for
    // a linear or HDR canvas as it converts any SDR source.
    info.video_get_color_space = [](void*, size_t, const gs_color_space*) { return GS_CS_SRGB; };
  } else {
    info.id = kFilterId;
    info.output_flags = OBS_SOURCE_ASYNC_VIDEO;
    info.get_name = filter_name;
    info.filter_video = filter_video;
  }
  return info;
}

}  // namespace

const obs_source_info& filter_info() {
  static const obs_source_info info = make_info(false);
  return info;
}

const obs_source_info& render_filter_info() {
  static const obs_source_info info = make_info(true);
  return info;
}

std::string effect_key(const EffectDescriptor& effect) { return hk::dashed_name(effect.name); }

std::string field_key(const EffectDescriptor& effect, const EffectField& field) {
  return effect_key(effect) + "-" + hk::dashed_name(field.name);
}

std::vector<LocaleText> locale_texts() {
  std::vector<LocaleText> texts = {kFilterText, kRenderFilterText, kEffectText, kStrengthText};
  for (const EffectDescriptor* e : catalogue()) {
    if (!hk::offered_in_editors(*e)) continue;
    texts.push_back({effect_text_key(*e), hk::display_name(*e)});
    for (int i = 0; i < e->field_count; ++i) {
      texts.push_back({field_text_key(*e, e->fields[i]), hk::field_label(e->fields[i])});
      texts.push_back({field_text_key(*e, e->fields[i]) + ".Tooltip", e->fields[i].explanation});
    }
  }
  return texts;
}

void set_text_lookup(TextLookup lookup) { g_lookup = lookup; }

std::uint64_t frame_grain_seed(std::uint64_t timestamp) { return splitmix64(timestamp); }

}  // namespace bandfx::obs
