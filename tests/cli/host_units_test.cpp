// SPDX-License-Identifier: MIT
// The host's own pieces: the pixel-format table at the FFmpeg boundary, the
// cutting of frames into row bands, the thread pool, the strength ramp and
// the frame conversions, and the effect names as the command line takes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "frame/pixel_format.h"
#include "host/apply.h"
#include "host/av.h"
#include "host/error.h"
#include "hostkit/band_pool.h"
#include "hostkit/bands.h"
#include "hostkit/render_frame.h"
#include "host/format_map.h"
#include "host/plugin.h"
#include "hostkit/settings.h"
#include "interface/catalogue.h"
#include "host/paths.h"
#include "host/writer.h"

namespace bandfx::host {
namespace {

// Every layout of the library's description, looked up in FFmpeg by the
// layout's own name: that ties the table to the installed headers, whose
// numbers differ from the library's (RGBA is 26 there, 28 in the library).
TEST(FormatTable, TranslatesEveryLayoutBothWays) {
  // The layouts of words follow the byte ones; only the work layouts of
  // planar RGB (packed words of 10 and 12 bits) have no FFmpeg name.
  std::size_t listed = 0;
  for (int i = 0; i < kLayoutCount + kDeepLayoutCount; ++i) {
    const Layout& l = all_layouts()[i];
    const AVPixelFormat av = av_get_pix_fmt(l.name);
    if (av == AV_PIX_FMT_NONE) {
      EXPECT_TRUE(l.deep() && l.direct() && i >= kLayoutCount) << l.name;
      EXPECT_EQ(av_format(l.code), AV_PIX_FMT_NONE) << l.name;
      EXPECT_EQ(find_format(l.name), nullptr) << l.name;
      continue;
    }
    ASSERT_LT(listed, format_table().size());
    EXPECT_EQ(format_table()[listed++].code, l.code) << "in the description's order";
    EXPECT_EQ(av_format(l.code), av) << l.name;
    EXPECT_EQ(library_code(av), l.code) << l.name;
    EXPECT_EQ(find_format(l.name)->code, l.code);
    EXPECT_EQ(find_format(std::to_string(l.code))->code, l.code);
    EXPECT_STREQ(code_name(l.code), l.name);
  }
  EXPECT_EQ(listed, format_table().size());
  EXPECT_GT(listed, static_cast<std::size_t>(kLayoutCount));
}

// Words the library does not take go to its nearest word layout the effect
// takes, depth, chroma and alpha kept; without one, deep YUV falls back to the
// 8-bit layout of its chroma and alpha.
TEST(FormatTable, NearestLayoutOfDeepFormats) {
  const auto every = [](int) { return true; };
  const struct {
    const char *in, *out;
  } cases[] = {{"yuv420p10be", "yuv420p10le"}, {"yuv420p9le", "yuv420p10le"},   {"yuv422p14le", "yuv422p16le"},
               {"yuv444p12be", "yuv444p12le"}, {"yuv440p10le", "yuv444p10le"},  {"yuva444p9le", "yuva444p10le"},
               {"gray12le", "gray16le"},       {"gray16be", "gray16le"},        {"rgb48be", "rgb48le"},
               {"rgba64be", "rgba64le"},       {"bgra64be", "bgra64le"},        {"gbrap16le", "rgba64le"},
               {"p210le", "yuv422p10le"},      {"yuvj444p", "yuv444p"}};
  for (const auto& c : cases)
    EXPECT_STREQ(av_get_pix_fmt_name(nearest_layout(av_get_pix_fmt(c.in), every)), c.out) << c.in;
  // Layouts of the library's own are worked on as they are.
  EXPECT_EQ(nearest_layout(AV_PIX_FMT_YUV422P10LE, every), AV_PIX_FMT_NONE);
  // Only the layouts the effect takes.
  const auto no_words = [](int code) { return !layout_of(code).deep(); };
  EXPECT_EQ(nearest_layout(AV_PIX_FMT_YUV422P10BE, no_words), AV_PIX_FMT_YUV422P);
  EXPECT_EQ(nearest_layout(AV_PIX_FMT_RGB48BE, no_words), AV_PIX_FMT_NONE);
  const auto no_rgb48 = [](int code) { return code != kRGB48; };
  EXPECT_EQ(nearest_layout(AV_PIX_FMT_RGB48BE, no_rgb48), AV_PIX_FMT_BGR48LE);
}

TEST(FormatTable, NeverPassesFFmpegNumbersThrough) {
  // In the installed FFmpeg, 28 is BGRA and 26 is RGBA; a host that handed
  // those numbers over unchanged would swap red and blue or name a format the
  // library does not know.
  EXPECT_EQ(library_code(AV_PIX_FMT_BGRA), kBGRA);
  EXPECT_EQ(library_code(AV_PIX_FMT_RGBA), kRGBA);
  EXPECT_EQ(av_format(28), AV_PIX_FMT_RGBA);
  EXPECT_EQ(library_code(AV_PIX_FMT_NV12), kNV12);
  EXPECT_EQ(library_code(AV_PIX_FMT_GRAY8), kGRAY8);
  // Formats without a library code are -1, whatever their number.
  for (AVPixelFormat f : {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV422P10BE, AV_PIX_FMT_NV16, AV_PIX_FMT_PAL8})
    EXPECT_EQ(library_code(f), -1) << av_get_pix_fmt_name(f);
  EXPECT_EQ(av_format(1), AV_PIX_FMT_NONE);
  EXPECT_EQ(av_format(-1), AV_PIX_FMT_NONE);
  EXPECT_EQ(find_format("nv16"), nullptr);
  EXPECT_EQ(find_format("26"), nullptr);
  EXPECT_EQ(find_format(""), nullptr);
  EXPECT_EQ(find_format("BGRA")->code, kBGRA);
  EXPECT_EQ(find_format("YUYV422")->code, kYUYV422);
}

// The entry points are offered one of their eight: a layout of the library's
// own, or one it lacks, as the nearest of them.
TEST(FormatTable, OffersTheEntryPointsOneOfTheirEight) {
  const struct {
    AVPixelFormat in, offered;
  } cases[] = {{AV_PIX_FMT_BGRA, AV_PIX_FMT_BGRA},         {AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV420P},
               {AV_PIX_FMT_YUVA444P, AV_PIX_FMT_YUVA420P}, {AV_PIX_FMT_GRAY8, AV_PIX_FMT_YUV420P},
               {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P},      {AV_PIX_FMT_ARGB, AV_PIX_FMT_RGBA},
               {AV_PIX_FMT_0BGR, AV_PIX_FMT_RGB24},        {AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV420P},
               {AV_PIX_FMT_PAL8, AV_PIX_FMT_RGBA}};
  for (const auto& c : cases) {
    EXPECT_EQ(offer_format(c.in), c.offered) << av_get_pix_fmt_name(c.in);
    EXPECT_TRUE(is_interface_code(library_code(offer_format(c.in)))) << av_get_pix_fmt_name(c.in);
  }
}

// Every row covered once, in order; planar bands start on even rows; with
// `equal`, the bands as equal as they can be.
void expect_cover(const std::vector<RowBand>& bands, int height, int count, bool planar, bool equal = true) {
  ASSERT_EQ(static_cast<int>(bands.size()), count);
  int next = 0, smallest = height, largest = 0;
  for (const auto& b : bands) {
    EXPECT_EQ(b.first_row, next);
    EXPECT_GT(b.row_count, 0);
    if (planar) {
      EXPECT_EQ(b.first_row % 2, 0) << "band at " << b.first_row;
    }
    next = b.first_row + b.row_count;
    smallest = std::min(smallest, b.row_count);
    largest = std::max(largest, b.row_count);
  }
  EXPECT_EQ(next, height);
  if (equal) {
    EXPECT_LE(largest - smallest, planar ? 2 : 1) << "bands as equal as they can be";
  }
}

TEST(Bands, CoverTheFrameInOrder) {
  for (bool planar : {false, true})
    for (int height : {1, 2, 3, 5, 9, 61, 240, 1080, 1081})
      for (int count = 1; count <= std::min(max_bands(height, planar), 17); ++count) {
        SCOPED_TRACE(std::to_string(height) + " rows, " + std::to_string(count) + " bands, planar " +
                     std::to_string(planar));
        expect_cover(split_rows(height, count, planar), height, count, planar);
      }
}

// The hosts' split: default_band_count bands covering the frame, none taller
// than the one before it by more than the rounding's one unit (and the odd
// last row of a planar frame), the first of a large frame three to four times
// the last.
TEST(Bands, HostSplitTapersOverTheFrame) {
  struct Case {
    int width, height;
    bool planar;
  };
  for (const Case& c : {Case{1920, 1080, false}, Case{1920, 1080, true}, Case{3840, 2160, false},
                        Case{1920, 1081, true}, Case{100000, 40, false}, Case{100000, 41, true}, Case{1, 1, false},
                        Case{7, 3, true}, Case{640, 480, false}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " planar " + std::to_string(c.planar));
    const auto bands = hostkit::host_split(c.width, c.height, c.planar);
    const int count = hostkit::default_band_count(c.width, c.height, c.planar);
    expect_cover(bands, c.height, count, c.planar, /*equal=*/false);
    for (std::size_t i = 1; i < bands.size(); ++i) {
      const int unit = c.planar ? 2 : 1;
      const int odd_row = c.planar && i + 1 == bands.size() && c.height % 2 != 0 ? 1 : 0;
      EXPECT_LE(bands[i].row_count, bands[i - 1].row_count + unit + odd_row) << "band " << i;
    }
    if (c.height >= 1080) {
      EXPECT_GE(bands.front().row_count, 3 * bands.back().row_count);
      EXPECT_LE(bands.front().row_count, 4 * bands.back().row_count);
    }
  }
  EXPECT_TRUE(hostkit::host_split(1920, 0, false).empty());
}

TEST(Bands, LimitsAndExamples) {
  EXPECT_EQ(max_bands(9, true), 5);
  EXPECT_EQ(max_bands(9, false), 9);
  EXPECT_EQ(max_bands(0, false), 0);
  EXPECT_TRUE(split_rows(9, 6, true).empty());
  EXPECT_TRUE(split_rows(9, 0, false).empty());
  EXPECT_EQ(split_rows(1080, 4, true),
            (std::vector<RowBand>{{0, 270}, {270, 270}, {540, 270}, {810, 270}}));
  // 9 planar rows in two bands: 0-3 and 4-8, so every chroma row is written once.
  EXPECT_EQ(split_rows(9, 2, true), (std::vector<RowBand>{{0, 4}, {4, 5}}));
  EXPECT_EQ(split_rows(5, 5, false), (std::vector<RowBand>{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}));
  // render_frame's bands: a request held to what the frame takes, none asked for the hosts' split.
  EXPECT_EQ(hostkit::frame_bands(8, 9, true, 6), split_rows(9, 5, true));
  EXPECT_EQ(hostkit::frame_bands(8, 9, false, 6), split_rows(9, 6, false));
  EXPECT_EQ(hostkit::frame_bands(1920, 1080, true), hostkit::host_split(1920, 1080, true));
  EXPECT_TRUE(hostkit::frame_bands(1920, 0, false, 4).empty());
}

TEST(BandPool, RunsEveryTaskOnceAndWaitsForAll) {
  for (int threads : {1, 2, 8}) {
    BandPool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    for (std::size_t tasks : {1u, 3u, 8u, 50u}) {
      for (int round = 0; round < 20; ++round) {
        std::vector<std::atomic<int>> hits(tasks);
        pool.run(tasks, [&](std::size_t i) { hits[i].fetch_add(1); });
        for (std::size_t i = 0; i < tasks; ++i) ASSERT_EQ(hits[i].load(), 1) << threads << " threads, task " << i;
      }
    }
    pool.run(0, [](std::size_t) { FAIL() << "no task to run"; });
  }
}

TEST(BandPool, UsesSeveralThreads) {
  BandPool pool(4);
  std::mutex m;
  std::set<std::thread::id> seen;
  std::atomic<int> waiting{0};
  // Four tasks that each wait until all four are running can only finish on
  // four threads at once.
  pool.run(4, [&](std::size_t) {
    {
      std::lock_guard lock(m);
      seen.insert(std::this_thread::get_id());
    }
    waiting.fetch_add(1);
    while (waiting.load() < 4) std::this_thread::yield();
  });
  EXPECT_EQ(seen.size(), 4u);
}

// Callers on several threads share one pool: each run is whole (every task
// once, done when run returns) and no two runs mix, under ThreadSanitizer too.
TEST(BandPool, CallersOnSeveralThreadsTakeTurns) {
  BandPool pool(4);
  constexpr int kCallers = 6, kRuns = 40;
  std::atomic<int> inside{0}, overlapped{0};
  std::vector<std::thread> callers;
  std::vector<int> wrong(kCallers, 0);
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int r = 0; r < kRuns; ++r) {
        const std::size_t tasks = 1 + static_cast<std::size_t>((c + r) % 9);
        std::vector<std::atomic<int>> hits(tasks);
        pool.run(tasks, [&](std::size_t i) {
          if (inside.fetch_add(1) != 0 && tasks == 1) overlapped.fetch_add(1);
          hits[i].fetch_add(1);
          inside.fetch_sub(1);
        });
        for (std::size_t i = 0; i < tasks; ++i) wrong[c] += hits[i].load() != 1;
      }
    });
  }
  for (auto& t : callers) t.join();
  for (int c = 0; c < kCallers; ++c) EXPECT_EQ(wrong[c], 0) << "caller " << c;
  EXPECT_EQ(overlapped.load(), 0) << "a one-task run ran beside another run's task";
}

