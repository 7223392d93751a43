/* SPDX-License-Identifier: MIT */
/* A third-party host of the library's C API and of the five entry points,
 * built against the -dev headers only and linked with the plug-in: in C99
 * (-pedantic) from this file, in C++17 through consumer.cpp. For every effect
 * it renders a small NV12 frame with bandfx_render_band, whole and in two
 * bands, and checks it against the frame converted to its work layout with
 * bandfx_convert_rows, rendered there and converted back; then it checks the
 * entry points against the C API: the catalogue, the blocks, and a YUV420P
 * frame through filter_video_frame. Exits 0 when every check holds. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "interface/bandfx.h"
#include "interface/entry_points.h"

#ifndef __cplusplus
#include <dlfcn.h>
#endif

/* Odd on purpose: the last chroma column and row cover one luma sample. */
enum { kWidth = 37, kHeight = 21, kStrength = 5000, kPadding = 5 };

static int failures = 0;

static void fail(const char* effect, const char* what) {
  fprintf(stderr, "FAIL %s: %s\n", effect, what);
  ++failures;
}

/* A frame of `layout` whose planes are sized from the layout's description,
 * each row followed by a few padding bytes. */
typedef struct frame {
  bandfx_image image;
  int64_t row_bytes[4];
  int rows[4];
  uint8_t* memory[4];
} frame;

static int frame_make(frame* f, int layout) {
  int p;
  memset(f, 0, sizeof *f);
  f->image.width = kWidth;
  f->image.height = kHeight;
  f->image.layout = layout;
  for (p = 0; p < bandfx_layout_planes(layout); ++p) {
    if (bandfx_plane_size(layout, p, kWidth, kHeight, &f->row_bytes[p], &f->rows[p]) != BANDFX_OK) return 0;
    f->image.linesize[p] = (int)f->row_bytes[p] + kPadding;
    f->memory[p] = (uint8_t*)calloc((size_t)f->image.linesize[p] * (size_t)f->rows[p], 1);
    if (f->memory[p] == NULL) return 0;
    f->image.data[p] = f->memory[p];
  }
  return 1;
}

static void frame_free(frame* f) {
  int p;
  for (p = 0; p < 4; ++p) free(f->memory[p]);
}

/* A picture with gradients and an edge, so that every effect changes it. */
static void frame_fill(frame* f) {
  int p, y;
  int64_t x;
  for (p = 0; p < bandfx_layout_planes(f->image.layout); ++p)
    for (y = 0; y < f->rows[p]; ++y)
      for (x = 0; x < f->row_bytes[p]; ++x)
        f->image.data[p][y * f->image.linesize[p] + x] =
            (uint8_t)((x * 7 + y * 11 + p * 50 + (x > f->row_bytes[p] / 2 ? 90 : 0)) % 256);
}

/* Whether the pictures of two frames of the same layout and size are equal. */
static int same_picture(const frame* a, const frame* b) {
  int p, y;
  for (p = 0; p < bandfx_layout_planes(a->image.layout); ++p)
    for (y = 0; y < a->rows[p]; ++y)
      if (memcmp(a->image.data[p] + y * a->image.linesize[p], b->image.data[p] + y * b->image.linesize[p],
                 (size_t)a->row_bytes[p]) != 0)
        return 0;
  return 1;
}

/* The frame record of a YUV420P image, as a host of the entry points has it. */
static AVFrame record_of(const bandfx_image* image) {
  AVFrame r;
  int p;
  memset(&r, 0, sizeof r);
  for (p = 0; p < 4; ++p) {
    r.data[p] = image->data[p];
    r.linesize[p] = image->linesize[p];
  }
  r.width = image->width;
  r.height = image->height;
  r.format = image->layout;
  return r;
}

/* GetParamBuffer and ReleaseParamBuffer have C++ linkage: C finds them under
 * their decorated names in the program's own scope, which holds the linked
 * plug-in. */
