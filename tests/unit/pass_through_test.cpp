// SPDX-License-Identifier: MIT
// The pass-through copy and the row and chroma bands it writes.
#include <gtest/gtest.h>

#include "frame/frame_access.h"
#include "frame/pass_through.h"
#include "tests/support/frame_kit.h"

namespace bandfx::test {
namespace {

// Checks the arithmetic that turns a band of picture rows into a band of chroma rows, then the
// copy that works on such bands. Halving and clipping are tested first as plain integer functions,
// so a failure there explains failures further down. Most copy tests fill source and destination
// differently, keep the destination as it was, run pass_through_copy, and then look both for bytes
// that should have changed and for bytes that should not.
struct ChromaCase {
  int first_row, row_count;
  int chroma_first, chroma_count;
};

TEST(ChromaBand, HalvesTheRowBand) {
  // The first row is halved downward and the count upward, each on its own: 3+3 gives 1+2 and 5+4
  // gives 2+2. A negative count stays negative (-3 gives -1) and is left for clip_band to turn
  // into an empty band.
  const ChromaCase cases[] = {
      {0, 120, 0, 60}, {120, 120, 60, 60}, {360, 120, 180, 60}, {0, 2, 0, 1}, {2, 3, 1, 2},
      {0, 1, 0, 1},    {3, 3, 1, 2},       {1, 2, 0, 1},        {10, 10, 5, 5}, {0, 5, 0, 3},
      {5, 4, 2, 2},    {0, 4, 0, 2},       {4, 5, 2, 3},        {0, 0, 0, 0},   {4, -3, 2, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.chroma_first, chroma_first_row(c.first_row)) << c.first_row << "+" << c.row_count;
    EXPECT_EQ(c.chroma_count, chroma_row_count(c.row_count)) << c.first_row << "+" << c.row_count;
  }
}

TEST(ChromaBand, EvenBandsCoverEveryChromaRowOnce) {
  // 9 rows: bands 0-3 and 4-8 cover chroma rows 0-4 once; 0-4 and 5-8 leave row 4 out.
  auto cover = [](std::initializer_list<std::pair<int, int>> bands) {
    std::vector<int> hits(5, 0);
    for (auto [first, count] : bands) {
      // Clipping to the chroma height keeps r within the five counters when a rounded-up count
      // runs past the last row.
      const Band c = clip_band(chroma_first_row(first), chroma_row_count(count), chroma_size(9));
      for (int r = c.first; r < c.end(); ++r) ++hits[r];
    }
    return hits;
  };
  EXPECT_EQ((std::vector<int>{1, 1, 1, 1, 1}), cover({{0, 4}, {4, 5}}));
  // Splitting at an odd row goes wrong twice: 0+5 becomes chroma 0+3 and 5+4 becomes 2+2, so row 2
  // is written by both bands and row 4 by neither. Callers that split a frame need even starting
  // rows.
  EXPECT_EQ((std::vector<int>{1, 1, 2, 1, 0}), cover({{0, 5}, {5, 4}}));
}

// Inputs are long long so that first + count cannot overflow: 2147483647 twice sums to 4294967294,
// beyond int. A start above the plane loses rows from the count, so -3+5 keeps only rows 0 and 1.
TEST(ClipBand, CutsToThePlane) {
  const struct {
    long long first, count;
    int rows;
    int out_first, out_count;
  } cases[] = {
      {0, 10, 10, 0, 10}, {5, 10, 10, 5, 5}, {-3, 5, 10, 0, 2}, {10, 4, 10, 0, 0}, {2, 0, 10, 0, 0},
      {2, -5, 10, 0, 0},  {-5, 3, 10, 0, 0}, {0, 2147483647LL, 10, 0, 10}, {2147483647LL, 2147483647LL, 10, 0, 0},
      {-2147483648LL, 2147483647LL, 10, 0, 0}, {0, 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const Band b = clip_band(c.first, c.count, c.rows);
    EXPECT_EQ(c.out_count, b.count) << c.first << "+" << c.count << " of " << c.rows;
    // For an empty band only the count is promised; first may be anything, so it is not compared.
    if (c.out_count > 0) {
      EXPECT_EQ(c.out_first, b.first) << c.first << "+" << c.count << " of " << c.rows;
    }
  }
}

struct CopyCase {
  int format;
  int width, height;
  int first_row, row_count;
  std::array<int, 4> src_extra, dst_extra;
};

TEST(PassThrough, CopiesExactlyTheBand) {
  // The 4:2:0 cases favour odd sizes and odd starts, where chroma rounding matters: 3+3 touches
  // chroma rows 1 and 2, and a 1 by 1 picture still has one chroma row.
  const CopyCase cases[] = {
      {kYUV420P, 16, 12, 3, 3, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {kYUV420P, 5, 5, 0, 2, {0, 0, 0, 0}, {3, 1, 2, 0}},
      {kYUV420P, 5, 5, 2, 3, {4, 0, 1, 0}, {0, 0, 0, 0}},
      {kYUV420P, 1, 1, 0, 1, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {kYUV420P, 7, 9, 5, 4, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {kYUVA420P, 640, 480, 0, 480, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {kYUVA420P, 32, 30, 10, 10, {8, 4, 4, 8}, {0, 8, 0, 16}},
      {kRGB24, 11, 7, 1, 5, {0, 0, 0, 0}, {7, 0, 0, 0}},
      {kRGBA, 11, 7, 0, 7, {64, 0, 0, 0}, {0, 0, 0, 0}},
      {kBGRA, 13, 6, 2, 1, {1, 0, 0, 0}, {3, 0, 0, 0}},
      {kRGB0, 8, 8, 4, 4, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {kBGR0, 8, 8, 0, 3, {2, 0, 0, 0}, {2, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    TestFrame src(c.format, c.width, c.height, c.src_extra), dst(c.format, c.width, c.height, c.dst_extra);
    src.fill_random(11);
    // A different seed from the source, so that matching bytes after the call are evidence of a
    // copy.
    dst.fill_random(12);
    const TestFrame before = dst;
    pass_through_copy(dst.get(), src.get(), c.first_row, c.row_count);
    SCOPED_TRACE(format_name(c.format) + " band " + std::to_string(c.first_row) + "+" + std::to_string(c.row_count));
    EXPECT_TRUE(only_band_changed(before, dst, c.first_row, c.row_count, Extent::kRow));
    // Whole rows of the shorter line size are copied, bytes after the picture included.
    for (int p = 0; p < src.planes(); ++p) {
      // The range is in rows of plane p, so for 4:2:0 chroma planes it is the halved band, not the
      // picture rows.
      const RowRange r = band_rows(src, p, c.first_row, c.row_count);
      const int n = std::min(src.linesize(p), dst.linesize(p));
      for (int y = r.first; y < r.end; ++y)
        for (int x = 0; x < n; ++x) ASSERT_EQ(src.row(p, y)[x], dst.row(p, y)[x]) << "plane " << p << " row " << y << " byte " << x;
    }
  }
}

TEST(PassThrough, WholeFrameOfYuvaEqualsSource) {
  TestFrame src(kYUVA420P, 640, 480), dst(kYUVA420P, 640, 480);
  src.fill_random(5);
  pass_through_copy(dst.get(), src.get(), 0, 480);
  EXPECT_TRUE(frames_identical(src, dst));
}

TEST(PassThrough, LineSizesOf640And704) {
  // Both directions copy 640 bytes a row. With a 704-byte destination the last 64 bytes must keep
  // their 9; with a 640-byte one the second inner loop has nothing to check.
  for (auto [src_ls, dst_ls] : {std::pair{704, 640}, std::pair{640, 704}}) {
    auto src = TestFrame::with_linesizes(kYUV420P, 640, 4, {src_ls, 320, 320, 0});
    auto dst = TestFrame::with_linesizes(kYUV420P, 640, 4, {dst_ls, 320, 320, 0});
    src.fill_random(1);
    dst.fill(9);
    pass_through_copy(dst.get(), src.get(), 0, 4);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 640; ++x) ASSERT_EQ(src.row(0, y)[x], dst.row(0, y)[x]);
      for (int x = 640; x < dst_ls; ++x) ASSERT_EQ(9, dst.row(0, y)[x]) << "byte " << x << " of a 704-byte row";
    }
  }
}

TEST(PassThrough, WritesNothingForUnlistedFormatsEmptyBandsAndNullFrames) {
  // kBGR24 is a named format, yet the copy does not handle it and must leave the destination
  // alone, just as for the bare numbers.
  for (int format : {int(kBGR24), 1, 4, 26, -1, 1000}) {
    TestFrame src(format, 8, 8), dst(format, 8, 8);
    src.fill(1);
    dst.fill(2);
    const TestFrame before = dst;
    pass_through_copy(dst.get(), src.get(), 0, 8);
    EXPECT_TRUE(frames_identical(before, dst)) << format;
  }
  for (int count : {0, -1, -100}) {
    TestFrame src(kYUVA420P, 8, 8), dst(kYUVA420P, 8, 8);
    src.fill(1);
    dst.fill(2);
    const TestFrame before = dst;
    pass_through_copy(dst.get(), src.get(), 2, count);
    EXPECT_TRUE(frames_identical(before, dst)) << count;
  }
  TestFrame frame(kBGRA, 4, 4);
  // Nothing is compared here: the two calls pass if they return without following the null frame.
  pass_through_copy(nullptr, frame.get(), 0, 4);
  pass_through_copy(frame.get(), nullptr, 0, 4);
}

TEST(PassThrough, BottomUpFramesAndBandsPastTheFrame) {
  // Only the source is bottom-up, so rows have to be matched by their number in the picture, not
  // by their order in memory.
  TestFrame src(kYUV420P, 10, 9, {2, 1, 1, 0}, /*bottom_up=*/true), dst(kYUV420P, 10, 9, {0, 3, 0, 0});
  src.fill_random(4);
  dst.fill(0);
  const TestFrame before = dst;
  pass_through_copy(dst.get(), src.get(), 6, 100);  // reaches past row 8: cut to the frame
  // Of the 100 rows asked for, 9 - 6 = 3 remain, which are rows 6 to 8.
  EXPECT_TRUE(only_band_changed(before, dst, 6, 3, Extent::kRow));
  EXPECT_TRUE(bands_equal(src, dst, 6, 3));
  TestFrame dst2(kYUV420P, 10, 9);
  const TestFrame before2 = dst2;
  pass_through_copy(dst2.get(), src.get(), -4, 2);  // wholly above the frame
  EXPECT_TRUE(frames_identical(before2, dst2));
}

TEST(PassThrough, MissingPlanesAreSkipped) {
  TestFrame src(kYUV420P, 8, 8), dst(kYUV420P, 8, 8);
  src.fill(1);
  dst.fill(2);
  // One plane is missing on the destination side and, below, another has no line size on the
  // source side. Either must skip that plane alone.
  dst.get()->data[1] = nullptr;
  src.get()->linesize[2] = 0;
  pass_through_copy(dst.get(), src.get(), 0, 8);
  // Luma is still copied in full height although both chroma planes are skipped.
  for (int y = 0; y < 8; ++y) EXPECT_EQ(1, dst.at(0, 3, y));
  for (int y = 0; y < 4; ++y) EXPECT_EQ(2, dst.at(2, 1, y));
}

}  // namespace
}  // namespace bandfx::test
