// SPDX-License-Identifier: MIT
#include "tests/obs/obs_kit.h"

#include <cstring>
#include <sstream>

#include "frame/pixel_format.h"
#include "interface/bandfx.h"
#include "obs/filter.h"
#include "obs/formats.h"

namespace bandfx::obs_test {

namespace {

// Makes libobs frames with reproducible contents, renders the expected result through the C API
// and finds where two frames differ. A test paints a source, passes it to expected_frame, then
// gives that result and the filter's output to first_difference. The bandfx_image views built here
// borrow the frames' plane memory, so the frames must outlive them. A flipped frame is viewed from
// its last stored row with a negative stride, without moving any bytes.
bandfx_image image_of(const obs_source_frame& f, int code) {
  bandfx_image image{};
  image.width = static_cast<int>(f.width);
  image.height = static_cast<int>(f.height);
  image.layout = code;
  for (int p = 0; p < plane_count(code); ++p) {
    const int rows = plane_extent(code, p, image.width, image.height).rows;
    const int stride = static_cast<int>(f.linesize[p]);
    image.data[p] = f.data[p];
    image.linesize[p] = stride;
    if (f.flip) {
      // With 4 rows of 64 bytes, the view starts at byte 192 and steps by -64.
      image.data[p] += static_cast<std::ptrdiff_t>(rows - 1) * stride;
      image.linesize[p] = -stride;
    }
  }
  return image;
}

// Rows of plane p as libobs allocates them: up to the next plane, and for the
// last one the frame's height, halved where that plane is 4:2:0 chroma.
std::size_t plane_rows(const obs_source_frame& f, int p) {
  // This relies on the planes lying in order in one allocation; rows added as alignment padding
  // are counted too.
  if (p + 1 < obs_planes(f)) return static_cast<std::size_t>(f.data[p + 1] - f.data[p]) / f.linesize[p];
  switch (f.format) {
    case VIDEO_FORMAT_I420: case VIDEO_FORMAT_NV12: case VIDEO_FORMAT_I010: case VIDEO_FORMAT_P010:
      // Rounds up, so a height of 5 has 3 chroma rows.
      return (f.height + 1) / 2;
    default:
      return f.height;
  }
}

}  // namespace

int obs_planes(const obs_source_frame& f) {
  int n = 0;
  while (n < MAX_AV_PLANES && f.data[n] != nullptr) ++n;
  return n;
}

Frame painted_frame(video_format format, int width, int height, std::uint32_t seed) {
  Frame f(obs_source_frame_create(format, static_cast<uint32_t>(width), static_cast<uint32_t>(height)));
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (int p = 0; p < obs_planes(*f); ++p) {
    // Every byte of the lines, their padding too.
    for (std::size_t i = 0; i < plane_rows(*f, p) * f->linesize[p]; ++i) {
      x = x * 1103515245u + 12345u;
      // Takes bits 23 to 30, since the low bits of a power-of-two congruential generator repeat
      // after short periods.
      f->data[p][i] = static_cast<std::uint8_t>(x >> 23);
    }
  }
  // Words of a deep format hold values of its depth (P010's, in the high
  // bits, keep their low bits: the filter drops them as the library does).
  const int code = bandfx::obs::layout_code(format);
  // A negative code means no layout, so it must be ruled out before layout_of is called.
  if (code >= 0 && layout_of(code).deep() && layout_of(code).value_shift == 0) {
    // For 10 bits, 1023 >> 8 is 3, so the high byte at each odd offset keeps two bits and no word
    // exceeds 1023.
    const int top = layout_of(code).max_value() >> 8;
    for (int p = 0; p < obs_planes(*f); ++p) {
      for (std::size_t i = 1; i < plane_rows(*f, p) * f->linesize[p]; i += 2) f->data[p][i] &= top;
    }
  }
  f->timestamp = 1000000ULL * seed;
  return f;
}

Frame copy_of(const obs_source_frame& frame) {
  Frame f(obs_source_frame_create(frame.format, frame.width, frame.height));
  obs_source_frame_copy(f.get(), &frame);
  // image_of reads the copy's own flip, so a mismatch would render the rows upside down.
  f->flip = frame.flip;
  f->timestamp = frame.timestamp;
  return f;
}

Frame expected_frame(const obs_source_frame& src, int code, const EffectDescriptor& effect, int strength,
                     const char* field, double value) {
  Frame dst = copy_of(src);
  void* block = bandfx_block_new(effect.name, strength, nullptr);
  if (field != nullptr) bandfx_block_set(effect.name, block, field, value);
  bandfx_render_options options{};
  if (effect.draws_grain) {
    options.seeded = 1;
    options.seed = bandfx::obs::frame_grain_seed(src.timestamp);
  }
  const bandfx_image out = image_of(*dst, code), in = image_of(src, code);
  const int rc = bandfx_render_band(effect.name, block, &out, &in, 0, in.height, &options);
  bandfx_block_free(block);
  // The block is already freed on this path; callers get an empty Frame and must check it before
  // dereferencing.
  if (rc != BANDFX_OK) return nullptr;
  return dst;
}

std::string first_difference(const obs_source_frame& a, const obs_source_frame& b, int code) {
  for (int p = 0; p < plane_count(code); ++p) {
    const PlaneExtent e = plane_extent(code, p, static_cast<int>(a.width), static_cast<int>(a.height));
    for (int y = 0; y < e.rows; ++y) {
      const std::uint8_t* ra = a.data[p] + static_cast<std::size_t>(y) * a.linesize[p];
      const std::uint8_t* rb = b.data[p] + static_cast<std::size_t>(y) * b.linesize[p];
      // Compares picture bytes only, so padding and differing line sizes don't matter. Rows are in
      // memory order, whatever the flip.
      if (std::memcmp(ra, rb, static_cast<std::size_t>(e.row_bytes())) != 0) {
        std::ostringstream where;
        where << "plane " << p << " row " << y;
        return where.str();
      }
    }
  }
  return {};
}

}  // namespace bandfx::obs_test
