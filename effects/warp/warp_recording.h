// SPDX-License-Identifier: MIT
// The warp sampler's layouts with a sample plan beside them: each sample they
// write is also written down as the place it was copied from, so a host can
// replay the frame's plan (effects/sample_plan.h) for later frames with the
// same settings. Recording runs the plain row pieces: it happens once per
// setting, and every faster path gives the same bytes.
#pragma once

#include "effects/sample_plan.h"
#include "effects/warp/warp_sampler.h"

namespace bandfx::warp::detail {

template <int Bytes, class D = Bytes8>
struct RecordingPackedLayout : PackedLayout<Bytes, D> {
  using Base = PackedLayout<Bytes, D>;
  RecordingPackedLayout(const FrameCall& c, SamplePlan& p) : Base(c), plan(&p) {}

  void begin_row(int frame_row, int chroma_row, double y) {
    Base::begin_row(frame_row, chroma_row, y);
    places = plan->places(frame_row);
    unmoved_row = this->scale.row(y);
  }

  template <bool WithChroma>
  void put(int i, Point s) const {
    const int row = this->scale.row(s.y);
    const int column = this->scale.column(s.x);
    places[i] = SamplePlan::pack(row, column);
    Base::template put_sample<WithChroma>(i, row, column, 0, 0);
  }

  template <bool WithChroma>
  void put_unmoved(int i, const StepTable& steps, int k) const {
    places[i] = SamplePlan::pack(unmoved_row, steps.column[k]);
    Base::template put_unmoved<WithChroma>(i, steps, k);
  }

  SamplePlan* plan;
  std::uint32_t* places = nullptr;
  int unmoved_row = 0;
};

// 4:4:4 chroma copies the luma sample's place, so its places are the luma ones.
template <int ShiftX, class D = Bytes8>
struct RecordingPlanarLayout : PlanarLayout<ShiftX, D> {
  using Base = PlanarLayout<ShiftX, D>;
  RecordingPlanarLayout(const FrameCall& c, SamplePlan& p) : Base(c), plan(&p) {}

  void begin_row(int frame_row, int chroma_row, double y) {
    Base::begin_row(frame_row, chroma_row, y);
    places = plan->places(frame_row);
    unmoved_row = this->luma.row(y);
    if (chroma_row >= 0) {
      chroma_places = plan->chroma_places(chroma_row);
      unmoved_chroma_row = this->chroma.row(y);
    }
  }

  template <bool WithChroma>
  void put(int i, Point s) const {
    const int row = this->luma.row(s.y);
    const int column = this->luma.column(s.x);
    places[i] = SamplePlan::pack(row, column);
    if (WithChroma && Base::chroma_at(i)) {
      const int chroma_row = Base::kFullChroma ? row : this->chroma.row(s.y);
      const int chroma_column = Base::kFullChroma ? column : this->chroma.column(s.x);
      chroma_places[Base::chroma_sample(i)] = SamplePlan::pack(chroma_row, chroma_column);
      Base::template put_sample<true>(i, row, column, chroma_row, chroma_column);
    } else {
      Base::template put_sample<false>(i, row, column, 0, 0);
    }
  }

  template <bool WithChroma>
  void put_unmoved(int i, const StepTable& steps, int k) const {
    places[i] = SamplePlan::pack(unmoved_row, steps.column[k]);
    if (WithChroma && Base::chroma_at(i)) {
      chroma_places[Base::chroma_sample(i)] = SamplePlan::pack(unmoved_chroma_row, steps.chroma_column[k]);
    }
    Base::template put_unmoved<WithChroma>(i, steps, k);
  }

  SamplePlan* plan;
  std::uint32_t* places = nullptr;
  std::uint32_t* chroma_places = nullptr;
  int unmoved_row = 0;
  int unmoved_chroma_row = 0;
};

}  // namespace bandfx::warp::detail
