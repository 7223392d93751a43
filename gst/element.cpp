// SPDX-License-Identifier: MIT
#include "gst/element.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

#include "frame/pixel_format.h"
#include "gst/formats.h"
#include "gst/grain_seed.h"
#include "gst/properties.h"
#include "hostkit/band_pool.h"
#include "hostkit/bands.h"
#include "hostkit/editors.h"
#include "hostkit/sample_plans.h"
#include "hostkit/render_frame.h"
#include "hostkit/settings.h"
#include "interface/catalogue.h"

GST_DEBUG_CATEGORY_STATIC(bandfx_debug);
#define GST_CAT_DEFAULT bandfx_debug

namespace {

using bandfx::EffectDescriptor;
using bandfx::hostkit::BandPool;
namespace hk = bandfx::hostkit;
namespace bg = bandfx::gst;

// What the properties hold; read and written under the object lock.
struct Settings {
  int effect = 0;
  int strength = bg::kDefaultStrength;
  std::vector<std::optional<double>> fields;  // by field_properties() index; empty: unset
  guint n_threads = 0;
  guint64 seed = 0;
};

struct State {
  Settings settings;
  // Streaming thread only: from start to stop. The process's pool, which
  // every instance asking for a thread per CPU shares, or for fewer threads
  // a pool of the instance's own; the other one null.
  std::shared_ptr<BandPool> shared;
  std::unique_ptr<BandPool> own;
  bandfx::hostkit::SamplePlans plans;  // a warp's buffers with unchanged settings replay its plan
  std::uint64_t buffers = 0;  // since start: the place of buffers without a PTS
};

const EffectDescriptor& effect_at(int index) { return *bandfx::catalogue()[index]; }

// Whether the two effects take other formats, or answer another for an offer
// they do not take.
bool offers_differ(const EffectDescriptor& a, const EffectDescriptor& b) {
  return bg::effect_formats(a) != bg::effect_formats(b) || a.negotiation != b.negotiation;
}

// The field_properties() index of a field property's id; warns as GObject
// does for an id that is none.
bool field_index(GObject* object, guint id, GParamSpec* pspec, std::size_t* k) {
  *k = id - bg::kPropFirstField;
  if (id >= bg::kPropFirstField && *k < bg::field_properties().size()) return true;
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  return false;
}

// An AVFrame record over a mapped frame: the planes and strides GStreamer gave.
AVFrame frame_record(GstVideoFrame* frame, int code) {
  AVFrame record{};
  for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(frame); ++p) {
    record.data[p] = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, p));
    record.linesize[p] = GST_VIDEO_FRAME_PLANE_STRIDE(frame, p);
  }
  record.width = GST_VIDEO_FRAME_WIDTH(frame);
  record.height = GST_VIDEO_FRAME_HEIGHT(frame);
  record.format = code;
  return record;
}

// Whether the frame's planes start and step on even bytes, as the effects
// read the samples of word layouts as 16-bit values.
bool words_aligned(const AVFrame& frame) {
  if (!bandfx::layout_of(frame.format).deep()) return true;
  for (int p = 0; p < bandfx::plane_count(frame.format); ++p) {
    if (((reinterpret_cast<std::uintptr_t>(frame.data[p]) | static_cast<std::uintptr_t>(frame.linesize[p])) & 1) != 0)
      return false;
  }
  return true;
}

// The pool to run a frame on with `threads` threads (thread_count for the
// n-threads `requested`): the shared one, sized to the CPUs, when `requested`
// allows as many; otherwise, or when no shared pool can be had, one of the
// instance's own. The bands depend on the frame's size only, so either gives
// the same bytes.
BandPool& pool_for(State& state, guint requested, int threads) {
  const int cpus = hk::cpu_count();
  if (requested == 0 || requested >= static_cast<guint>(cpus)) {
    if (state.shared == nullptr) state.shared = hk::shared_band_pool(cpus);
    if (state.shared != nullptr) {
      state.own.reset();
      return *state.shared;
    }
  }
  state.shared.reset();
  if (state.own == nullptr || state.own->threads() != threads) {
    state.own.reset();
    try {
      state.own = std::make_unique<BandPool>(threads);
    } catch (const std::system_error&) {
      // No thread to be had: the caller's thread alone, the same bytes.
      state.own = std::make_unique<BandPool>(1);
    }
  }
  return *state.own;
}

}  // namespace

