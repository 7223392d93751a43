// SPDX-License-Identifier: MIT
// The library's own C API (bandfx.h) over the routines: layouts, settings
// blocks and whole-frame bands of every layout, the repacked ones through
// their work layout.
#include "interface/bandfx.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}

#include "frame/frame_access.h"
#include "frame/pass_through.h"
#include "frame/pixel_format.h"
#include "frame/repack.h"
#include "frame/work_frame.h"
#include "interface/catalogue.h"
#include "interface/image.h"
#include "runtime/cpu.h"
#include "runtime/fp_state.h"

namespace {

using namespace bandfx;

// An image every plane of whose layout exists and holds a row of the picture.
int check_image(const bandfx_image* image) {
  // The order matters: the layout must be known before its planes can be counted or measured, and
  // the size must be positive before it is used for plane extents.
  if (image == nullptr) return BANDFX_ERROR_IMAGE;
  if (!layout_of(image->layout).known()) return BANDFX_ERROR_LAYOUT;
  if (image->width < 1 || image->height < 1) return BANDFX_ERROR_IMAGE;
  const bool words = layout_of(image->layout).deep();
  for (int p = 0; p < plane_count(image->layout); ++p) {
    const PlaneExtent e = plane_extent(image->layout, p, image->width, image->height);
    // Widened before negating, since the negative of the smallest int does not fit an int. Only
    // the magnitude is compared with the row, so bottom-up planes pass.
    const long long stride = image->linesize[p] < 0 ? -static_cast<long long>(image->linesize[p]) : image->linesize[p];
    if (image->data[p] == nullptr || stride < e.row_bytes()) return BANDFX_ERROR_IMAGE;
    // Or-ing the address and the line size tests both at once: bit 0 is set when either is odd. An
    // even address with a line size of 101 gives 1 and is refused.
    if (words && ((reinterpret_cast<std::uintptr_t>(image->data[p]) | static_cast<std::uintptr_t>(stride)) & 1) != 0)
      return BANDFX_ERROR_ALIGNMENT;
  }
  return BANDFX_OK;
}

// A name as FFmpeg spells a layout: its code, or why it is not one we take.
// Names of 16-bit words end in "le" or "be" after the depth ("yuv420p10le");
// those ending in "be" are big-endian, and a "le" name we do not know is a
// depth (9, 14 bits) or a layout of words we do not take.
int find_layout(const char* name, int* code) {
  if (name == nullptr) return BANDFX_ERROR_ARGUMENT;
  // Goes through byte and 16-bit layouts alike, comparing names exactly, case included. `code` may
  // be null when only the verdict is wanted, and it is written only on a match.
  for (int i = 0; i < kEveryLayoutCount; ++i) {
    if (std::strcmp(all_layouts()[i].name, name) == 0) {
      if (code != nullptr) *code = all_layouts()[i].code;
      return BANDFX_OK;
    }
  }
  // With more than three characters, the digit and the two-letter ending can be read within the
  // name. "yuv420p10be" has 11, so name[8] is '0' and "be" follows: big-endian. "yuv420p9le" has
  // '9' before "le": an unsupported depth. "nv13" has 'v' at name[1] and falls through to the
  // layout error.
  const std::size_t n = std::strlen(name);
  if (n > 3 && name[n - 3] >= '0' && name[n - 3] <= '9') {
    if (std::strcmp(name + n - 2, "be") == 0) return BANDFX_ERROR_BIG_ENDIAN;
    if (std::strcmp(name + n - 2, "le") == 0) return BANDFX_ERROR_DEPTH;
  }
  return BANDFX_ERROR_LAYOUT;
}

// The source is checked first, so its error is the one reported when both images are bad. Layouts
// are not compared here, because bandfx_convert_rows accepts two different ones;
// bandfx_render_band adds that test itself.
int check_pair(const bandfx_image* dst, const bandfx_image* src) {
  if (const int r = check_image(src); r != BANDFX_OK) return r;
  if (const int r = check_image(dst); r != BANDFX_OK) return r;
  if (dst->width != src->width || dst->height != src->height) return BANDFX_ERROR_MISMATCH;
  return BANDFX_OK;
}

// Decided by the work layout, since that is what the routine gets to see: a layout is refused only
// if it is unknown or works in BGR24 and the effect does not handle that.
bool takes(const EffectDescriptor& effect, int code) {
  const Layout& layout = layout_of(code);
  if (!layout.known()) return false;
  return layout.work != kBGR24 || effect.handles_bgr24;
}

// A null name gives the same answer as an unknown one, so the block functions report both as
// BANDFX_ERROR_FIELD.
const EffectField* find_field(const EffectDescriptor& effect, const char* name) {
  if (name == nullptr) return nullptr;
  for (int i = 0; i < effect.field_count; ++i)
    if (std::strcmp(effect.fields[i].name, name) == 0) return &effect.fields[i];
  return nullptr;
}

BandCall api_call(AVFrame* dst, const AVFrame* src, const void* block, int first_row, int row_count,
                   const bandfx_render_options* options) {
  // Null options mean an unseeded render with a seed of 0. The processor level is not among the
  // caller's options and comes from detection.
  const bool seeded = options != nullptr && options->seeded != 0;
  return whole_frame_call(dst, src, block, first_row, row_count, detected_cpu_level(), seeded,
                          options != nullptr ? options->seed : 0);
}

// Out of line, so that none of the maker's double operations can be moved
// out of the floating-point state set around the call.
[[gnu::noinline]] void* make_block(const EffectDescriptor& effect, int strength, int* size) {
  // The divisor is a double, so no fraction is lost: a strength of 2500 gives 0.25.
  return effect.make_block(strength / 10000.0, size);
}

}  // namespace

