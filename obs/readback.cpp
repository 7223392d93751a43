// SPDX-License-Identifier: MIT
#include "obs/readback.h"

#include <graphics/vec4.h>

namespace bandfx::obs {

bool draw_alone(gs_texrender_t* texrender, obs_source_t* source, std::uint32_t width, std::uint32_t height) {
  gs_texrender_reset(texrender);
  if (!gs_texrender_begin_with_color_space(texrender, width, height, GS_CS_SRGB)) return false;
  vec4 clear;
  vec4_zero(&clear);
  gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
  gs_ortho(0.0f, static_cast<float>(width), 0.0f, static_cast<float>(height), -100.0f, 100.0f);
  gs_blend_state_push();
  // ONE and ZERO copy the source's colour and alpha over the cleared texture unchanged; blending
  // here would alter the colour of translucent pixels before they are read back. The push and pop
  // keep this from the caller's blend state.
  gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
  obs_source_video_render(source);
  gs_blend_state_pop();
  gs_texrender_end(texrender);
  return true;
}

Readback::~Readback() {
  release_surfaces();
  if (texrender_ != nullptr) gs_texrender_destroy(texrender_);
}

// Zeroing the size makes the next capture create everything anew, since render never passes a size
// of 0. The texrender stays, as it is given its size at each begin.
void Readback::release_surfaces() {
  for (gs_stagesurf_t*& s : stages_) {
    if (s != nullptr) gs_stagesurface_destroy(s);
    s = nullptr;
  }
  if (output_ != nullptr) gs_texture_destroy(output_);
  output_ = nullptr;
  width_ = height_ = 0;
  staged_ = drawn_ = false;
}

bool Readback::capture(obs_source_t* target, std::uint32_t width, std::uint32_t height,
                       const BgraProcess& process) {
  if (width != width_ || height != height_) {
    release_surfaces();
    for (gs_stagesurf_t*& s : stages_) s = gs_stagesurface_create(width, height, GS_BGRA);
    output_ = gs_texture_create(width, height, GS_BGRA, 1, nullptr, GS_DYNAMIC);
    if (stages_[0] == nullptr || stages_[1] == nullptr || output_ == nullptr) {
      release_surfaces();
      return false;
    }
    // The size is recorded only once all three surfaces exist, so after a failed creation the next
    // call tries again.
    width_ = width;
    height_ = height;
  }
  if (texrender_ == nullptr) texrender_ = gs_texrender_create(GS_BGRA, GS_ZS_NONE);
  if (texrender_ == nullptr) return false;

  if (!draw_alone(texrender_, target, width, height)) return false;

  gs_stagesurf_t* const staged = stages_[next_stage_];
  gs_stage_texture(staged, gs_texrender_get_texture(texrender_));
  // With next_stage_ 0 and nothing staged, the first frame goes to stages_[0] and is read from
  // there. The second goes to stages_[1] while 0 ^ 1 style indexing reads stages_[0] again, so the
  // first picture shows twice; the third goes to stages_[0] and reads the second.
  gs_stagesurf_t* const read = staged_ ? stages_[next_stage_ ^ 1] : staged;
  next_stage_ ^= 1;
  staged_ = true;

  const int w = static_cast<int>(width), h = static_cast<int>(height);
  pixels_.resize(static_cast<std::size_t>(w) * 4 * h);  // before the map: a throw leaves nothing mapped
  std::uint8_t* mapped = nullptr;
  std::uint32_t line = 0;
  if (!gs_stagesurface_map(read, &mapped, &line)) return false;
  // The mapped rows may be padded, so `line` can exceed w * 4; the output rows are packed, which
  // the upload's width * 4 relies on.
  const bool done = process(BgraPicture{mapped, static_cast<int>(line), w, h}, BgraPicture{pixels_.data(), w * 4, w, h});
  gs_stagesurface_unmap(read);
  if (!done) return false;
  gs_texture_set_image(output_, pixels_.data(), width * 4, false);
  drawn_ = true;
  return true;
}

bool Readback::render(obs_source_t* filter, bool fresh, const BgraProcess& process) {
  obs_source_t* const target = obs_filter_get_target(filter);
  obs_source_t* const parent = obs_filter_get_parent(filter);
  if (target == nullptr || parent == nullptr) return false;
  const std::uint32_t width = obs_source_get_base_width(target), height = obs_source_get_base_height(target);
  if (width == 0 || height == 0) return false;
  if (fresh || !drawn_ || width != width_ || height != height_) {
    if (!capture(target, width, height, process)) return false;
  }
  // The picture holds sRGB-encoded bytes, as the texture it came from.
  gs_effect_t* const effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
  // The texture is decoded to linear when sampled and encoded again when written, so both settings
  // must go together. The previous state is put back for whatever OBS draws next.
  const bool previous = gs_framebuffer_srgb_enabled();
  gs_enable_framebuffer_srgb(true);
  gs_effect_set_texture_srgb(gs_effect_get_param_by_name(effect, "image"), output_);
  while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(output_, 0, width, height);
  gs_enable_framebuffer_srgb(previous);
  return true;
}

}  // namespace bandfx::obs
