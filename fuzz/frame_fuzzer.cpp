// SPDX-License-Identifier: MIT
// The frame fuzzer: every entry point, and the C API's render call on every
// layout, driven with what a careless or hostile host might pass.
//
// From the input bytes one case is read: an effect name (catalogue names,
// near-misses, null, raw bytes), a format code (listed and unlisted), a frame
// size (1..80 x 1..80, or a few rows of a wide frame), line sizes per plane for both frames (from the row's
// bytes to 64 more, sometimes shorter than a row, zero, negative for bottom-up
// frames, or a missing plane), a band (inside, reaching out of, or wholly
// outside the frame; zero and negative counts; any 32-bit values), a parameter
// block (none, the library's own for any strength, or hand-made with NaN,
// infinities, huge, tiny and denormal numbers and extreme integers) and a
// strength. The frame call runs twice, once with every plane ending right at an
// inaccessible page and once with every plane starting right after one, so a
// read or write past either end of any plane faults at once. The source and the
// block are read-only pages, so writing them faults too. Afterwards the
// destination must have changed only inside the band: in the picture bytes of
// its rows, or, when bytes after a row's picture changed, exactly as the
// pass-through copy writes the band.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "frame/pixel_format.h"
#include "fuzz/guarded_memory.h"
#include "frame/pass_through.h"
#include "interface/bandfx.h"
#include "interface/catalogue.h"
#include "interface/entry_points.h"

namespace bandfx::fuzz {
namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "frame fuzzer: %s: %s\n", what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

// Reads the case from the input; past its end every read gives zeros.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  std::uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(u8()) << (8 * i);
    return v;
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  void bytes(void* out, std::size_t n) {
    auto* o = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < n; ++i) o[i] = u8();
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// Pixel contents: a small xorshift generator, so that an input of a few dozen
// bytes still gives busy pictures.
struct Noise {
  std::uint32_t state;
  explicit Noise(std::uint32_t seed) : state(seed | 1u) {}
  std::uint8_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<std::uint8_t>(state >> 24);
  }
};

const char* const* catalogue() { return KestGetInfo(); }

int catalogue_index(const char* name) {
  if (name == nullptr) return -1;
  const char* const* names = catalogue();
  for (int i = 0; names[i] != nullptr; ++i)
    if (std::strcmp(names[i], name) == 0) return i;
  return -1;
}

// ---------------------------------------------------------------- names

struct Name {
  GuardedRegion storage;  // near-misses and raw names, NUL-terminated, ending at a guard page
  const char* ptr = nullptr;
  void set(const std::string& s) {
    storage.allocate(s.size() + 1, Fence::kAfter);
    std::memcpy(storage.data(), s.c_str(), s.size() + 1);
    storage.make_read_only();
    ptr = reinterpret_cast<const char*>(storage.data());
  }
};

void pick_name(Input& in, Name& name) {
  const char* const* names = catalogue();
  int count = 0;
  while (names[count] != nullptr) ++count;
  const std::uint8_t b = in.u8();
  const int k = b % 16;
  if (k < count) {
    name.ptr = names[k];
    return;
  }
  const std::string base = names[(b >> 4) % count];
  switch (k % 5) {
    case 0: name.ptr = nullptr; return;
    case 1: name.set(""); return;
    case 2: name.set(base + " "); return;
    case 3: {
      std::string s = base;
      s[0] = static_cast<char>(s[0] ^ 0x20);  // other capitals
      name.set(s);
      return;
    }
    default: {
      std::string s;
      const int n = in.u8() % 16;
      for (int i = 0; i < n; ++i) {
        const char c = static_cast<char>(in.u8());
        if (c == 0) break;
        s.push_back(c);
      }
      name.set(s);
      return;
    }
  }
}

// ---------------------------------------------------------------- formats

