// SPDX-License-Identifier: MIT
// The GPU side of the render-path filter: the filter's target drawn into a
// texture, copied to a staging surface, read on the CPU in BGRA, and the
// processed picture uploaded and drawn in its place. Every call runs on
// OBS's graphics thread (or inside obs_enter_graphics).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <obs.h>

namespace bandfx::obs {

// A BGRA picture as the CPU sees it: rows of `width` pixels, `line` bytes apart.
struct BgraPicture {
  std::uint8_t* data = nullptr;
  int line = 0, width = 0, height = 0;
};

// The processing of one picture: `out` from `in` (both BGRA, the same size);
// false leaves `out` unused and the target drawn as it is.
using BgraProcess = std::function<bool(const BgraPicture& in, const BgraPicture& out)>;

// `source` drawn alone into `texrender` (BGRA, sRGB) over transparent black,
// as OBS draws a filter's target into a texture of its own; false when the
// texture could not be made.
bool draw_alone(gs_texrender_t* texrender, obs_source_t* source, std::uint32_t width, std::uint32_t height);

// Read-back keeps a ring of two staging surfaces: each frame's picture is
// staged, and the one staged on the frame before (whose copy the GPU has had
// a frame to finish) is mapped, so the render thread does not wait for the
// copy. The picture shown is one frame late; the first frame after a start or
// a change of size is read at once.
class Readback {
 public:
  Readback() = default;
  ~Readback();  // call inside the graphics context
  Readback(const Readback&) = delete;
  Readback& operator=(const Readback&) = delete;

  // Draws the filter's target processed. With `fresh` false (the picture of
  // this frame was already read), the last result is drawn again. False when
  // nothing was drawn (the caller skips the filter); std::bad_alloc when the
  // picture's memory cannot be had (nothing is left mapped).
  bool render(obs_source_t* filter, bool fresh, const BgraProcess& process);

  // The filter drew its target as it is: what is staged and drawn is stale,
  // and the next frame is read at once.
  void forget() { staged_ = drawn_ = false; }

 private:
  bool capture(obs_source_t* target, std::uint32_t width, std::uint32_t height, const BgraProcess& process);
  void release_surfaces();

  gs_texrender_t* texrender_ = nullptr;
  gs_stagesurf_t* stages_[2] = {};
  gs_texture_t* output_ = nullptr;
  std::uint32_t width_ = 0, height_ = 0;
  int next_stage_ = 0;
  bool staged_ = false;  // stages_[next_stage_ ^ 1] holds the previous frame
  bool drawn_ = false;   // output_ holds a processed picture
  std::vector<std::uint8_t> pixels_;  // the processed picture before upload
};

}  // namespace bandfx::obs