#ifdef __cplusplus
static void* get_param_buffer(const char* name, int strength, int* size) { return GetParamBuffer(name, strength, size); }
static void release_param_buffer(void* block) { ReleaseParamBuffer(block); }
#else
typedef void* (*get_param_buffer_fn)(const char*, int, int*);
typedef void (*release_param_buffer_fn)(void*);
static get_param_buffer_fn get_param_buffer = NULL;
static release_param_buffer_fn release_param_buffer = NULL;

static int find_cxx_entry_points(void) {
  void* self = dlopen(NULL, RTLD_NOW);
  void* get = self != NULL ? dlsym(self, "_Z14GetParamBufferPKciPi") : NULL;
  void* release = self != NULL ? dlsym(self, "_Z18ReleaseParamBufferPv") : NULL;
  if (get == NULL || release == NULL) return 0;
  /* An object pointer is not converted to a function pointer in ISO C; its
   * bytes are copied. */
  memcpy(&get_param_buffer, &get, sizeof get_param_buffer);
  memcpy(&release_param_buffer, &release, sizeof release_param_buffer);
  return 1;
}
#endif

/* NV12 through the C API: a whole-frame band, two bands, and the work layout
 * path, all the same bytes. Returns whether the effect changed the picture. */
static int check_repacked(const char* name, const void* block, const frame* in) {
  const int layout = in->image.layout;
  const int work = bandfx_layout_work(layout);
  const int split = 3 * bandfx_band_step(layout);
  bandfx_render_options options;
  frame whole, bands, work_in, work_out, back;
  /* Every frame is made (&, not &&), so that every one can be freed. */
  const int made = frame_make(&whole, layout) & frame_make(&bands, layout) & frame_make(&work_in, work) &
                   frame_make(&work_out, work) & frame_make(&back, layout);
  int changed = 0;
  memset(&options, 0, sizeof options);
  options.seeded = 1; /* the same grain in every call */
  options.seed = 20;
  if (!made) {
    fail(name, "no memory for the frames");
  } else if (bandfx_effect_takes(name, layout) != 1 || bandfx_effect_takes(name, work) != 1) {
    fail(name, "does not take NV12 or its work layout");
  } else if (bandfx_render_band(name, block, &whole.image, &in->image, 0, kHeight, &options) != BANDFX_OK ||
             bandfx_render_band(name, block, &bands.image, &in->image, 0, split, &options) != BANDFX_OK ||
             bandfx_render_band(name, block, &bands.image, &in->image, split, kHeight, &options) != BANDFX_OK) {
    fail(name, "bandfx_render_band refused an NV12 frame");
  } else if (bandfx_convert_rows(&work_in.image, &in->image, 0, kHeight) != BANDFX_OK ||
             bandfx_render_band(name, block, &work_out.image, &work_in.image, 0, kHeight, &options) != BANDFX_OK ||
             bandfx_convert_rows(&back.image, &work_out.image, 0, kHeight) != BANDFX_OK) {
    fail(name, "the work layout path refused the frame");
  } else {
    if (!same_picture(&whole, &back)) fail(name, "NV12 differs from its work layout rendered and converted back");
    if (!same_picture(&whole, &bands)) fail(name, "NV12 in two bands differs from the whole-frame band");
    changed = !same_picture(&whole, in);
  }
  frame_free(&whole);
  frame_free(&bands);
  frame_free(&work_in);
  frame_free(&work_out);
  frame_free(&back);
  return changed;
}

/* The entry points against the C API: the same block, and the bytes of
 * filter_video_frame on a YUV420P frame where the effect is deterministic
 * (two unseeded C API calls agree). */