// The shared pool is one while anyone holds it, made with the first caller's
// threads, and a new one once every holder has let go.
TEST(BandPool, SharedPoolLivesWhileHeld) {
  std::shared_ptr<BandPool> first = hostkit::shared_band_pool(3);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->threads(), 3);
  std::shared_ptr<BandPool> second = hostkit::shared_band_pool(5);
  EXPECT_EQ(second, first);
  EXPECT_EQ(second->threads(), 3);
  std::weak_ptr<BandPool> old = first;
  first.reset();
  second.reset();
  EXPECT_TRUE(old.expired()) << "the pool outlives its holders";
  const std::shared_ptr<BandPool> fresh = hostkit::shared_band_pool(5);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->threads(), 5);
}

TEST(Ramp, LinearFromFirstToLastFrame) {
  struct Case {
    int first, last;
    long long index, total;
    int expected;
  } cases[] = {
      {0, 10000, 0, 5, 0},      {0, 10000, 1, 5, 2500},  {0, 10000, 4, 5, 10000}, {0, 10000, 7, 5, 10000},
      {0, 100, 1, 3, 50},       {0, 1, 1, 3, 1},          // 0.5 rounds away from zero
      {5000, 5000, 3, 9, 5000}, {0, 10000, 0, 1, 0},     {10000, 0, 1, 5, 7500},
      {-2147483647 - 1, 2147483647, 1, 3, -1},  // -0.5, away from zero  {-2147483647 - 1, 2147483647, 2, 3, 2147483647},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ramp_strength(c.first, c.last, c.index, c.total), c.expected)
        << c.first << ".." << c.last << " frame " << c.index << " of " << c.total;
}

// The names a sequence pattern expands to, as FFmpeg prints its numbers.
TEST(NumberPattern, MatchesTheNamesItExpandsTo) {
  struct Case {
    const char* pattern;
    const char* name;
    bool expected;
  } cases[] = {
      {"img%03d.png", "img001.png", true},   {"img%03d.png", "img1000.png", true}, {"img%03d.png", "img01.png", false},
      {"img%03d.png", "img0001.png", false}, {"img%03d.png", "img001.jpg", false}, {"img%03d.png", "imgabc.png", false},
      {"img%d.png", "img0.png", true},       {"img%d.png", "img12.png", true},     {"img%d.png", "img012.png", false},
      {"img%3d.png", "img007.png", true},    {"%%d-%02d.png", "%d-05.png", true},  {"%%d-%02d.png", "5-05.png", false},
      {"a%d%d.png", "a12.png", true},        {"img%03d.png", "img.png", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matches_number_pattern(c.pattern, c.name), c.expected) << c.pattern << " " << c.name;
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A move that fails part way puts every name back as it was: the replaced
// file, the name that was free, and the new files in the temporary folder.
TEST(MoveAllIntoPlace, FailingPartWayPutsBackWhatWasThere) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "bandfx-moves-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern, temp = root / "temp", out = root / "out", aside = temp / "aside";
  fs::create_directories(aside);
  fs::create_directories(out / "c.png");  // the third move cannot replace a folder
  for (const char* name : {"a.png", "b.png", "c.png"}) std::ofstream(temp / name) << "new " << name;
  std::ofstream(out / "a.png") << "old a.png";
  std::vector<Move> moves;
  for (const char* name : {"a.png", "b.png", "c.png"}) moves.push_back({(temp / name).string(), (out / name).string()});
  EXPECT_THROW(move_all_into_place(moves, aside.string()), Error);
  EXPECT_EQ(contents(out / "a.png"), "old a.png");
  EXPECT_FALSE(fs::exists(out / "b.png"));
  EXPECT_TRUE(fs::is_directory(out / "c.png"));
  for (const char* name : {"a.png", "b.png", "c.png"}) EXPECT_EQ(contents(temp / name), std::string("new ") + name);
  // With nothing in the way, every file lands.
  fs::remove(out / "c.png");
  move_all_into_place(moves, aside.string());
  for (const char* name : {"a.png", "b.png", "c.png"}) EXPECT_EQ(contents(out / name), std::string("new ") + name);
  fs::remove_all(root);
}

}  // namespace
}  // namespace bandfx::host