// The abstract type of both kinds of element: what they render and how. The
// `bandfx` element picks its effect by a property; each per-effect element
// has its effect fixed by its class. Property ids are the same in both
// (gst/properties.h), so one pair of handlers reads and writes them.
struct GstBandfxFilter {
  GstVideoFilter parent;
  State* state;
};

struct GstBandfxFilterClass {
  GstVideoFilterClass parent_class;
  int effect;  // a per-effect element's catalogue index; -1 for `bandfx`
};

G_DEFINE_ABSTRACT_TYPE(GstBandfxFilter, gst_bandfx_filter, GST_TYPE_VIDEO_FILTER)

#define GST_BANDFX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), gst_bandfx_filter_get_type(), GstBandfxFilter))

static void gst_bandfx_filter_init(GstBandfxFilter* self) {
  self->state = new State;
  self->state->settings.fields.resize(bg::field_properties().size());
}

static void gst_bandfx_finalize(GObject* object) {
  delete GST_BANDFX(object)->state;
  G_OBJECT_CLASS(gst_bandfx_filter_parent_class)->finalize(object);
}

static void gst_bandfx_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  GstBandfxFilter* self = GST_BANDFX(object);
  Settings& s = self->state->settings;
  bool offer_changed = false;
  GST_OBJECT_LOCK(self);
  switch (id) {
    case bg::kPropEffect: {
      const int next = g_value_get_enum(value);
      offer_changed = offers_differ(effect_at(next), effect_at(s.effect));
      s.effect = next;
      break;
    }
    case bg::kPropStrength:
      s.strength = g_value_get_int(value);
      break;
    case bg::kPropNThreads:
      s.n_threads = g_value_get_uint(value);
      break;
    case bg::kPropSeed:
      s.seed = g_value_get_uint64(value);
      break;
    default: {
      std::size_t k = 0;
      if (!field_index(object, id, pspec, &k)) break;
      s.fields[k] = G_VALUE_HOLDS_INT(value) ? g_value_get_int(value) : g_value_get_double(value);
      break;
    }
  }
  GST_OBJECT_UNLOCK(self);
  // Another effect may take other formats: upstream negotiates again, and
  // frames already under way in a format the new effect does not take
  // pass through until then.
  if (offer_changed) gst_base_transform_reconfigure_sink(GST_BASE_TRANSFORM(self));
}

static void gst_bandfx_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  GstBandfxFilter* self = GST_BANDFX(object);
  const Settings& s = self->state->settings;
  GST_OBJECT_LOCK(self);
  switch (id) {
    case bg::kPropEffect:
      g_value_set_enum(value, s.effect);
      break;
    case bg::kPropStrength:
      g_value_set_int(value, s.strength);
      break;
    case bg::kPropNThreads:
      g_value_set_uint(value, s.n_threads);
      break;
    case bg::kPropSeed:
      g_value_set_uint64(value, s.seed);
      break;
    default: {
      std::size_t k = 0;
      if (!field_index(object, id, pspec, &k)) break;
      const bg::FieldProperty& p = bg::field_properties()[k];
      // An unset field reads as the value the current strength gives it.
      const double v = s.fields[k] ? *s.fields[k] : hk::strength_value(effect_at(p.effect), *p.field, s.strength);
      if (G_VALUE_HOLDS_INT(value)) {
        g_value_set_int(value, static_cast<gint>(v));
      } else {
        g_value_set_double(value, v);
      }
      break;
    }
  }
  GST_OBJECT_UNLOCK(self);
}

static GstCaps* gst_bandfx_transform_caps(GstBaseTransform* trans, GstPadDirection /*direction*/, GstCaps* caps,
                                          GstCaps* filter) {
  GstBandfxFilter* self = GST_BANDFX(trans);
  GST_OBJECT_LOCK(self);
  const EffectDescriptor& effect = effect_at(self->state->settings.effect);
  GST_OBJECT_UNLOCK(self);
  // Both pads carry the same caps; the effect narrows the formats to those it
  // takes and leaves every other field as it is.
  GstCaps* allowed = bg::caps_with_formats(bg::effect_formats(effect));
  GstCaps* result = gst_caps_intersect_full(caps, allowed, GST_CAPS_INTERSECT_FIRST);
  gst_caps_unref(allowed);
  if (filter != nullptr) {
    GstCaps* filtered = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(result);
    result = filtered;
  }
  GST_DEBUG_OBJECT(self, "%" GST_PTR_FORMAT " -> %" GST_PTR_FORMAT, caps, result);
  return result;
}

