// KestGetInfo, filter_check_format and filter_video_frame: the catalogue,
// negotiation and dispatch by name. Neither the frames, the block nor the band
// are examined here; each routine makes its own checks.
#include "interface/entry_points.h"

#include "frame/fp_state.h"
#include "interface/catalogue.h"

extern "C" const char* const* KestGetInfo(void) { return bandfx::effect_names(); }

extern "C" int filter_check_format(const char* name, int format) {
  const bandfx::Effect* effect = bandfx::find_effect(name);
  if (effect == nullptr) return -1;
  if (effect->negotiation == bandfx::Negotiation::kPlanarOnly) bandfx::build_sketch_luma_tables();
  return bandfx::negotiate(effect->negotiation, format);
}

extern "C" int filter_video_frame(AVFrame* destination, const AVFrame* source, const char* name, void* block,
                                  void* /*reserved*/, int first_row, int row_count) {
  const bandfx::Effect* effect = bandfx::find_effect(name);
  if (effect == nullptr) return -1;
  const bandfx::LibraryFpState fp;  // the caller's state comes back on return
  effect->routine(destination, source, block, first_row, row_count);
  return 0;
}