static void check_entry_points(const char* name, const void* block, int block_size) {
  int size = -1;
  void* entry_block = get_param_buffer(name, kStrength, &size);
  frame in, out, first, second;
  const int made = frame_make(&in, BANDFX_LAYOUT_YUV420P) & frame_make(&out, BANDFX_LAYOUT_YUV420P) &
                   frame_make(&first, BANDFX_LAYOUT_YUV420P) & frame_make(&second, BANDFX_LAYOUT_YUV420P);
  if ((entry_block == NULL) != (block == NULL) ||
      (block != NULL && (size != block_size || memcmp(entry_block, block, (size_t)size) != 0)))
    fail(name, "GetParamBuffer's block differs from bandfx_block_new's");
  if (filter_check_format(name, BANDFX_LAYOUT_YUV420P) < 0) fail(name, "filter_check_format refuses the effect");
  if (made) {
    AVFrame src = record_of(&in.image), dst = record_of(&out.image);
    frame_fill(&in);
    if (filter_video_frame(&dst, &src, name, entry_block, NULL, 0, kHeight) != 0)
      fail(name, "filter_video_frame refuses the effect");
    if (bandfx_render_band(name, block, &first.image, &in.image, 0, kHeight, NULL) != BANDFX_OK ||
        bandfx_render_band(name, block, &second.image, &in.image, 0, kHeight, NULL) != BANDFX_OK)
      fail(name, "bandfx_render_band refuses a YUV420P frame");
    else if (same_picture(&first, &second) && !same_picture(&out, &first))
      fail(name, "filter_video_frame differs from bandfx_render_band");
  } else {
    fail(name, "no memory for the frames");
  }
  frame_free(&in);
  frame_free(&out);
  frame_free(&first);
  frame_free(&second);
  release_param_buffer(entry_block);
}

int main(void) {
  const int nv12 = bandfx_layout_by_name("nv12");
  const char* const* names = KestGetInfo();
  const int count = bandfx_effect_count();
  int i, listed = 0, changed = 0;
  frame in;
#ifndef __cplusplus
  if (!find_cxx_entry_points()) {
    fprintf(stderr, "FAIL: the plug-in lacks GetParamBuffer or ReleaseParamBuffer\n");
    return 1;
  }
#endif
  if (nv12 != BANDFX_LAYOUT_NV12 || bandfx_layout_work(nv12) != BANDFX_LAYOUT_YUV420P) fail("nv12", "wrong codes");
  /* The catalogue is read up to its null entry, and no further than the C API's count. */
  while (names != NULL && listed <= count && names[listed] != NULL) ++listed;
  if (count < 1 || listed != count) {
    fprintf(stderr, "FAIL: KestGetInfo lists %d effects, bandfx_effect_count %d\n", listed, count);
    return 1;
  }
  if (filter_video_frame(NULL, NULL, "no such effect", NULL, NULL, 0, 1) != -1 ||
      bandfx_render_band("no such effect", NULL, NULL, NULL, 0, 1, NULL) != BANDFX_ERROR_EFFECT)
    fail("no such effect", "accepted");
  if (!frame_make(&in, nv12)) {
    fprintf(stderr, "FAIL: no NV12 frame of %dx%d\n", kWidth, kHeight);
    return 1;
  }
  frame_fill(&in);
  for (i = 0; i < count; ++i) {
    const char* name = bandfx_effect_name(i);
    int block_size = -1;
    void* block = bandfx_block_new(name, kStrength, &block_size);
    if (name == NULL || strcmp(names[i], name) != 0) {
      fail(name != NULL ? name : "?", "KestGetInfo and bandfx_effect_name disagree");
      bandfx_block_free(block);
      break;
    }
    changed += check_repacked(name, block, &in);
    check_entry_points(name, block, block_size);
    bandfx_block_free(block);
  }
  frame_free(&in);
  /* Most effects change every frame; at most the pass-through ones do not. */
  if (failures == 0 && changed * 2 <= count) fail("NV12", "most effects left the frame unchanged");
  if (failures != 0) return 1;
  printf("%d effects: NV12 %dx%d through bandfx_render_band equals its work layout path; the entry points agree\n",
         count, kWidth, kHeight);
  return 0;
}