// What the sink pad offers. A converter upstream lists its input's caps first
// among what it can give: when the effect takes that format, every format it
// takes is offered, and the converter passes the input through; when not, only
// the format the effect's rule answers for it, so the converter converts to
// that one, as the library's own negotiation would have the host do.
static gboolean gst_bandfx_query(GstBaseTransform* trans, GstPadDirection direction, GstQuery* query) {
  if (!GST_BASE_TRANSFORM_CLASS(gst_bandfx_filter_parent_class)->query(trans, direction, query)) return FALSE;
  if (direction != GST_PAD_SINK || GST_QUERY_TYPE(query) != GST_QUERY_CAPS) return TRUE;

  GstCaps* upstream = gst_pad_peer_query_caps(GST_BASE_TRANSFORM_SINK_PAD(trans), nullptr);
  const gchar* first = gst_caps_is_empty(upstream) || gst_caps_is_any(upstream)
                           ? nullptr
                           : gst_structure_get_string(gst_caps_get_structure(upstream, 0), "format");
  const GstVideoFormat offered = first != nullptr ? gst_video_format_from_string(first) : GST_VIDEO_FORMAT_UNKNOWN;
  gst_caps_unref(upstream);
  if (offered == GST_VIDEO_FORMAT_UNKNOWN) return TRUE;

  GstBandfxFilter* self = GST_BANDFX(trans);
  GST_OBJECT_LOCK(self);
  const EffectDescriptor& effect = effect_at(self->state->settings.effect);
  GST_OBJECT_UNLOCK(self);
  const GstVideoFormat answer = bg::answered_format(effect, offered);
  if (answer == offered) return TRUE;

  GstCaps* offer = nullptr;
  gst_query_parse_caps_result(query, &offer);
  GstCaps* only = bg::caps_with_formats({answer});
  GstCaps* narrowed = gst_caps_intersect_full(offer, only, GST_CAPS_INTERSECT_FIRST);
  GST_DEBUG_OBJECT(self, "upstream offers %s first: %" GST_PTR_FORMAT, first, narrowed);
  gst_query_set_caps_result(query, narrowed);
  gst_caps_unref(narrowed);
  gst_caps_unref(only);
  return TRUE;
}

static gboolean gst_bandfx_start(GstBaseTransform* trans) {
  GstBandfxFilter* self = GST_BANDFX(trans);
  GST_OBJECT_LOCK(self);
  const guint n_threads = self->state->settings.n_threads;
  GST_OBJECT_UNLOCK(self);
  // The frames' size is not known yet: as many as the largest frame takes.
  pool_for(*self->state, n_threads, hk::thread_count(n_threads, G_MAXINT, G_MAXINT, false));
  self->state->buffers = 0;
  return TRUE;
}

static gboolean gst_bandfx_stop(GstBaseTransform* trans) {
  // The shared pool's threads end with its last instance's stop.
  GST_BANDFX(trans)->state->shared.reset();
  GST_BANDFX(trans)->state->own.reset();
  return TRUE;
}

// Brings controlled properties to the buffer's stream time.
static void gst_bandfx_before_transform(GstBaseTransform* trans, GstBuffer* buffer) {
  const GstClockTime stream_time =
      gst_segment_to_stream_time(&trans->segment, GST_FORMAT_TIME, GST_BUFFER_TIMESTAMP(buffer));
  if (GST_CLOCK_TIME_IS_VALID(stream_time)) gst_object_sync_values(GST_OBJECT(trans), stream_time);
}