// The layouts of our own, beyond the eight codes, in the description's
// order, those of 16-bit words included.
const std::vector<int>& own_layouts() {
  static const std::vector<int> codes = [] {
    std::vector<int> out;
    for (int i = 0; i < kEveryLayoutCount; ++i)
      if (!is_interface_code(all_layouts()[i].code)) out.push_back(all_layouts()[i].code);
    return out;
  }();
  return codes;
}

int pick_format(Input& in) {
  static constexpr int kListed[] = {kYUV420P, kRGB24, kBGR24, kRGBA, kBGRA, kYUVA420P, kRGB0, kBGR0};
  static constexpr int kUnlisted[] = {1, 4, 26, 27, 29, 31, 33, 34, 36, 297, 299, -1, INT_MIN, INT_MAX, 1023, kEndOwnCode};
  const std::uint8_t b = in.u8();
  if (b < 200) return kListed[b % 8];
  if (b < 220) return own_layouts()[b % own_layouts().size()];
  if (b < 240) return kUnlisted[b % std::size(kUnlisted)];
  return in.i32();
}

// ---------------------------------------------------------------- frames

// Mostly small frames, 1..80 x 1..80. One input in 32 takes the large
// class: rows of 2040..4335 pixels, past the warps' 2048-column step table, and
// 1..36 of them, so a band can pass Sketch's 65,536-pixel blend-table threshold
// while a case stays cheap enough for thousands of runs a second.
void pick_size(Input& in, int& width, int& height) {
  const std::uint8_t b = in.u8();
  if (b >= 248) {
    width = 2040 + 9 * in.u8();
    height = 1 + in.u8() % 36;
    return;
  }
  width = 1 + b % 80;
  height = 1 + in.u8() % 80;
}

// The planes a frame of this code has, in the source's geometry. Unlisted codes
// get four planes, so that a stray write into any of them shows.
struct Geometry {
  int planes = 0;
  int rows[4] = {0, 0, 0, 0};
  int row_bytes[4] = {0, 0, 0, 0};  // the picture bytes of a row
};

Geometry geometry_of(int format, int w, int h) {
  Geometry g;
  if (layout_of(format).known()) {
    g.planes = plane_count(format);
    for (int p = 0; p < g.planes; ++p) {
      const PlaneExtent e = plane_extent(format, p, w, h);
      g.rows[p] = e.rows;
      g.row_bytes[p] = static_cast<int>(e.row_bytes());
    }
    return g;
  }
  // An unknown code: room for the largest layout, which nothing may touch.
  const int cw = chroma_size(w), ch = chroma_size(h);
  g.planes = 4;
  g.rows[0] = g.rows[3] = h;
  g.row_bytes[0] = w * 4;
  g.row_bytes[3] = w;
  g.rows[1] = g.rows[2] = ch;
  g.row_bytes[1] = g.row_bytes[2] = cw;
  return g;
}

// How a frame's planes are laid out, as read from the input.
struct Layout {
  bool null_frame = false;
  bool missing[4] = {false, false, false, false};
  int linesize[4] = {0, 0, 0, 0};
};

Layout pick_layout(Input& in, const Geometry& g) {
  Layout l;
  const std::uint8_t flags = in.u8();
  l.null_frame = flags == 0xFE;
  const bool bottom_up = (flags & 1) != 0;
  for (int p = 0; p < 4; ++p) {
    const std::uint8_t mode = in.u8();
    const std::uint8_t extra = in.u8();
    const int need = g.row_bytes[p];
    int magnitude = need + extra % 65;
    if (mode % 16 == 0) magnitude = need > 0 ? extra % need : 0;  // shorter than a row, or zero
    const bool flip = (mode >> 4) == 0xF;                          // this plane alone the other way up
    l.linesize[p] = (bottom_up != flip) ? -magnitude : magnitude;
    l.missing[p] = mode == 0xE1;
  }
  return l;
}

