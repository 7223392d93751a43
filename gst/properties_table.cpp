// SPDX-License-Identifier: MIT
// Prints the elements' formats and properties as the Markdown tables of
// docs/gstreamer.md, from the format map and the same pspecs the elements
// install (which read the effect descriptors): the formats, the `bandfx`
// element's properties, then each per-effect element's.
//   bandfx_gst_properties_table                 the tables on stdout
//   bandfx_gst_properties_table --check FILE    exit 1 unless FILE holds them
//   bandfx_gst_properties_table --update FILE   rewrite them in FILE
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gst/gst.h>

#include "frame/pixel_format.h"
#include "gst/formats.h"
#include "gst/properties.h"
#include "hostkit/editors.h"
#include "interface/catalogue.h"

namespace {

// Each generated part of the file lies between its two markers.
struct Part {
  const char* begin;
  const char* end;
  std::string text;
};

// The shortest text that reads back as the same double.
std::string number(double v) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}

std::string type_and_range(GParamSpec* pspec) {
  if (G_IS_PARAM_SPEC_ENUM(pspec)) {
    GEnumClass* values = G_PARAM_SPEC_ENUM(pspec)->enum_class;
    std::string out = "enum:";
    for (guint i = 0; i < values->n_values; ++i) out += std::string(i ? ", " : " ") + "`" + values->values[i].value_nick + "`";
    return out;
  }
  if (G_IS_PARAM_SPEC_INT(pspec)) {
    auto* s = G_PARAM_SPEC_INT(pspec);
    return "int, " + number(s->minimum) + " .. " + number(s->maximum);
  }
  if (G_IS_PARAM_SPEC_UINT(pspec)) {
    auto* s = G_PARAM_SPEC_UINT(pspec);
    return "uint, " + number(s->minimum) + " .. " + std::to_string(s->maximum);
  }
  if (G_IS_PARAM_SPEC_UINT64(pspec)) {
    auto* s = G_PARAM_SPEC_UINT64(pspec);
    return "uint64, " + std::to_string(s->minimum) + " .. " + std::to_string(s->maximum);
  }
  auto* s = G_PARAM_SPEC_DOUBLE(pspec);
  return "double, " + number(s->minimum) + " .. " + number(s->maximum);
}

std::string default_value(GParamSpec* pspec, bool field) {
  GValue v = G_VALUE_INIT;
  g_value_init(&v, pspec->value_type);
  g_param_value_set_default(pspec, &v);
  gchar* text = G_VALUE_HOLDS_DOUBLE(&v) ? g_strdup(number(g_value_get_double(&v)).c_str()) : gst_value_serialize(&v);
  g_value_unset(&v);
  std::string out = field ? "unset (" + std::string(text) + " at strength " +
                                std::to_string(bandfx::gst::kDefaultStrength) + ")"
                          : "`" + std::string(text) + "`";
  g_free(text);
  return out;
}

// One table of pspecs; `field` tells the field properties, whose default
// follows the strength.
template <typename IsField>
std::string table(const std::vector<GParamSpec*>& pspecs, IsField field) {
  std::ostringstream out;
  out << "| property | type and range | default | controllable | what it sets |\n|---|---|---|---|---|\n";
  for (GParamSpec* pspec : pspecs) {
    g_param_spec_ref_sink(pspec);
    out << "| `" << pspec->name << "` | " << type_and_range(pspec) << " | " << default_value(pspec, field(pspec))
        << " | " << ((pspec->flags & GST_PARAM_CONTROLLABLE) ? "yes" : "no") << " | " << g_param_spec_get_blurb(pspec)
        << " |\n";
    g_param_spec_unref(pspec);
  }
  return out.str();
}

std::string generic_table() {
  return table(bandfx::gst::property_specs(), [](GParamSpec* pspec) {
    for (const auto& p : bandfx::gst::field_properties()) {
      if (p.name == pspec->name) return true;
    }
    return false;
  });
}

