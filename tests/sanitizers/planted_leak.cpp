// SPDX-License-Identifier: MIT
// Leaks on purpose, in a process that loads GStreamer and our element the way
// the element's tests do: a block from new (1234 bytes), a block from
// g_malloc (4321 bytes) and one of our plug-in's elements never unreffed.
// planted_leak_check.sh runs it under the sanitizer stage's options and
// suppressions and fails unless LeakSanitizer reports all three, so that no
// suppression can come to hide a leak of ours.
#include <cstring>

#include <gst/gst.h>

namespace {

void* volatile sink = nullptr;

// Each block is stored where LeakSanitizer looks, then forgotten.
[[gnu::noinline]] void leak_new() {
  char* block = new char[1234];
  std::memset(block, 1, 1234);
  sink = block;
  sink = nullptr;
}

[[gnu::noinline]] void leak_g_malloc() {
  gpointer block = g_malloc(4321);
  std::memset(block, 2, 4321);
  sink = block;
  sink = nullptr;
}

// The first element factory of our plug-in; false when it has none.
[[gnu::noinline]] bool leak_element() {
  GList* features = gst_registry_get_feature_list_by_plugin(gst_registry_get(), "bandfx");
  GstElement* element = nullptr;
  for (GList* f = features; f != nullptr && element == nullptr; f = f->next) {
    if (GST_IS_ELEMENT_FACTORY(f->data)) element = gst_element_factory_create(GST_ELEMENT_FACTORY(f->data), nullptr);
  }
  gst_plugin_feature_list_free(features);
  sink = element;
  sink = nullptr;
  return element != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  leak_new();
  leak_g_malloc();
  if (!leak_element()) return 3;
  return 0;
}