static GstFlowReturn gst_bandfx_transform_frame(GstVideoFilter* filter, GstVideoFrame* in, GstVideoFrame* out) {
  GstBandfxFilter* self = GST_BANDFX(filter);
  State& state = *self->state;

  // One consistent set of settings for the whole frame.
  GST_OBJECT_LOCK(self);
  const Settings s = state.settings;
  GST_OBJECT_UNLOCK(self);
  const bg::StreamPosition where = bg::stream_position(GST_BUFFER_PTS(in->buffer), GST_VIDEO_INFO_FPS_N(&in->info),
                                                       GST_VIDEO_INFO_FPS_D(&in->info), state.buffers++);

  const EffectDescriptor& effect = effect_at(s.effect);
  const int code = bg::library_code(GST_VIDEO_FRAME_FORMAT(in));
  if (!bg::takes(effect, GST_VIDEO_FRAME_FORMAT(in))) {
    // The effect changed to one that works in other formats; upstream is
    // negotiating them.
    return gst_video_frame_copy(out, in) ? GST_FLOW_OK : GST_FLOW_ERROR;
  }

  // The field properties hold the range the descriptor gives (GObject refuses
  // values outside it), so the fields are stored as they are.
  hk::Settings settings(effect, s.strength);
  const auto& fields = bg::field_properties();
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (fields[k].effect != s.effect || !s.fields[k]) continue;
    settings.fields[static_cast<std::size_t>(fields[k].field - effect.fields)] = *s.fields[k];
  }
  // A seed gives every buffer grain of its own, the same on every run; 0 leaves
  // the thread's generator to draw fresh grain.
  if (s.seed != 0) settings.seed = bg::buffer_seed(s.seed, where);
  hk::ParamBlock block;
  try {
    block = settings.make_block();
  } catch (const std::bad_alloc&) {
    GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("No memory for the effect's parameters"), (nullptr));
    return GST_FLOW_ERROR;
  }

  const int width = GST_VIDEO_FRAME_WIDTH(in), height = GST_VIDEO_FRAME_HEIGHT(in);
  const int threads = hk::thread_count(s.n_threads, width, height, bandfx::pairs_rows(code));
  BandPool& pool = pool_for(state, s.n_threads, threads);

  AVFrame src = frame_record(in, code);
  AVFrame dst = frame_record(out, code);
  if (!words_aligned(src) || !words_aligned(dst)) {
    GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("%s frames with planes or strides on odd bytes",
                                             gst_video_format_to_string(GST_VIDEO_FRAME_FORMAT(in))),
                      ("the samples are 16-bit words"));
    return GST_FLOW_ERROR;
  }
  hk::render_frame(pool, effect, &dst, &src, block.get(), settings.render_options(), 0, &state.plans);
  return GST_FLOW_OK;
}

static void gst_bandfx_filter_class_init(GstBandfxFilterClass* klass) {
  GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
  GstBaseTransformClass* trans_class = GST_BASE_TRANSFORM_CLASS(klass);
  GstVideoFilterClass* filter_class = GST_VIDEO_FILTER_CLASS(klass);

  GST_DEBUG_CATEGORY_INIT(bandfx_debug, "bandfx", 0, "bandfx video effects");

  gobject_class->finalize = gst_bandfx_finalize;

  trans_class->passthrough_on_same_caps = FALSE;
  trans_class->transform_ip_on_passthrough = FALSE;
  trans_class->transform_caps = gst_bandfx_transform_caps;
  trans_class->query = gst_bandfx_query;
  trans_class->start = gst_bandfx_start;
  trans_class->stop = gst_bandfx_stop;
  trans_class->before_transform = gst_bandfx_before_transform;
  filter_class->transform_frame = gst_bandfx_transform_frame;
}