extern "C" {

int bandfx_layout_count(void) { return kLayoutCount; }

// Only the first kLayoutCount entries of the table can be reached here; the 16-bit layouts have
// their own pair of functions.
int bandfx_layout_at(int index) { return index >= 0 && index < kLayoutCount ? all_layouts()[index].code : -1; }

const char* bandfx_layout_name(int layout) { return layout_of(layout).name; }

// Reduces every reason for refusal to -1; bandfx_layout_find keeps them apart.
int bandfx_layout_by_name(const char* name) {
  int code = -1;
  return find_layout(name, &code) == BANDFX_OK ? code : -1;
}

// On failure the caller's `layout` keeps its old value.
int bandfx_layout_find(const char* name, int* layout) { return find_layout(name, layout); }

int bandfx_deep_layout_count(void) { return kDeepLayoutCount; }

int bandfx_deep_layout_at(int index) {
  return index >= 0 && index < kDeepLayoutCount ? deep_layouts()[index].code : -1;
}

int bandfx_layout_depth(int layout) { return layout_of(layout).known() ? layout_of(layout).depth : 0; }

int bandfx_layout_sample_bytes(int layout) { return layout_of(layout).known() ? layout_of(layout).sample_bytes : 0; }

int bandfx_layout_planes(int layout) { return plane_count(layout); }

int bandfx_plane_size(int layout, int plane, int width, int height, int64_t* row_bytes, int* rows) {
  if (!layout_of(layout).known()) return BANDFX_ERROR_LAYOUT;
  // The plane number can be judged only once the layout is known, so an unknown layout is reported
  // first. Both outputs are optional and stay unwritten on an error.
  if (plane < 0 || plane >= plane_count(layout) || width < 1 || height < 1) return BANDFX_ERROR_ARGUMENT;
  const PlaneExtent e = plane_extent(layout, plane, width, height);
  if (row_bytes != nullptr) *row_bytes = e.row_bytes();
  if (rows != nullptr) *rows = e.rows;
  return BANDFX_OK;
}

int bandfx_layout_work(int layout) { return layout_of(layout).work; }

int bandfx_band_step(int layout) {
  if (!layout_of(layout).known()) return 0;
  // Where two rows share a chroma row, bands starting on odd rows would split a pair between them.
  return pairs_rows(layout) ? 2 : 1;
}

int bandfx_effect_count(void) { return kEffectCount; }

const char* bandfx_effect_name(int index) { return index >= 0 && index < kEffectCount ? effect_names()[index] : nullptr; }

// An unknown effect gives a negative number, which C also counts as true, so callers should
// compare the result with 1.
int bandfx_effect_takes(const char* effect, int layout) {
  const EffectDescriptor* e = find_effect(effect);
  if (e == nullptr) return BANDFX_ERROR_EFFECT;
  return takes(*e, layout) ? 1 : 0;
}

void* bandfx_block_new(const char* effect, int strength, int* size) {
  const EffectDescriptor* e = find_effect(effect);
  // An unknown effect and one without a block both return null here, leaving `size` unwritten.
  if (e == nullptr || e->make_block == nullptr) return nullptr;
  int stored = 0;
  void* block;
  {
    // The inner scope gives the caller's floating-point state back as soon as the block is made.
    const LibraryFpState fp;
    block = make_block(*e, strength, &stored);
  }
  if (size != nullptr) *size = stored;
  return block;
}

// Blocks go back through std::free, so each effect's maker has to allocate from the C heap.
// Freeing null does nothing.
void bandfx_block_free(void* block) { std::free(block); }

int bandfx_field_count(const char* effect) {
  const EffectDescriptor* e = find_effect(effect);
  // A negative result means an unknown effect, while 0 means an effect without fields.
  return e == nullptr ? BANDFX_ERROR_EFFECT : e->field_count;
}

const char* bandfx_field_name(const char* effect, int index) {
  const EffectDescriptor* e = find_effect(effect);
  if (e == nullptr || index < 0 || index >= e->field_count) return nullptr;
  return e->fields[index].name;
}

// The field's description comes from the effect's name alone, so the block must have been made for
// that same effect. The value is not compared with the field's range, unlike in
// Settings::set_field.
int bandfx_block_set(const char* effect, void* block, const char* field, double value) {
  const EffectDescriptor* e = find_effect(effect);
  if (e == nullptr) return BANDFX_ERROR_EFFECT;
  const EffectField* f = find_field(*e, field);
  if (f == nullptr || block == nullptr) return BANDFX_ERROR_FIELD;
  write_field(*f, block, value);
  return BANDFX_OK;
}

int bandfx_block_get(const char* effect, const void* block, const char* field, double* value) {
  const EffectDescriptor* e = find_effect(effect);
  if (e == nullptr) return BANDFX_ERROR_EFFECT;
  const EffectField* f = find_field(*e, field);
  if (f == nullptr || block == nullptr) return BANDFX_ERROR_FIELD;
  // Checked last, so an unknown effect or field is reported even when `value` is null.
  if (value == nullptr) return BANDFX_ERROR_ARGUMENT;
  *value = read_field(*f, block);
  return BANDFX_OK;
}

// After the checks a band takes one of three routes: a plain copy, the routine run straight on the
// caller's planes, or the routine run on work frames with the result converted back.
int bandfx_render_band(const char* effect, const void* block, const bandfx_image* dst, const bandfx_image* src,
                       int first_row, int row_count, const bandfx_render_options* options) {
  const EffectDescriptor* e = find_effect(effect);
  if (e == nullptr) return BANDFX_ERROR_EFFECT;
  if (const int r = check_pair(dst, src); r != BANDFX_OK) return r;
  if (dst->layout != src->layout) return BANDFX_ERROR_MISMATCH;
  if (!takes(*e, src->layout)) return BANDFX_ERROR_LAYOUT;
  AVFrame d = record_of(*dst);
  const AVFrame s = record_of(*src);
  // Overlap is judged on whole images, not on the band, and before the row count, so a bad pair is
  // reported even for an empty band.
  if (planes_overlap(&d, &s)) return BANDFX_ERROR_OVERLAP;
  if (row_count <= 0) return BANDFX_OK;
  // Held until whichever return ends the call, so it covers the conversions as well as the
  // routine.
  const LibraryFpState fp;
  const bool repacked = !layout_of(src->layout).direct();
  // Without a block the frame passes through; the routines' copy leaves
  // BGR24 alone, so it is copied here, as are the repacked layouts.
  if ((block == nullptr || e->passes_through()) &&
      (repacked || copy_family(layout_of(src->layout).work) == Family::kUnsupported)) {
    repack_rows(&d, &s, first_row, row_count);
    return BANDFX_OK;
  }
  // "In place" means directly on the caller's planes; source and destination are still separate
  // images, as the overlap check has made sure.
  if (e->renders_in_place(src->layout)) {
    e->routine(api_call(&d, &s, block, first_row, row_count, options));
    return BANDFX_OK;
  }
  // A repacked layout: the whole source in the work layout, the band rendered
  // there and placed back.
  WorkView work_src(s, s.width, s.height, 0), work_dst(d, s.width, writable_rows(&d, &s), 1);
  // Both work frames are tested before any row is written, so a memory failure leaves the
  // destination as it was.
  if (!work_src.valid() || !work_dst.valid()) return BANDFX_ERROR_MEMORY;
  // All rows are converted however small the band, because an effect may take its samples from
  // rows outside it.
  repack_rows(work_src.frame(), &s, 0, s.height);
  e->routine(api_call(work_dst.frame(), work_src.frame(), block, first_row, row_count, options));
  // Only the band's own rows are placed back, so rows that belong to other bands stay untouched.
  repack_rows(&d, work_dst.frame(), first_row, row_count);
  return BANDFX_OK;
}

int bandfx_convert_rows(const bandfx_image* dst, const bandfx_image* src, int first_row, int row_count) {
  if (const int r = check_pair(dst, src); r != BANDFX_OK) return r;
  // Replaces the equal-layout test of bandfx_render_band: the pair may differ, provided `converts`
  // accepts this direction.
  if (!converts(src->layout, dst->layout)) return BANDFX_ERROR_LAYOUT;
  AVFrame d = record_of(*dst);
  const AVFrame s = record_of(*src);
  if (planes_overlap(&d, &s)) return BANDFX_ERROR_OVERLAP;
  repack_rows(&d, &s, first_row, row_count);
  return BANDFX_OK;
}

// The texts are string literals: they stay valid for the life of the library and must not be
// freed. The default case keeps the result non-null for any number.
const char* bandfx_error_text(int result) {
  switch (result) {
    case BANDFX_OK: return "success";
    case BANDFX_ERROR_EFFECT: return "no effect of that name";
    case BANDFX_ERROR_LAYOUT: return "a layout no path knows, or one the effect does not take";
    case BANDFX_ERROR_IMAGE:
      return "an image without a size, with a missing plane or with a line size shorter than a row";
    case BANDFX_ERROR_MISMATCH: return "the destination and the source differ in layout, width or height";
    case BANDFX_ERROR_OVERLAP: return "the destination and the source share bytes";
    case BANDFX_ERROR_MEMORY: return "working memory could not be had";
    case BANDFX_ERROR_FIELD: return "no field of that name, or no block";
    case BANDFX_ERROR_ARGUMENT: return "a null or out-of-range argument";
    case BANDFX_ERROR_BIG_ENDIAN:
      return "big-endian samples are not taken: convert to the little-endian layout (\"le\") first";
    case BANDFX_ERROR_DEPTH: return "a sample depth the effects do not take: they take 8, 10, 12 and 16 bits";
    case BANDFX_ERROR_ALIGNMENT:
      return "an image of 16-bit samples whose plane pointer or line size is not a multiple of 2";
    default: return "an unknown result code";
  }
}

}  // extern "C"
