// SPDX-License-Identifier: MIT
// Test frames: AVFrame records over heap planes with chosen line sizes, guard
// zones before and after every plane, fill patterns, and comparisons that name
// the first differing byte. Every effect test builds on these.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "frame/pixel_format.h"

namespace bandfx::test {

// Bytes written before and after every plane; they must never change.
inline constexpr int kGuardBytes = 64;
inline constexpr std::uint8_t kGuardByte = 0xA5;

// Which bytes of a written row a call may change.
enum class Extent {
  kPicture,  // the row's picture only (effects): W * b bytes, chroma (W + 1) >> 1
  kRow,      // the smaller of the two line sizes (the pass-through copy)
};

class TestFrame {
 public:
  // Line size of plane p = its picture bytes + extra[p]. With bottom_up, data[p]
  // points at the last row and the line sizes are negative, as FFmpeg's flipped
  // frames are.
  TestFrame(int format, int width, int height, std::array<int, 4> extra = {0, 0, 0, 0}, bool bottom_up = false);
  // Explicit line sizes (positive), for tests that need exact values.
  static TestFrame with_linesizes(int format, int width, int height, std::array<int, 4> linesizes);

  TestFrame(const TestFrame& other);
  TestFrame& operator=(const TestFrame& other);
  TestFrame(TestFrame&&) noexcept;
  TestFrame& operator=(TestFrame&&) noexcept;

  AVFrame* get() { return &frame_; }
  const AVFrame* get() const { return &frame_; }

  int format() const { return format_; }
  int width() const { return width_; }
  int height() const { return height_; }
  Family family() const { return family_of(format_); }
  int planes() const;                        // planes the format uses (1 for unknown codes)
  int plane_rows(int p) const;               // rows of plane p
  int plane_samples(int p) const;            // samples per row of plane p (pixels for packed)
  int bytes_per_sample(int p) const;         // 3 or 4 for packed plane 0, else 1
  int picture_bytes(int p) const { return plane_samples(p) * bytes_per_sample(p); }
  int linesize(int p) const { return frame_.linesize[p]; }

  std::uint8_t* row(int p, int y);
  const std::uint8_t* row(int p, int y) const;
  // Byte k of sample x in row y of plane p.
  std::uint8_t& at(int p, int x, int y, int k = 0) { return row(p, y)[x * bytes_per_sample(p) + k]; }
  std::uint8_t at(int p, int x, int y, int k = 0) const { return row(p, y)[x * bytes_per_sample(p) + k]; }

  void fill(std::uint8_t value);                   // every byte of every row, padding included
  void fill_plane(int p, std::uint8_t value);      // picture bytes of plane p
  void fill_random(std::uint32_t seed);            // every byte of every row, padding included
  // Sets byte k of every pixel of plane 0 (packed) to value; k < 0: all bytes.
  void fill_packed_bytes(int k, std::uint8_t value);

  bool guards_intact() const;

 private:
  void set_geometry(int format, int width, int height);
  void build(int format, int width, int height, const std::array<int, 4>& linesizes, bool bottom_up);
  void repoint();

  int format_ = 0, width_ = 0, height_ = 0;
  std::array<PlaneExtent, 4> extents_{};  // each plane's samples, rows and bytes per sample
  bool bottom_up_ = false;
  std::array<std::vector<std::uint8_t>, 4> storage_;  // guard + rows + guard
  std::array<int, 4> abs_linesize_{};
  AVFrame frame_{};
};

// The rows of plane p that a band writes: for planes 0 and 3 the band cut to
// the frame, for planes 1 and 2 the chroma band of that cut band.
struct RowRange {
  int first = 0;
  int end = 0;
};
RowRange band_rows(const TestFrame& f, int p, int first_row, int row_count);

// Every byte of `after` outside the band (rows outside it, and with kPicture
// the bytes after each row's picture, except in the alpha plane, whose band is
// copied as whole rows) equals `before`, and the guards hold.
::testing::AssertionResult only_band_changed(const TestFrame& before, const TestFrame& after, int first_row,
                                             int row_count, Extent extent = Extent::kPicture);

// The picture bytes of the given rows of plane p are equal in both frames.
::testing::AssertionResult plane_rows_equal(const TestFrame& expected, const TestFrame& actual, int p, int first,
                                            int end);

// Picture bytes of every plane of the format are equal (all rows).
::testing::AssertionResult pictures_equal(const TestFrame& expected, const TestFrame& actual);

// Picture bytes of the band's rows of every plane are equal.
::testing::AssertionResult bands_equal(const TestFrame& expected, const TestFrame& actual, int first_row,
                                       int row_count);

// Every byte of every row (padding included) and the guards are identical.
::testing::AssertionResult frames_identical(const TestFrame& a, const TestFrame& b);

// Parameter blocks from the library's own GetParamBuffer, released on scope exit.
class ParamBlock {
 public:
  ParamBlock(const char* effect, int strength);
  ~ParamBlock();
  ParamBlock(const ParamBlock&) = delete;
  ParamBlock& operator=(const ParamBlock&) = delete;
  void* get() const { return block_; }
  int size() const { return size_; }

 private:
  void* block_ = nullptr;
  int size_ = -1;
};

// A hand-made block (any record of the block layouts), kept in aligned storage.
template <class Block>
struct CustomBlock {
  Block value;
  void* get() { return &value; }
};

// Calls filter_video_frame and expects 0.
void run_effect(const char* effect, TestFrame& dst, const TestFrame& src, void* block, int first_row, int row_count);

// The formats every routine handles, and all eight codes.
inline const std::vector<int> kHandledFormats = {kYUV420P, kRGB24, kRGBA, kBGRA, kYUVA420P, kRGB0, kBGR0};
inline const std::vector<int> kAllFormats = {kYUV420P, kRGB24, kBGR24, kRGBA, kBGRA, kYUVA420P, kRGB0, kBGR0};
// Every layout the routines take themselves: the eight codes and our planar
// layouts (the repacked ones reach the routines as their work layout).
inline const std::vector<int> kDirectLayouts = {kYUV420P, kRGB24, kBGR24,   kRGBA,     kBGRA,     kYUVA420P, kRGB0,
                                                kBGR0,    kYUV422P, kYUVA422P, kYUV444P, kYUVA444P, kGRAY8};
std::string format_name(int format);

}  // namespace bandfx::test