namespace bandfx::host {
namespace {

FramePtr patterned_frame(int width, int height, AVPixelFormat format) {
  FramePtr f = make_frame(width, height, format);
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  for (int p = 0; p < 3; ++p) {
    const int shift_w = p == 0 ? 0 : d->log2_chroma_w, shift_h = p == 0 ? 0 : d->log2_chroma_h;
    for (int y = 0; y < AV_CEIL_RSHIFT(height, shift_h); ++y)
      for (int x = 0; x < AV_CEIL_RSHIFT(width, shift_w); ++x)
        f->data[p][y * f->linesize[p] + x] = static_cast<std::uint8_t>(16 + (x * 7 + y * 13 + p * 50 + (x * y) % 23) % 224);
  }
  return f;
}

// libswscale's whole-frame conversion, as the converter did it for every pair.
FramePtr whole_frame_conversion(const AVFrame& in, AVPixelFormat to) {
  SwsContext* sws = sws_getContext(in.width, in.height, static_cast<AVPixelFormat>(in.format), in.width, in.height,
                                   to, SWS_BICUBIC, nullptr, nullptr, nullptr);
  EXPECT_NE(sws, nullptr);
  FramePtr out = make_frame(in.width, in.height, to);
  EXPECT_GE(sws_scale_frame(sws, out.get(), &in), 0);
  sws_freeContext(sws);
  return out;
}

TEST(FrameConverter, ChromaOnlyConversionsShareTheLumaAndMatchTheWholeFrame) {
  struct Case {
    const char* from;
    const char* to;
    int width, height;
  };
  const Case cases[] = {{"yuv422p", "yuv420p", 320, 240}, {"yuv420p", "yuv422p", 320, 240},
                        {"yuv444p", "yuv420p", 322, 180}, {"yuv420p", "yuv444p", 322, 180},
                        {"yuv422p", "yuv420p", 321, 241}, {"yuv420p", "yuv422p", 321, 241}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to + " at " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    const AVPixelFormat from = av_get_pix_fmt(c.from), to = av_get_pix_fmt(c.to);
    FramePtr in = patterned_frame(c.width, c.height, from);
    FrameConverter converter;
    FramePtr ours = converter.convert(*in, to);
    ASSERT_EQ(ours->format, to);
    EXPECT_EQ(ours->data[0], in->data[0]) << "the luma is shared, not copied";
    FramePtr whole = whole_frame_conversion(*in, to);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(to);
    for (int p = 0; p < 3; ++p) {
      const int w = AV_CEIL_RSHIFT(c.width, p ? d->log2_chroma_w : 0);
      const int h = AV_CEIL_RSHIFT(c.height, p ? d->log2_chroma_h : 0);
      int unequal_rows = 0, worst = 0;
      for (int y = 0; y < h; ++y) {
        bool unequal = false;
        for (int x = 0; x < w; ++x) {
          const int a = ours->data[p][y * ours->linesize[p] + x], b = whole->data[p][y * whole->linesize[p] + x];
          worst = std::max(worst, std::abs(a - b));
          unequal |= a != b;
        }
        unequal_rows += unequal;
      }
      // libswscale rounds the last few rows of a plane by its plain code,
      // the rest by its vector code: a level apart at most, there only.
      EXPECT_LE(worst, 1) << "plane " << p;
      EXPECT_LE(unequal_rows, 8) << "plane " << p;
    }
    // The pool gives the next frame its own chroma, not the first one's.
    FramePtr again = converter.convert(*patterned_frame(c.width, c.height, from), to);
    EXPECT_NE(again->data[1], ours->data[1]);
  }
}

TEST(FrameConverter, FullRangeAndDeeperFormatsAreConvertedWhole) {
  // yuvj is full range: its luma changes on the way to limited-range yuv.
  av_log_set_level(AV_LOG_ERROR);  // libswscale's warning about the yuvj names
  const std::pair<const char*, const char*> pairs[] = {{"yuvj422p", "yuv420p"}, {"yuv420p10le", "yuv420p"},
                                                       {"yuv422p", "yuvj420p"}};
  for (const auto& [from_name, to_name] : pairs) {
    SCOPED_TRACE(std::string(from_name) + " -> " + to_name);
    FramePtr in = patterned_frame(64, 48, av_get_pix_fmt(from_name));
    FrameConverter converter;
    FramePtr ours = converter.convert(*in, av_get_pix_fmt(to_name));
    EXPECT_NE(ours->data[0], in->data[0]);
  }
}

// The command line resolves names as every host does, and refuses an unknown
// one with the hosts' text, as a usage error.
// --even: an odd frame padded repeats its last row and column (the last
// pixel's bytes, a pair's in packed 4:2:2) in every plane; cropped, it keeps
// its planes; a frame even already is left as it is.
TEST(EvenFrame, PadRepeatsTheLastRowAndColumnCropLeavesThemOut) {
  for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUYV422, AV_PIX_FMT_RGB24, AV_PIX_FMT_NV12}) {
    const char* name = av_get_pix_fmt_name(format);
    FramePtr in = make_frame(5, 3, format);
    int bytes[4] = {};
    ASSERT_GE(av_image_fill_linesizes(bytes, format, 5), 0);
    for (int p = 0; p < 4 && in->data[p] != nullptr; ++p)
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < in->linesize[p]; ++x) in->data[p][y * in->linesize[p] + x] = static_cast<std::uint8_t>(1 + 40 * p + 7 * y + x);
    const FramePtr padded = even_frame(*in, true);
    ASSERT_EQ(padded->width, 6) << name;
    ASSERT_EQ(padded->height, 4) << name;
    int wide[4] = {};
    ASSERT_GE(av_image_fill_linesizes(wide, format, 6), 0);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    for (int p = 0; p < 4 && in->data[p] != nullptr; ++p) {
      const int rows = p == 1 || p == 2 ? (3 + (1 << d->log2_chroma_h) - 1) >> d->log2_chroma_h : 3;
      const int out_rows = p == 1 || p == 2 ? 4 >> d->log2_chroma_h : 4;
      for (int y = 0; y < out_rows; ++y) {
        const std::uint8_t* from = in->data[p] + std::min(y, rows - 1) * in->linesize[p];
        const std::uint8_t* to = padded->data[p] + y * padded->linesize[p];
        EXPECT_EQ(std::memcmp(to, from, bytes[p]), 0) << name << " plane " << p << " row " << y;
        for (int x = bytes[p]; x < wide[p]; ++x) EXPECT_NE(to[x], 0) << name << " plane " << p << " byte " << x;
      }
    }
    const FramePtr cropped = even_frame(*in, false);
    EXPECT_EQ(cropped->width, 4);
    EXPECT_EQ(cropped->height, 2);
    EXPECT_EQ(cropped->data[0], in->data[0]) << "cropped in place";
  }
}

TEST(EffectNames, TheCommandLineTakesWhatEveryHostTakes) {
  const Plugin plugin;
  for (const EffectDescriptor* e : catalogue()) {
    std::string dashed = e->name;
    for (char& c : dashed) c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(resolve_effect(plugin, dashed), e->name);
    EXPECT_EQ(&hostkit::effect_named(dashed), e);
  }
  for (const std::string wanted : {"Sepia", "zoom", ""}) {
    std::string hosts_text;
    try {
      hostkit::effect_named(wanted);
    } catch (const hostkit::SettingsError& e) {
      hosts_text = e.what();
    }
    try {
      resolve_effect(plugin, wanted);
      ADD_FAILURE() << wanted << " resolved";
    } catch (const Error& e) {
      EXPECT_FALSE(hosts_text.empty());
      EXPECT_EQ(e.what(), hosts_text);
      EXPECT_EQ(e.exit_code(), kExitUsage);
    }
  }
}

}  // namespace
}  // namespace bandfx::host