// A heading and a table for each per-effect element.
std::string element_tables() {
  std::ostringstream out;
  const auto effects = bandfx::catalogue();
  for (std::size_t i = 0; i < effects.size(); ++i) {
    if (!bandfx::hostkit::offered_in_editors(*effects[i])) continue;
    std::vector<GParamSpec*> pspecs;
    std::vector<std::string> fields;
    for (const auto& p : bandfx::gst::effect_property_specs(static_cast<int>(i))) {
      pspecs.push_back(p.pspec);
      if (p.id >= bandfx::gst::kPropFirstField) fields.push_back(p.pspec->name);
    }
    out << "\n#### `" << bandfx::gst::element_name(*effects[i]) << "`: " << bandfx::hostkit::display_name(*effects[i])
        << "\n\n"
        << table(pspecs, [&](GParamSpec* pspec) {
             for (const std::string& f : fields) {
               if (f == pspec->name) return true;
             }
             return false;
           });
  }
  return out.str();
}

// Every format the elements list: the library's layout it is, its samples,
// how the effects get it, and which effects take it.
std::string format_table() {
  std::ostringstream out;
  out << "| format | library layout | samples | rendered | effects |\n|---|---|---|---|---|\n";
  const auto effects = bandfx::catalogue();
  for (const bandfx::gst::FormatPair& p : bandfx::gst::format_pairs()) {
    const bandfx::Layout& layout = bandfx::layout_of(p.code);
    std::string samples = layout.deep() ? std::to_string(layout.depth) + "-bit words" : "8-bit bytes";
    if (layout.value_shift != 0) samples += ", the value in the top bits";
    const std::string rendered =
        layout.direct() ? "as it is" : std::string("in `") + bandfx::layout_of(layout.work).name + "` and back";
    std::string takers;
    int taken = 0;
    for (const bandfx::EffectDescriptor* e : effects) {
      if (!bandfx::gst::takes(*e, p.video)) continue;
      takers += std::string(taken++ ? ", " : "") + "\"" + e->name + "\"";
    }
    if (taken == static_cast<int>(effects.size())) takers = "all";
    out << "| `" << gst_video_format_to_string(p.video) << "` | `" << layout.name << "` | " << samples << " | "
        << rendered << " | " << takers << " |\n";
  }
  return out.str();
}

bool read_file(const char* path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  const Part parts[] = {
      {"<!-- gst-formats: made by bandfx_gst_properties_table, do not edit -->\n", "<!-- end of gst-formats -->\n",
       format_table()},
      {"<!-- gst-properties: made by bandfx_gst_properties_table, do not edit -->\n",
       "<!-- end of gst-properties -->\n", generic_table()},
      {"<!-- gst-elements: made by bandfx_gst_properties_table, do not edit -->\n",
       "<!-- end of gst-elements -->\n", element_tables()},
  };
  if (argc == 1) {
    for (const Part& part : parts) std::fputs(part.text.c_str(), stdout);
    return 0;
  }
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  const bool update = argc == 3 && std::strcmp(argv[1], "--update") == 0;
  std::string text;
  if ((!check && !update) || !read_file(argv[2], text)) {
    std::fprintf(stderr, "usage: %s [--check|--update docs/gstreamer.md]\n", argv[0]);
    return 2;
  }
  bool stale = false;
  for (const Part& part : parts) {
    const std::size_t begin = text.find(part.begin);
    const std::size_t end = text.find(part.end);
    if (begin == std::string::npos || end == std::string::npos || end < begin) {
      std::fprintf(stderr, "%s: no markers %s", argv[2], part.begin);
      return 2;
    }
    const std::size_t from = begin + std::strlen(part.begin);
    if (text.compare(from, end - from, part.text) == 0) continue;
    stale = true;
    text.replace(from, end - from, part.text);
  }
  if (!stale) return 0;
  if (check) {
    std::fprintf(stderr, "%s: the GStreamer format and properties tables are stale; run %s --update %s\n", argv[2], argv[0],
                 argv[2]);
    return 1;
  }
  std::ofstream(argv[2], std::ios::binary) << text;
  return 0;
}