class Frame {
 public:
  Frame(const Geometry& g, const Layout& l, int format, int w, int h, Fence fence) : g_(g) {
    frame_.format = format;
    frame_.width = w;
    frame_.height = h;
    for (int p = 0; p < g.planes; ++p) {
      abs_[p] = std::abs(l.linesize[p]);
      region_[p].allocate(static_cast<std::size_t>(abs_[p]) * static_cast<std::size_t>(g.rows[p]), fence);
      std::uint8_t* base = region_[p].data();
      frame_.linesize[p] = l.linesize[p];
      frame_.data[p] = l.linesize[p] < 0 ? base + static_cast<std::size_t>(abs_[p]) * (g.rows[p] - 1) : base;
      if (l.missing[p]) frame_.data[p] = nullptr;
    }
  }
  AVFrame* get() { return &frame_; }
  const Geometry& geometry() const { return g_; }
  int abs_linesize(int p) const { return abs_[p]; }
  bool has(int p) const { return frame_.data[p] != nullptr && p < g_.planes; }
  // Row y of plane p, addressed as the library addresses it.
  std::uint8_t* row(int p, int y) { return region_row(p, y); }
  // Noise in every byte; past the first kNoiseBytes of a plane (large frames
  // only) the noise repeats, a period that no row length divides.
  void fill(Noise& noise) {
    constexpr std::size_t kNoiseBytes = 32768, kPeriod = 4093;
    for (int p = 0; p < g_.planes; ++p) {
      std::uint8_t* data = region_[p].data();
      const std::size_t n = region_[p].size();
      std::size_t i = 0;
      for (; i < n && i < kNoiseBytes; ++i) data[i] = noise.next();
      for (; i < n; i += kPeriod) std::memcpy(data + i, data + i - kPeriod, std::min(kPeriod, n - i));
    }
  }
  void make_read_only() {
    for (int p = 0; p < g_.planes; ++p) region_[p].make_read_only();
  }
  std::vector<std::uint8_t> snapshot(int p) const {
    return std::vector<std::uint8_t>(region_[p].data(), region_[p].data() + region_[p].size());
  }
  // Offset of row y of plane p inside its region (bottom-up planes run backwards).
  std::size_t offset(int p, int y) const {
    const std::size_t r = frame_.linesize[p] < 0 ? static_cast<std::size_t>(g_.rows[p] - 1 - y) : static_cast<std::size_t>(y);
    return r * static_cast<std::size_t>(abs_[p]);
  }

 private:
  std::uint8_t* region_row(int p, int y) { return region_[p].data() + offset(p, y); }
  Geometry g_;
  GuardedRegion region_[4];
  int abs_[4] = {0, 0, 0, 0};
  AVFrame frame_{};
};

// ---------------------------------------------------------------- bands

struct Rows {
  long long first = 0, end = 0;
  bool contains(long long y) const { return y >= first && y < end; }
};

Rows cut(long long first, long long count, long long rows) {
  if (count <= 0) return {};
  const long long lo = std::max(first, 0LL), hi = std::min(first + count, rows);
  return hi > lo ? Rows{lo, hi} : Rows{};
}

void pick_band(Input& in, int h, int& first, int& count) {
  const std::uint8_t mode = in.u8() % 8;
  switch (mode) {
    case 4:  // reaching past the last row
      first = in.u8() % h;
      count = h - first + 1 + in.u8();
      break;
    case 5:  // starting above the frame
      first = -1 - in.u8();
      count = in.u8() % (2 * h + 300);
      break;
    case 6:  // zero or negative count
      first = in.u8() % h;
      count = -static_cast<int>(in.u8());
      break;
    case 7:  // anything at all
      first = in.i32();
      count = in.i32();
      break;
    default:  // inside the frame; mode 1 starts on an even row
      first = in.u8() % h;
      if (mode == 1) first &= ~1;
      count = 1 + in.u8() % (h - first);
      break;
  }
}

// ---------------------------------------------------------------- blocks

