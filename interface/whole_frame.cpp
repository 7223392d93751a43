#include "interface/whole_frame.h"

#include "frame/fp_state.h"
#include "interface/entry_points.h"

namespace bandfx {

// Provisional: the exported per-band rules, which equal the whole-frame bytes
// for one band over the whole frame. The routines' whole-frame placement
// replaces this.
void render_band(const EffectDescriptor& effect, AVFrame* dst, const AVFrame* src, const void* block,
                 int first_row, int row_count, const RenderOptions& /*options*/) {
  LibraryFpState fp;
  filter_video_frame(dst, src, effect.name, const_cast<void*>(block), nullptr, first_row, row_count);
}

}  // namespace bandfx