namespace {

// GObject does not pass the property handlers on to subclasses: each class
// of ours that installs properties names them.
void install_properties(GObjectClass* gobject_class, const std::vector<bg::ElementProperty>& properties) {
  gobject_class->set_property = gst_bandfx_set_property;
  gobject_class->get_property = gst_bandfx_get_property;
  for (const bg::ElementProperty& p : properties) g_object_class_install_property(gobject_class, p.id, p.pspec);
}

void add_pad_templates(GstElementClass* element_class, GstCaps* caps) {
  gst_element_class_add_pad_template(element_class, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
  gst_element_class_add_pad_template(element_class, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
  gst_caps_unref(caps);
}

constexpr const char* kAuthor = "bandfx maintainers";

// The `bandfx` element: the effect and every field of every effect as properties.
void generic_class_init(gpointer g_class, gpointer /*data*/) {
  static_cast<GstBandfxFilterClass*>(g_class)->effect = -1;
  GObjectClass* gobject_class = G_OBJECT_CLASS(g_class);
  GstElementClass* element_class = GST_ELEMENT_CLASS(g_class);
  std::vector<bg::ElementProperty> properties;
  guint id = bg::kPropEffect;
  for (GParamSpec* pspec : bg::property_specs()) properties.push_back({id++, pspec});
  install_properties(gobject_class, properties);
  gst_type_mark_as_plugin_api(bg::effect_enum_type(), static_cast<GstPluginAPIFlags>(0));
  add_pad_templates(element_class, bg::template_caps());
  // Not "Effect": editors list the per-effect elements, and this one, which
  // takes the effect by name, only confused their lists.
  gst_element_class_set_static_metadata(
      element_class, "bandfx video effects", "Filter/Video",
      "Runs one of the bandfx effects over every frame, on several threads with the same result", kAuthor);
}

// A per-effect element's class: `data` is its catalogue index.
void effect_class_init(gpointer g_class, gpointer data) {
  const int index = GPOINTER_TO_INT(data);
  const EffectDescriptor& effect = effect_at(index);
  static_cast<GstBandfxFilterClass*>(g_class)->effect = index;
  GObjectClass* gobject_class = G_OBJECT_CLASS(g_class);
  GstElementClass* element_class = GST_ELEMENT_CLASS(g_class);
  install_properties(gobject_class, bg::effect_property_specs(index));
  GstCaps* caps = bg::caps_with_formats(bg::effect_formats(effect));
  GstCaps* any_size = bg::template_caps();
  // The sizes and rates of the templates, the formats of the effect.
  add_pad_templates(element_class, gst_caps_intersect(any_size, caps));
  gst_caps_unref(any_size);
  gst_caps_unref(caps);
  // GStreamer copies the metadata strings.
  gst_element_class_set_metadata(
      element_class, hk::display_name(effect).c_str(), "Filter/Effect/Video",
      (std::string(effect.summary) + "; a bandfx effect, the same result on any number of threads").c_str(), kAuthor);
}

void effect_instance_init(GTypeInstance* instance, gpointer g_class) {
  const int index = static_cast<GstBandfxFilterClass*>(g_class)->effect;
  Settings& s = GST_BANDFX(instance)->state->settings;
  s.effect = index;
  if (effect_at(index).draws_grain) s.seed = bg::kDefaultSeed;
}

// The type named `name`, registered on the first call: a plug-in may be
// loaded again into a process that has its types already.
GType filter_type(const std::string& name, GClassInitFunc class_init, int effect, GInstanceInitFunc instance_init) {
  if (const GType known = g_type_from_name(name.c_str())) return known;
  GTypeInfo info{};
  info.class_size = sizeof(GstBandfxFilterClass);
  info.class_init = class_init;
  info.class_data = GINT_TO_POINTER(effect);
  info.instance_size = sizeof(GstBandfxFilter);
  info.instance_init = instance_init;
  return g_type_register_static(gst_bandfx_filter_get_type(), name.c_str(), &info, static_cast<GTypeFlags>(0));
}

}  // namespace

gboolean gst_bandfx_register(GstPlugin* plugin) {
  const GType generic = filter_type("GstBandfx", generic_class_init, -1, nullptr);
  if (!gst_element_register(plugin, "bandfx", GST_RANK_MARGINAL, generic)) return FALSE;
  const auto effects = bandfx::catalogue();
  for (std::size_t i = 0; i < effects.size(); ++i) {
    if (!hk::offered_in_editors(*effects[i])) continue;
    // "Zoom Blur" -> GstBandfxZoomBlur
    std::string type_name = "GstBandfx";
    for (const char* c = effects[i]->name; *c != '\0'; ++c) {
      if (g_ascii_isalnum(*c)) type_name += *c;
    }
    const GType type = filter_type(type_name, effect_class_init, static_cast<int>(i), effect_instance_init);
    if (!gst_element_register(plugin, bg::element_name(*effects[i]).c_str(), GST_RANK_NONE, type)) return FALSE;
  }
  return TRUE;
}