constexpr double kSpecialDoubles[] = {
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    1e308,
    -1e308,
    std::numeric_limits<double>::max(),
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(),
    std::numeric_limits<double>::min(),
    0.0,
    -0.0,
    0.00001,
    0.0000099999,
    0.5,
    1.0,
    -1.0,
    4.0,
    360.0,
    1e9,
    2147483648.0,
    -2147483649.0,
    9.3e18,
    1e-300,
};
constexpr std::int32_t kSpecialInts[] = {INT_MIN, INT_MAX, -1, 0, 1, 2, 19, 20, 39, 40, 16384, 16385, 65536, 1 << 30};

// The block size an effect reads: its own block's, the Ground Glass block's for
// the two effects that run that routine, and an arbitrary size for other names.
int block_size_for(const char* name) {
  const int index = catalogue_index(name);
  if (index < 0) return 32;
  int size = 0;
  void* block = GetParamBuffer(name, 0, &size);
  ReleaseParamBuffer(block);
  return block != nullptr ? size : 4;
}

// A read-only block of exactly `size` bytes ending at a guard page, or null.
void pick_block(Input& in, const char* name, GuardedRegion& storage, void*& block) {
  const std::uint8_t mode = in.u8() % 8;
  block = nullptr;
  if (mode == 0) return;
  const int size = block_size_for(name);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 0);
  // Start from the library's own block for the effect (or Ground Glass's).
  const char* maker = catalogue_index(name) >= 0 ? name : "Ground Glass";
  int made_size = 0;
  void* made = GetParamBuffer(maker, in.i32(), &made_size);
  if (made == nullptr) made = GetParamBuffer("Ground Glass", 5000, &made_size);
  if (made != nullptr) std::memcpy(bytes.data(), made, std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(made_size)));
  ReleaseParamBuffer(made);
  if (mode >= 3) {
    // Hand-made fields: 4-byte blocks hold an integer, the others doubles.
    const int field = size == 4 ? 4 : 8;
    for (int off = 0; off + field <= size; off += field) {
      const std::uint8_t tag = in.u8();
      if (tag < 64) continue;
      if (tag < 192) {
        if (field == 4) std::memcpy(&bytes[off], &kSpecialInts[tag % std::size(kSpecialInts)], 4);
        else std::memcpy(&bytes[off], &kSpecialDoubles[tag % std::size(kSpecialDoubles)], 8);
      } else {
        in.bytes(&bytes[off], static_cast<std::size_t>(field));
      }
    }
  }
  storage.allocate(bytes.size(), Fence::kAfter);
  std::memcpy(storage.data(), bytes.data(), bytes.size());
  storage.make_read_only();
  block = storage.data();
}

// ---------------------------------------------------------------- the checks

// n bytes equal (none to compare for n == 0, where a pointer may be null).
bool same_bytes(const std::uint8_t* a, const std::uint8_t* b, int n) {
  return n <= 0 || std::memcmp(a, b, static_cast<std::size_t>(n)) == 0;
}

std::string where(int p, int y, int x) {
  return "plane " + std::to_string(p) + " row " + std::to_string(y) + " byte " + std::to_string(x);
}

struct Case {
  const char* name;
  int format, width, height;
  int first_row, row_count;
  Geometry geometry;
  Layout src_layout, dst_layout;
  void* block;
  std::uint32_t seed;
  bool garbage_dst_fields;
  int dst_width, dst_height, dst_format;
};

