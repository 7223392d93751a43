// Block makers and the two exported block functions.
//
// Every value is one IEEE double operation after another, in the order written
// (for "Vignette" the product before the difference), so 2500 gives an inner
// radius of 0.6000000000000001.
#include "interface/param_blocks.h"

#include <cstdlib>
#include <cstring>

#include "frame/fp_state.h"
#include "interface/catalogue.h"
#include "interface/entry_points.h"

namespace bandfx {

namespace {

template <class Block>
void* emit(const Block& values, int* size) {
  *size = static_cast<int>(sizeof(Block));
  void* block = std::malloc(sizeof(Block));
  if (block != nullptr) std::memcpy(block, &values, sizeof(Block));
  return block;
}

}  // namespace

void* make_ground_glass_block(double s, int* size) {
  // |strength| <= 2^31 keeps |s * 20| below 4.3e6, so the truncation always fits.
  return emit(GroundGlassBlock{static_cast<std::int32_t>(s * 20.0)}, size);
}

void* make_swirl_block(double s, int* size) { return emit(SwirlBlock{0.5, 0.5, 1.0, s * 360.0}, size); }

void* make_vignette_block(double s, int* size) {
  return emit(VignetteBlock{0.5, 0.5, 0.8 - s * 0.8, 2.0 - s * 2.0}, size);
}

void* make_amount_block(double s, int* size) { return emit(AmountBlock{s}, size); }

void* make_pinch_block(double s, int* size) { return emit(RadialBlock{0.5, 0.5, 1.0, s}, size); }

void* make_bulge_block(double s, int* size) { return emit(RadialBlock{0.5, 0.5, 0.25, s}, size); }

void* make_zoom_blur_block(double s, int* size) { return emit(ZoomBlurBlock{0.5, 0.5, s * 4.0}, size); }

void* make_motion_blur_block(double s, int* size) { return emit(MotionBlurBlock{s * 4.0, 0.0}, size); }

namespace {

// Out of line, so that none of its double operations can be moved out of the
// floating-point state GetParamBuffer sets around the call.
[[gnu::noinline]] void* make_param_block(const char* name, int strength, int* size) {
  const double s = strength / 10000.0;
  const Effect* effect = find_effect(name);
  if (effect == nullptr || effect->make_block == nullptr) return nullptr;
  return effect->make_block(s, size);
}

}  // namespace

}  // namespace bandfx

void* GetParamBuffer(const char* name, int strength, int* size) {
  if (name == nullptr || size == nullptr) return nullptr;
  const bandfx::LibraryFpState fp;
  return bandfx::make_param_block(name, strength, size);
}

void* GetParamBuffer(char* name, int strength, int* size) {
  return GetParamBuffer(static_cast<const char*>(name), strength, size);
}

void ReleaseParamBuffer(void* block) { std::free(block); }
