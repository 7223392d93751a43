// SPDX-License-Identifier: MIT
#include "tests/support/frame_kit.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>

#include "interface/entry_points.h"

namespace bandfx::test {

namespace {

// Takes a raw format code, so callers can ask about a code the layout table doesn't know.
bool planar(int format) { return is_planar(family_of(format)); }

}  // namespace

std::string format_name(int format) {
  switch (format) {
    case kYUV420P: return "YUV420P";
    case kRGB24: return "RGB24";
    case kBGR24: return "BGR24";
    case kRGBA: return "RGBA";
    case kBGRA: return "BGRA";
    case kYUVA420P: return "YUVA420P";
    case kRGB0: return "RGB0";
    case kBGR0: return "BGR0";
    // A code with no case of its own takes its name from the layout table. One the table doesn't
    // know either becomes "code" plus its number, so a failure message still tells which format
    // ran.
    default: return layout_of(format).known() ? layout_of(format).name : "code" + std::to_string(format);
  }
}

// A format with no known planes counts as having one, so an unknown code still gets a buffer,
// guards and a valid data[0] to hand to the code under test.
int TestFrame::planes() const {
  const int n = plane_count(format_);
  return n == 0 ? 1 : n;
}

// Unknown codes get the 4:2:0 plane sizes and 4-byte pixels. Worked out once
// per frame: the accessors below run for every sample a test reads.
void TestFrame::set_geometry(int format, int width, int height) {
  format_ = format;
  width_ = width;
  height_ = height;
  // All four entries are filled, including those past planes(), so no extent is left over from an
  // earlier geometry.
  for (int p = 0; p < 4; ++p) {
    if (layout_of(format).known()) {
      extents_[p] = plane_extent(format, p, width, height);
      continue;
    }
    const bool chroma = p == 1 || p == 2;
    // The condition groups as (p != 0 || planar) ? 1 : packed_bytes, so only plane 0 of a
    // non-planar format can have samples wider than one byte. A 0 from packed_bytes means the size
    // is unknown and becomes 4 on the next line.
    const int packed = p != 0 || planar(format) ? 1 : packed_bytes(format);
    extents_[p] = {chroma ? chroma_size(width) : width, chroma ? chroma_size(height) : height,
                   packed == 0 ? 4 : packed};
  }
}

int TestFrame::plane_rows(int p) const { return extents_[p].rows; }

int TestFrame::plane_samples(int p) const { return extents_[p].samples; }

int TestFrame::bytes_per_sample(int p) const { return extents_[p].bytes_per_sample; }

// The geometry must be set before the loop, since planes() and picture_bytes() read it. Each line
// size is the row's picture bytes plus extra[p], so extra is padding at the end of every row.
TestFrame::TestFrame(int format, int width, int height, std::array<int, 4> extra, bool bottom_up) {
  set_geometry(format, width, height);
  std::array<int, 4> ls{};
  for (int p = 0; p < planes(); ++p) ls[p] = picture_bytes(p) + extra[p];
  build(format, width, height, ls, bottom_up);
}

// Builds the frame tightly packed first, then again with the given line sizes; the second build
// replaces all storage. The sizes are magnitudes and must not be negative, because build casts
// them to size_t.
TestFrame TestFrame::with_linesizes(int format, int width, int height, std::array<int, 4> linesizes) {
  TestFrame f(format, width, height);
  f.build(format, width, height, linesizes, false);
  return f;
}

// Gives each plane its own buffer of guard, rows, guard. With line size 8 and 4 rows, that is 32
// zeroed bytes between two runs of kGuardBytes. Planes the format lacks end up with empty storage,
// so rebuilding with fewer planes leaves nothing behind.
void TestFrame::build(int format, int width, int height, const std::array<int, 4>& linesizes, bool bottom_up) {
  set_geometry(format, width, height);
  bottom_up_ = bottom_up;
  for (int p = 0; p < 4; ++p) {
    storage_[p].clear();
    abs_linesize_[p] = 0;
  }
  for (int p = 0; p < planes(); ++p) {
    abs_linesize_[p] = linesizes[p];
    const std::size_t bytes = static_cast<std::size_t>(linesizes[p]) * static_cast<std::size_t>(plane_rows(p));
    // The whole buffer is first set to the guard value, then only the middle is zeroed, which
    // leaves both guard zones in place.
    storage_[p].assign(bytes + 2 * kGuardBytes, kGuardByte);
    std::memset(storage_[p].data() + kGuardBytes, 0, bytes);
  }
  repoint();
}

// Rebuilds frame_ from the stored geometry. It has to run whenever storage_ is replaced, because
// data[] points into it. Starting from an empty AVFrame drops every other field and leaves the
// unused planes null.
void TestFrame::repoint() {
  frame_ = AVFrame{};
  frame_.format = format_;
  frame_.width = width_;
  frame_.height = height_;
  for (int p = 0; p < planes(); ++p) {
    std::uint8_t* base = storage_[p].data() + kGuardBytes;
    if (bottom_up_) {
      // Bottom-up frames start at the last row in memory and step backwards. With 4 rows of 8
      // bytes, data is base + 24 and linesize is -8, so picture row 3 lies at base.
      frame_.data[p] = base + static_cast<std::size_t>(abs_linesize_[p]) * (plane_rows(p) - 1);
      frame_.linesize[p] = -abs_linesize_[p];
    } else {
      frame_.data[p] = base;
      frame_.linesize[p] = abs_linesize_[p];
    }
  }
}

// frame_ is rebuilt, not copied: the other frame's pointers lead into its own storage, and writes
// through them would change the wrong frame.
TestFrame::TestFrame(const TestFrame& other)
    : format_(other.format_),
      width_(other.width_),
      height_(other.height_),
      extents_(other.extents_),
      bottom_up_(other.bottom_up_),
      storage_(other.storage_),
      abs_linesize_(other.abs_linesize_) {
  repoint();
}

TestFrame& TestFrame::operator=(const TestFrame& other) {
  if (this != &other) {
    format_ = other.format_;
    width_ = other.width_;
    height_ = other.height_;
    extents_ = other.extents_;
    bottom_up_ = other.bottom_up_;
    storage_ = other.storage_;
    abs_linesize_ = other.abs_linesize_;
    repoint();
  }
  return *this;
}

// The source keeps its old frame_, whose pointers no longer lead into storage it owns, so assign
// to a moved-from frame before using it again.
TestFrame::TestFrame(TestFrame&& other) noexcept
    : format_(other.format_),
      width_(other.width_),
      height_(other.height_),
      extents_(other.extents_),
      bottom_up_(other.bottom_up_),
      storage_(std::move(other.storage_)),
      abs_linesize_(other.abs_linesize_) {
  repoint();
}

TestFrame& TestFrame::operator=(TestFrame&& other) noexcept {
  format_ = other.format_;
  width_ = other.width_;
  height_ = other.height_;
  extents_ = other.extents_;
  bottom_up_ = other.bottom_up_;
  storage_ = std::move(other.storage_);
  abs_linesize_ = other.abs_linesize_;
  repoint();
  return *this;
}

// y counts picture rows from the top in either orientation. The product must be signed, since
// linesize is negative for bottom-up frames.
std::uint8_t* TestFrame::row(int p, int y) { return frame_.data[p] + static_cast<std::ptrdiff_t>(y) * frame_.linesize[p]; }

const std::uint8_t* TestFrame::row(int p, int y) const {
  return frame_.data[p] + static_cast<std::ptrdiff_t>(y) * frame_.linesize[p];
}

// Writes whole lines, padding included, whereas fill_plane stops at the picture bytes.
void TestFrame::fill(std::uint8_t value) {
  for (int p = 0; p < planes(); ++p)
    for (int y = 0; y < plane_rows(p); ++y) std::memset(row(p, y), value, abs_linesize_[p]);
}

void TestFrame::fill_plane(int p, std::uint8_t value) {
  for (int y = 0; y < plane_rows(p); ++y) std::memset(row(p, y), value, picture_bytes(p));
}

// One draw per byte, taking the top 8 bits; mt19937's sequence is fixed by the standard, so a seed
// gives the same bytes on every platform. Padding uses up draws too, so two frames get the same
// picture from one seed only if their line sizes match. Orientation makes no difference.
void TestFrame::fill_random(std::uint32_t seed) {
  std::mt19937 rng(seed);
  for (int p = 0; p < planes(); ++p)
    for (int y = 0; y < plane_rows(p); ++y)
      for (int x = 0; x < abs_linesize_[p]; ++x) row(p, y)[x] = static_cast<std::uint8_t>(rng() >> 24);
}

// Sets byte k of every pixel in plane 0, or all bytes of the pixel when k is negative. A k at or
// past the pixel size changes nothing.
void TestFrame::fill_packed_bytes(int k, std::uint8_t value) {
  const int b = bytes_per_sample(0);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      for (int c = 0; c < b; ++c)
        if (k < 0 || c == k) at(0, x, y, c) = value;
}

// Compares the guard zones at both ends of each plane's buffer. Overruns into row padding don't
// show here; only_band_changed looks for those.
bool TestFrame::guards_intact() const {
  static const auto guard = [] {
    std::array<std::uint8_t, kGuardBytes> g;
    g.fill(kGuardByte);
    return g;
  }();
  for (int p = 0; p < planes(); ++p) {
    const auto& s = storage_[p];
    if (std::memcmp(s.data(), guard.data(), kGuardBytes) != 0 ||
        std::memcmp(s.data() + s.size() - kGuardBytes, guard.data(), kGuardBytes) != 0)
      return false;
  }
  return true;
}

// Returns a half-open range of rows in plane p, empty when the band misses the frame.
RowRange band_rows(const TestFrame& f, int p, int first_row, int row_count) {
  // The band is first cut to the frame; the chroma band is that of the cut
  // band, as the library resolves it.
  if (row_count <= 0) return {};
  // Worked in 64 bits so that first_row + row_count can't overflow. A negative start is cut off,
  // not shifted: first_row -3 with row_count 5 gives rows 0 and 1.
  long long lo = std::max<long long>(first_row, 0);
  long long hi = std::min<long long>(static_cast<long long>(first_row) + row_count, f.height());
  if (hi <= lo) return {};
  if ((p == 1 || p == 2) && f.plane_rows(p) != f.height()) {  // 4:2:0 chroma
    // The start rounds down and the count rounds up, each on its own. Luma rows 3 to 6 give count
    // 2 from row 1, so chroma rows 1 and 2; chroma row 3, which belongs to luma row 6, stays out.
    const long long count = ((hi - lo) + 1) >> 1;
    lo >>= 1;
    hi = std::min<long long>(lo + count, f.plane_rows(p));
  }
  return {static_cast<int>(lo), static_cast<int>(hi)};
}

namespace {

// The first byte at or after `from` where rows a and b differ, or -1. Rows are
// compared with memcmp first: the sanitizer and emulator runs check whole
// frames many times, and a byte loop there costs minutes.
int first_difference(const std::uint8_t* a, const std::uint8_t* b, int from, int end) {
  // An empty span counts as equal. The index returned is counted from the row's start, not from
  // `from`, so where() can use it directly.
  if (end <= from || std::memcmp(a + from, b + from, static_cast<std::size_t>(end - from)) == 0) return -1;
  for (int x = from; x < end; ++x)
    if (a[x] != b[x]) return x;
  return -1;
}

std::string where(const TestFrame& f, int p, int x, int y) {
  std::ostringstream s;
  s << format_name(f.format()) << " " << f.width() << "x" << f.height() << " plane " << p << " row " << y
    << " byte " << x;
  // Byte 7 of a row with 3-byte pixels is reported as pixel 2, byte 1.
  if (f.bytes_per_sample(p) > 1) s << " (pixel " << x / f.bytes_per_sample(p) << ", byte " << x % f.bytes_per_sample(p) << ")";
  return s.str();
}

}  // namespace

::testing::AssertionResult only_band_changed(const TestFrame& before, const TestFrame& after, int first_row,
                                             int row_count, Extent extent) {
  // Passes when nothing changed outside the band. It doesn't judge what was written inside it;
  // bands_equal does that.
  if (!after.guards_intact()) return ::testing::AssertionFailure() << "a guard zone around a plane was written";
  for (int p = 0; p < after.planes(); ++p) {
    const RowRange band = band_rows(after, p, first_row, row_count);
    const int full = std::abs(after.linesize(p));
    // The alpha band of YUVA420P is copied as whole rows of the shorter line
    // size by every routine, as the pass-through copy does.
    const bool whole_rows = extent == Extent::kRow || p == 3;
    const int allowed = whole_rows ? std::min(full, std::abs(before.linesize(p))) : after.picture_bytes(p);
    for (int y = 0; y < after.plane_rows(p); ++y) {
      const bool in_band = y >= band.first && y < band.end;
      // Rows in the band are checked only past the bytes a routine may write, which catches writes
      // into padding. Other rows are checked from byte 0, so an empty band demands an untouched
      // frame.
      const int from = in_band ? allowed : 0;
      const int x = first_difference(before.row(p, y), after.row(p, y), from, full);
      if (x >= 0) {
        return ::testing::AssertionFailure()
               << "byte outside the band changed at " << where(after, p, x, y) << ": " << int(before.row(p, y)[x])
               << " -> " << int(after.row(p, y)[x]) << " (band first_row " << first_row << ", row_count "
               << row_count << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult plane_rows_equal(const TestFrame& expected, const TestFrame& actual, int p, int first,
                                            int end) {
  // Only picture bytes count, so the two frames may differ in padding and orientation.
  const int bytes = actual.picture_bytes(p);
  for (int y = first; y < end; ++y) {
    const int x = first_difference(expected.row(p, y), actual.row(p, y), 0, bytes);
    if (x >= 0) {
      return ::testing::AssertionFailure() << "first difference at " << where(actual, p, x, y) << ": expected "
                                           << int(expected.row(p, y)[x]) << ", got " << int(actual.row(p, y)[x]);
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult pictures_equal(const TestFrame& expected, const TestFrame& actual) {
  for (int p = 0; p < actual.planes(); ++p) {
    auto r = plane_rows_equal(expected, actual, p, 0, actual.plane_rows(p));
    if (!r) return r;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult bands_equal(const TestFrame& expected, const TestFrame& actual, int first_row,
                                       int row_count) {
  for (int p = 0; p < actual.planes(); ++p) {
    const RowRange band = band_rows(actual, p, first_row, row_count);
    // Rows outside the band are not looked at, so pair this with only_band_changed to cover the
    // whole frame.
    auto r = plane_rows_equal(expected, actual, p, band.first, band.end);
    if (!r) return r;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult frames_identical(const TestFrame& a, const TestFrame& b) {
  if (!a.guards_intact() || !b.guards_intact()) return ::testing::AssertionFailure() << "a guard zone was written";
  for (int p = 0; p < a.planes(); ++p) {
    // Padding is compared too, as far as the shorter line reaches. Planes and rows are counted
    // from a, so b must have the same format and size.
    const int n = std::min(std::abs(a.linesize(p)), std::abs(b.linesize(p)));
    for (int y = 0; y < a.plane_rows(p); ++y) {
      const int x = first_difference(a.row(p, y), b.row(p, y), 0, n);
      if (x >= 0)
        return ::testing::AssertionFailure() << "first difference at " << where(a, p, x, y) << ": "
                                             << int(a.row(p, y)[x]) << " vs " << int(b.row(p, y)[x]);
    }
  }
  return ::testing::AssertionSuccess();
}

// The block belongs to this object from here until the destructor releases it, so pointers to it
// must not outlive the ParamBlock.
ParamBlock::ParamBlock(const char* effect, int strength) { block_ = GetParamBuffer(effect, strength, &size_); }

ParamBlock::~ParamBlock() { ReleaseParamBuffer(block_); }

void run_effect(const char* effect, TestFrame& dst, const TestFrame& src, void* block, int first_row, int row_count) {
  // EXPECT, not ASSERT: a nonzero return marks the test as failed, but the caller carries on and
  // its later comparisons still run.
  EXPECT_EQ(0, filter_video_frame(dst.get(), src.get(), effect, block, nullptr, first_row, row_count)) << effect;
}

}  // namespace bandfx::test
