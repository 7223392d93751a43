// SPDX-License-Identifier: MIT
// Prints the element's properties as the Markdown table of docs/gstreamer.md, from the
// same pspecs the element installs (which read the effect descriptors).
//   bandfx_gst_properties_table                 the table on stdout
//   bandfx_gst_properties_table --check FILE    exit 1 unless FILE holds it
//   bandfx_gst_properties_table --update FILE   rewrite it in FILE
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gst/gst.h>

#include "gst/properties.h"

namespace {

constexpr const char* kBegin = "<!-- gst-properties: made by bandfx_gst_properties_table, do not edit -->\n";
constexpr const char* kEnd = "<!-- end of gst-properties -->\n";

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

std::string table() {
  std::ostringstream out;
  out << "| property | type and range | default | controllable | what it sets |\n|---|---|---|---|---|\n";
  for (GParamSpec* pspec : bandfx::gst::property_specs()) {
    g_param_spec_ref_sink(pspec);
    bool field = false;
    for (const auto& p : bandfx::gst::field_properties()) field = field || p.name == pspec->name;
    out << "| `" << pspec->name << "` | " << type_and_range(pspec) << " | " << default_value(pspec, field) << " | "
        << ((pspec->flags & GST_PARAM_CONTROLLABLE) ? "yes" : "no") << " | " << g_param_spec_get_blurb(pspec)
        << " |\n";
    g_param_spec_unref(pspec);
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
  const std::string generated = table();
  if (argc == 1) {
    std::fputs(generated.c_str(), stdout);
    return 0;
  }
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  const bool update = argc == 3 && std::strcmp(argv[1], "--update") == 0;
  std::string text;
  if ((!check && !update) || !read_file(argv[2], text)) {
    std::fprintf(stderr, "usage: %s [--check|--update docs/gstreamer.md]\n", argv[0]);
    return 2;
  }
  const std::size_t begin = text.find(kBegin);
  const std::size_t end = text.find(kEnd);
  if (begin == std::string::npos || end == std::string::npos || end < begin) {
    std::fprintf(stderr, "%s: no gst-properties markers\n", argv[2]);
    return 2;
  }
  const std::size_t from = begin + std::strlen(kBegin);
  if (text.compare(from, end - from, generated) == 0) return 0;
  if (check) {
    std::fprintf(stderr, "%s: the GStreamer properties table is stale; run %s --update %s\n", argv[2], argv[0],
                 argv[2]);
    return 1;
  }
  text.replace(from, end - from, generated);
  std::ofstream(argv[2], std::ios::binary) << text;
  return 0;
}