std::string describe(const Case& c) {
  return std::string("effect ") + (c.name ? "\"" + std::string(c.name) + "\"" : "null") + " format " +
         std::to_string(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " band " +
         std::to_string(c.first_row) + "+" + std::to_string(c.row_count) + " block " + (c.block ? "yes" : "null");
}

// Inaccessible memory for the argument the library must never read.
void* reserved_argument() {
  static GuardedRegion nothing(0, Fence::kBefore);
  return nothing.data();
}

void run_frame_call(const Case& c, Fence fence) {
  Frame src(c.geometry, c.src_layout, c.format, c.width, c.height, fence);
  Frame dst(c.geometry, c.dst_layout, c.format, c.width, c.height, fence);
  Noise noise(c.seed);
  src.fill(noise);
  dst.fill(noise);
  src.make_read_only();
  if (c.garbage_dst_fields) {
    dst.get()->width = c.dst_width;
    dst.get()->height = c.dst_height;
    dst.get()->format = c.dst_format;
  }
  std::vector<std::uint8_t> before[4];
  for (int p = 0; p < c.geometry.planes; ++p) before[p] = dst.snapshot(p);

  AVFrame* d = c.dst_layout.null_frame ? nullptr : dst.get();
  const AVFrame* s = c.src_layout.null_frame ? nullptr : src.get();
  const int rc = filter_video_frame(d, s, c.name, c.block, reserved_argument(), c.first_row, c.row_count);
  const bool known = catalogue_index(c.name) >= 0;
  if (rc != (known ? 0 : -1)) fail("wrong result", describe(c) + ": returned " + std::to_string(rc));

  // Which planes and rows may change at all.
  const EffectDescriptor* effect = find_effect(c.name);
  const bool bgr24 = effect != nullptr && effect->handles_bgr24;
  const Family effect_family = bgr24 ? family_of(c.format) : copy_family(c.format);
  // The exported call knows the eight codes only.
  const bool may_write = known && d != nullptr && s != nullptr && effect_family != Family::kUnsupported &&
                         is_interface_code(c.format);
  const int used_planes = may_write ? plane_count(c.format) : 0;
  const Rows luma = cut(c.first_row, c.row_count, c.height);
  const long long ch = chroma_size(c.height);
  // Chroma rows: those of the band as given and those of the band cut to the
  // frame (they differ only for bands that start above the frame).
  const Rows chroma_given = cut(static_cast<long long>(c.first_row) >> 1, (static_cast<long long>(c.row_count) + 1) >> 1, ch);
  const Rows chroma_cut = cut(luma.first >> 1, (luma.end - luma.first + 1) >> 1, ch);
  Rows chroma = chroma_given;
  if (chroma.end <= chroma.first) chroma = chroma_cut;
  else if (chroma_cut.end > chroma_cut.first)
    chroma = Rows{std::min(chroma.first, chroma_cut.first), std::max(chroma.end, chroma_cut.end)};

  bool past_picture = false;
  for (int p = 0; p < c.geometry.planes; ++p) {
    const Rows band = (p == 1 || p == 2) ? chroma : luma;
    const int full = dst.abs_linesize(p);
    const int shorter = std::min(full, src.abs_linesize(p));
    for (int y = 0; y < c.geometry.rows[p]; ++y) {
      const std::size_t off = dst.offset(p, y);
      const bool writable = p < used_planes && band.contains(y);
      // Picture bytes of a writable row below the shorter line size may take
      // any value (but alpha, which must be the source's): no need to look.
      const int free_end = writable && p != 3 ? std::min(shorter, c.geometry.row_bytes[p]) : 0;
      if (!writable && same_bytes(before[p].data() + off, dst.row(p, y), full)) continue;
      for (int x = free_end; x < full; ++x) {
        if (before[p][off + x] == dst.row(p, y)[x]) continue;
        if (!writable) fail("byte outside the band changed", describe(c) + " at " + where(p, y, x));
        if (x >= shorter) fail("byte past the shorter line size changed", describe(c) + " at " + where(p, y, x));
        // Every routine copies the alpha band as the pass-through copy does:
        // whole rows, unchanged.
        if (p == 3) {
          if (dst.row(p, y)[x] != src.row(p, y)[x]) fail("alpha differs from the source", describe(c) + " at " + where(p, y, x));
          continue;
        }
        if (x >= c.geometry.row_bytes[p]) past_picture = true;
      }
    }
  }
  if (!past_picture) return;

  // Bytes after a row's picture changed: only the pass-through copy writes
  // those, so the destination must be exactly that copy of the band. The copy
  // takes its chroma band from the band cut to the frame.
  const int copy_planes = (copy_family(c.format) == Family::kUnsupported ? 0 : plane_count(c.format));
  for (int p = 0; p < copy_planes; ++p) {
    const Rows band = (p == 1 || p == 2) ? chroma_cut : luma;
    const int n = std::min(dst.abs_linesize(p), src.abs_linesize(p));
    const bool copied = src.has(p) && dst.has(p) && n > 0;
    for (int y = 0; y < c.geometry.rows[p]; ++y) {
      const std::size_t off = dst.offset(p, y);
      const bool from_source = copied && band.contains(y);
      // Rows that are exactly as expected need no byte-by-byte look.
      const int full = dst.abs_linesize(p);
      if (!from_source && same_bytes(before[p].data() + off, dst.row(p, y), full)) continue;
      if (from_source && same_bytes(src.row(p, y), dst.row(p, y), n) &&
          same_bytes(before[p].data() + off + n, dst.row(p, y) + n, full - n))
        continue;
      for (int x = 0; x < dst.abs_linesize(p); ++x) {
        const std::uint8_t expected = copied && band.contains(y) && x < n ? src.row(p, y)[x] : before[p][off + x];
        if (dst.row(p, y)[x] != expected)
          fail("bytes after the picture changed, but the band is not the pass-through copy",
               describe(c) + " at " + where(p, y, x));
      }
    }
  }
  for (int p = copy_planes; p < c.geometry.planes; ++p)
    if (dst.snapshot(p) != before[p]) fail("a plane the copy does not use changed", describe(c) + " plane " + std::to_string(p));
}

// The same case through the C API (bandfx_render_band), a whole-frame band of
// any layout: a call refused for any of the reasons that hold answers one of
// their codes and writes nothing; an accepted one writes only the rows the
// band owns in each plane (a 4:2:0 chroma plane the chroma rows of the band's
// even rows), past a row's picture only a copy of the source, and alpha as
// the source's.
void run_api_call(const Case& c, Fence fence, bool seeded) {
  Frame src(c.geometry, c.src_layout, c.format, c.width, c.height, fence);
  Frame dst(c.geometry, c.dst_layout, c.format, c.width, c.height, fence);
  Noise noise(c.seed ^ 0x9E3779B9u);
  src.fill(noise);
  dst.fill(noise);
  src.make_read_only();
  const auto image = [](Frame& f) {
    bandfx_image out{};
    for (int p = 0; p < 4; ++p) {
      out.data[p] = f.get()->data[p];
      out.linesize[p] = f.get()->linesize[p];
    }
    out.width = f.get()->width;
    out.height = f.get()->height;
    out.layout = f.get()->format;
    return out;
  };
  bandfx_image d = image(dst), s = image(src);
  if (c.garbage_dst_fields) {
    d.width = c.dst_width;
    d.height = c.dst_height;
    d.layout = c.dst_format;
  }
  std::vector<std::uint8_t> before[4];
  for (int p = 0; p < c.geometry.planes; ++p) before[p] = dst.snapshot(p);
  const bandfx_render_options options{seeded ? 1 : 0, c.seed};
  const bandfx_image* dp = c.dst_layout.null_frame ? nullptr : &d;
  const bandfx_image* sp = c.src_layout.null_frame ? nullptr : &s;
  const int rc = bandfx_render_band(c.name, c.block, dp, sp, c.first_row, c.row_count, &options);

  // The reasons to refuse that hold.
  std::vector<int> refusals;
  const auto holds_picture = [](const bandfx_image& im) {
    if (im.width < 1 || im.height < 1) return false;
    for (int p = 0; p < plane_count(im.layout); ++p) {
      const long long need = plane_extent(im.layout, p, im.width, im.height).row_bytes();
      if (im.data[p] == nullptr || std::llabs(static_cast<long long>(im.linesize[p])) < need) return false;
    }
    return true;
  };
  // Words are read in place: a plane of a word layout that starts or steps on
  // an odd byte is refused.
  const auto odd_words = [](const bandfx_image& im) {
    if (!layout_of(im.layout).deep()) return false;
    for (int p = 0; p < plane_count(im.layout); ++p)
      if (((reinterpret_cast<std::uintptr_t>(im.data[p]) | static_cast<std::uintptr_t>(im.linesize[p])) & 1) != 0)
        return true;
    return false;
  };
  const EffectDescriptor* effect = find_effect(c.name);
  if (effect == nullptr) {
    refusals.push_back(BANDFX_ERROR_EFFECT);
  } else {
    for (const bandfx_image* im : {sp, dp}) {
      if (im == nullptr) refusals.push_back(BANDFX_ERROR_IMAGE);
      else if (!layout_of(im->layout).known()) refusals.push_back(BANDFX_ERROR_LAYOUT);
      else if (!holds_picture(*im)) refusals.push_back(BANDFX_ERROR_IMAGE);
      if (im != nullptr && layout_of(im->layout).known() && odd_words(*im)) refusals.push_back(BANDFX_ERROR_ALIGNMENT);
    }
    if (dp != nullptr && sp != nullptr && (d.width != s.width || d.height != s.height || d.layout != s.layout))
      refusals.push_back(BANDFX_ERROR_MISMATCH);
    if (bandfx_effect_takes(c.name, c.format) != 1) refusals.push_back(BANDFX_ERROR_LAYOUT);
  }
  if (refusals.empty() && rc != BANDFX_OK)
    fail("the C API refused a valid call", describe(c) + ": returned " + std::to_string(rc));
  if (!refusals.empty()) {
    if (std::find(refusals.begin(), refusals.end(), rc) == refusals.end())
      fail("the C API answered another code than the reasons to refuse", describe(c) + ": returned " + std::to_string(rc));
    for (int p = 0; p < c.geometry.planes; ++p)
      if (dst.snapshot(p) != before[p]) fail("a refused C API call wrote", describe(c) + " plane " + std::to_string(p));
    return;
  }
  const Rows luma = cut(c.first_row, c.row_count, c.height);
  const Rows chroma = luma.end > luma.first ? Rows{(luma.first + 1) >> 1, (luma.end + 1) >> 1} : Rows{};
  const auto& layout = layout_of(c.format);
  const int alpha = layout.alpha_plane();
  // A word as the effects read it: held to the depth, or with its bits below
  // a value in the top bits (P010) cleared.
  const auto held = [&layout](std::uint16_t w) {
    return static_cast<std::uint16_t>(layout.value_shift != 0 ? w & ~((1 << layout.value_shift) - 1)
                                                              : std::min<int>(w, layout.max_value()));
  };
  const auto word = [](const std::uint8_t* at) {
    std::uint16_t w;
    std::memcpy(&w, at, 2);
    return w;
  };
  for (int p = 0; p < c.geometry.planes; ++p) {
    const Rows band = c.geometry.rows[p] == c.height ? luma : chroma;
    const int full = dst.abs_linesize(p), shorter = std::min(full, src.abs_linesize(p));
    for (int y = 0; y < c.geometry.rows[p]; ++y) {
      const std::size_t off = dst.offset(p, y);
      const bool in_band = band.contains(y);
      if (in_band && layout.deep()) {
        // Every word of the band's picture in range; alpha the source's, held.
        for (int x = 0; x + 1 < c.geometry.row_bytes[p]; x += 2) {
          const std::uint16_t w = word(dst.row(p, y) + x);
          if (w != held(w)) fail("C API: a word outside its depth", describe(c) + " at " + where(p, y, x));
          if (p == alpha && w != held(word(src.row(p, y) + x)))
            fail("C API: alpha differs from the source", describe(c) + " at " + where(p, y, x));
        }
      } else if (in_band && p == alpha && !same_bytes(src.row(p, y), dst.row(p, y), c.geometry.row_bytes[p])) {
        fail("C API: alpha differs from the source", describe(c) + " at " + where(p, y, 0));
      }
      if (same_bytes(before[p].data() + off, dst.row(p, y), full)) continue;
      for (int x = in_band ? c.geometry.row_bytes[p] : 0; x < full; ++x) {
        const std::uint8_t now = dst.row(p, y)[x];
        if (now == before[p][off + x]) continue;
        if (!in_band) fail("C API: a byte outside the band changed", describe(c) + " at " + where(p, y, x));
        if (x >= shorter || now != src.row(p, y)[x])
          fail("C API: a byte past the picture changed, not to the source's", describe(c) + " at " + where(p, y, x));
      }
    }
  }
}

// Negotiation and blocks under the same name, and a strength of any value.
void check_other_entry_points(const char* name, int format, int strength) {
  const int index = catalogue_index(name);
  const int answer = filter_check_format(name, format);
  if (index < 0 && answer != -1) fail("negotiation answered an unknown name", std::to_string(answer));
  if (index >= 0 && answer != kBGRA && answer != kYUV420P && answer != kRGB24)
    fail("negotiation answered a code outside 0, 2, 30", std::string(name) + " -> " + std::to_string(answer));

  constexpr int kUntouched = -12345;
  int size = kUntouched;
  void* block = GetParamBuffer(name, strength, &size);
  if (block == nullptr) {
    if (size != kUntouched && index < 0) fail("a size was stored for an unknown name", std::to_string(size));
  } else {
    if (index < 0) fail("a block was made for an unknown name", "");
    if (size <= 0 || size > 32) fail("implausible block size", std::to_string(size));
    // Every byte of the block is there to be read (the sanitizers watch the heap).
    volatile std::uint8_t sum = 0;
    for (int i = 0; i < size; ++i) sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t*>(block)[i]);
    (void)sum;
  }
  ReleaseParamBuffer(block);
  if (GetParamBuffer(name, strength, nullptr) != nullptr) fail("a block was made without a size to store", "");
  if (name != nullptr) {
    std::string copy = name;
    size = kUntouched;
    void* again = GetParamBuffer(copy.data(), strength, &size);
    if ((again == nullptr) != (block == nullptr)) fail("the two GetParamBuffer overloads disagree", copy);
    ReleaseParamBuffer(again);
  }
  ReleaseParamBuffer(nullptr);
}

}  // namespace
}  // namespace bandfx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace bandfx::fuzz;
  Input in(data, size);
  Name name;
  pick_name(in, name);
  Case c{};
  c.name = name.ptr;
  c.format = pick_format(in);
  pick_size(in, c.width, c.height);
  c.geometry = geometry_of(c.format, c.width, c.height);
  c.src_layout = pick_layout(in, c.geometry);
  c.dst_layout = pick_layout(in, c.geometry);
  pick_band(in, c.height, c.first_row, c.row_count);
  GuardedRegion block_storage;
  pick_block(in, c.name, block_storage, c.block);
  const std::int32_t strength = in.i32();
  const std::uint8_t extras = in.u8();
  // The destination's own size and format are outside what a call reads for
  // geometry: nonsense there must change nothing.
  c.garbage_dst_fields = extras == 0x5D;
  if (c.garbage_dst_fields) {
    c.dst_width = in.i32();
    c.dst_height = in.i32();
    c.dst_format = in.i32();
  }
  // Sketch's packed paths read tables that negotiation builds; sometimes the
  // frame call comes first, as with a host that never negotiates.
  if ((extras & 1) != 0) filter_check_format("Sketch", c.format);
  c.seed = in.u32();

  check_other_entry_points(c.name, c.format, strength);
  run_frame_call(c, Fence::kAfter);
  run_frame_call(c, Fence::kBefore);
  run_api_call(c, Fence::kAfter, (extras & 2) != 0);
  run_api_call(c, Fence::kBefore, (extras & 2) != 0);
  return 0;
}
