// SPDX-License-Identifier: MIT
// Test frames of every layout through the library's own C API (bandfx.h): the
// image of a TestFrame, the rows a whole-frame band owns in each plane, random
// splits, and renders of a split.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects/descriptor.h"
#include "hostkit/bands.h"
#include "interface/bandfx.h"
#include "tests/support/frame_kit.h"

namespace bandfx::test {

// The C API's description of a test frame (same planes, line sizes and size).
bandfx_image image_of(const TestFrame& f);

// The rows of plane p a whole-frame band writes: the band cut to the frame;
// in a plane of half the frame's rows (4:2:0 chroma) the chroma rows of the
// band's even rows, so that a band starting on an odd row leaves the chroma
// row it shares to the band above.
RowRange whole_frame_rows(const TestFrame& f, int p, long long first_row, long long row_count);

// `before` with the rows of the band (whole_frame_rows, whole rows: a
// pass-through copy writes past the picture) taken from `whole`, a frame of
// the same line sizes: what a band of a render whose whole frame is `whole`
// gives a destination that held `before`.
TestFrame with_band_of(const TestFrame& before, const TestFrame& whole, int first_row, int row_count);

// The work layout's bytes of a frame (a copy for the layouts the routines
// take), converted with bandfx_convert_rows: its samples, and nothing else.
TestFrame samples_of(const TestFrame& f);

// The codes of every layout of the description that `effect` takes, as the C
// API answers it.
std::vector<int> layouts_taken(const EffectDescriptor& effect);

// A random split of `height` rows into bands in a random order, with cuts on
// even rows only (what bands that run at the same time need for 4:2:0
// layouts) or anywhere.
std::vector<hostkit::RowBand> random_split(std::mt19937& rng, int height, bool even_cuts);

// A settings block of the C API at a strength, freed on scope exit (null for
// the effects without settings).
class ApiBlock {
 public:
  ApiBlock(const char* effect, int strength) : block_(bandfx_block_new(effect, strength, &size_)) {}
  ~ApiBlock() { bandfx_block_free(block_); }
  ApiBlock(const ApiBlock&) = delete;
  ApiBlock& operator=(const ApiBlock&) = delete;
  void* get() const { return block_; }
  int size() const { return size_; }

 private:
  int size_ = 0;  // before block_, which the constructor stores it with
  void* block_ = nullptr;
};

// Seeded grain, so that every effect gives the same bytes on every split.
inline constexpr bandfx_render_options kSeeded{1, 0x5EEDu};

// Renders the bands through bandfx_render_band, one after another or each on
// a thread of its own; every call must answer BANDFX_OK.
void render_bands(const char* effect, const void* block, TestFrame& dst, const TestFrame& src,
                  const std::vector<hostkit::RowBand>& bands, bool threads);

// A frame of `layout` with random bytes (padding included), `extra` bytes
// and more after each plane's rows, bottom-up planes on request.
TestFrame random_frame(int layout, int width, int height, int extra, bool bottom_up, std::uint32_t seed);

// "WxH layout" for traces.
std::string describe_frame(const TestFrame& f);

}  // namespace bandfx::test
