// Placeholder until the effect is written: keeps the routine contract's checks
// and passes the band through.
#include "effects/routines.h"
#include "frame/pass_through.h"

namespace bandfx {

void ground_glass(AVFrame* dst, const AVFrame* src, const void* /*block*/, int first_row, int row_count) {
  pass_through_copy(dst, src, first_row, row_count);
}

}  // namespace bandfx
