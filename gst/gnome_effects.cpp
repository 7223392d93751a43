// SPDX-License-Identifier: MIT
// Writes GNOME's video-effects key files, one per per-effect element, from the
// descriptors: the files Cheese and other GNOME programs read from
// /usr/share/gnome-video-effects/ and offer in their effect lists.
//   bandfx_gst_gnome_effects DIR   DIR/bandfx-<effect>.effect for each element
// The build runs it (gst/CMakeLists.txt) and the GStreamer package installs
// what it writes: a name, a comment, the category of the effect's kind among
// the format's own (Geometry, Blur, Fancy, ...) and a pipeline of the
// effect's element at its defaults.
#include <cstdio>
#include <filesystem>
#include <string>

#include <glib.h>

#include "gst/properties.h"
#include "hostkit/editors.h"
#include "interface/catalogue.h"

namespace {

// The format's category for an effect's kind (GNOME lists Analysis, Blur,
// Colors, Fancy, Geometry, Noise and Time).
const char* gnome_category(bandfx::EffectKind kind) {
  switch (kind) {
    case bandfx::EffectKind::kDistort: return "Geometry;";
    case bandfx::EffectKind::kBlur: return "Blur;";
    case bandfx::EffectKind::kStylize: return "Fancy;";
    case bandfx::EffectKind::kNone: break;
  }
  return nullptr;
}

bool write_effect(const bandfx::EffectDescriptor& effect, const std::filesystem::path& dir) {
  // GKeyFile escapes the values as the key-file format wants them.
  GKeyFile* file = g_key_file_new();
  g_key_file_set_string(file, "Effect", "Name", bandfx::hostkit::display_name(effect).c_str());
  g_key_file_set_string(file, "Effect", "Comment", effect.summary);
  if (const char* category = gnome_category(effect.kind)) g_key_file_set_string(file, "Effect", "Category", category);
  g_key_file_set_string(file, "Effect", "PipelineDescription", bandfx::gst::element_name(effect).c_str());
  const std::string path = (dir / (bandfx::gst::element_name(effect) + ".effect")).string();
  GError* error = nullptr;
  const bool saved = g_key_file_save_to_file(file, path.c_str(), &error);
  if (!saved) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error->message);
    g_error_free(error);
  }
  g_key_file_free(file);
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  if (made) {
    std::fprintf(stderr, "cannot make %s: %s\n", argv[1], made.message().c_str());
    return 1;
  }
  for (const bandfx::EffectDescriptor* effect : bandfx::catalogue()) {
    if (bandfx::hostkit::offered_in_editors(*effect) && !write_effect(*effect, dir)) return 1;
  }
  return 0;
}
