// SPDX-License-Identifier: MIT
// End-to-end tests of the bandfx command on media made at test time: videos
// keep their frames, timing, metadata and untouched audio; lossless outputs
// equal one call of the library over the whole frame, whatever the threads and
// bands (and, with --library, direct calls band for band); every kind of
// output keeps what the input says or says what it changes; bad input fails
// with a message, an exit status and no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

extern "C" {
#include <libavutil/frame.h>
}

#include "frame/pixel_format.h"
#include "host/apply.h"
#include "hostkit/band_pool.h"
#include "hostkit/bands.h"
#include "hostkit/render_frame.h"
#include "host/format_map.h"
#include "interface/catalogue.h"
#include "interface/entry_points.h"
#include "tests/cli/cli_support.h"
#include "tests/support/light_run.h"

namespace bandfx::cli_test {
namespace {
namespace fs = std::filesystem;

const std::vector<std::string> kEffects = [] {
  std::vector<std::string> names;
  for (const EffectDescriptor* e : catalogue()) names.emplace_back(e->name);
  return names;
}();

// Every effect but "Ground Glass", whose displacements are random.
std::vector<std::string> deterministic_effects() {
  std::vector<std::string> e;
  for (const std::string& name : kEffects)
    if (name != "Ground Glass") e.push_back(name);
  return e;
}

std::string test_name(std::string s) {
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

// --- Videos keep what they had ----------------------------------------------

class EveryEffect : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryEffect, VideoWithAudioKeepsFramesTimingMetadataAndAudio) {
  // The host's path is the same for every effect: instrumented runs take a third.
  const auto index = std::find(kEffects.begin(), kEffects.end(), GetParam()) - kEffects.begin();
  if (!test::runs_in_share(static_cast<int>(index), 3)) GTEST_SKIP() << "in another share of instrumented runs";
  const std::string& in = media("clip.mp4");
  const std::string out = fresh_dir("video") + "/out.mp4";
  const Result r = bandfx({"apply", GetParam(), in, out, "--strength", "6000"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "no progress line when stderr is not a terminal";

  EXPECT_EQ(probe(out, "v:0", "nb_frames"), "50");
  EXPECT_EQ(probe(out, "v:0", "codec_name"), "h264");
  // Upright, as a player shows the quarter-turned input (its 4:3 pixels too).
  EXPECT_EQ(probe(out, "v:0", "width") + "x" + probe(out, "v:0", "height"), "240x320");
  EXPECT_EQ(probe(out, "v:0", "r_frame_rate"), "25/1");
  EXPECT_EQ(probe(out, "v:0", "sample_aspect_ratio"), "3:4");
  EXPECT_NEAR(std::stod(probe(out, "", "duration")), std::stod(probe(in, "", "duration")), 0.04);
  EXPECT_NEAR(std::stod(probe(out, "v:0", "duration")), 2.0, 0.04);
  // The rotation is in the pixels, so no display matrix turns them again.
  const auto rotation = [](const std::string& file) {
    return run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream_side_data=rotation", "-of",
                "default=noprint_wrappers=1:nokey=1", file})
        .out;
  };
  EXPECT_EQ(rotation(in), "-90\n");
  EXPECT_EQ(rotation(out), "");

  const auto audio_in = packet_checksums(in, "a");
  ASSERT_GT(audio_in.size(), 50u);
  EXPECT_EQ(packet_checksums(out, "a"), audio_in);
  EXPECT_EQ(probe(out, "a:0", "start_time"), probe(in, "a:0", "start_time"));
  EXPECT_EQ(probe(out, "a:0", "duration"), probe(in, "a:0", "duration"));
}

INSTANTIATE_TEST_SUITE_P(Cli, EveryEffect, ::testing::ValuesIn(kEffects),
                         [](const auto& info) { return test_name(info.param); });

// --- Lossless outputs equal direct calls of the library ---------------------

// One run of the command against the same frames filtered by the library
// itself, in the same bands and with the same strengths.
struct LosslessCase {
  std::string effect;
  std::string input;     // a test medium
  std::string work;      // the FFmpeg name of the format the effect works in
  int code;              // the library's code for it
  int bands;             // bands the command cuts each frame into
  std::vector<std::string> args;  // besides the effect, files and strengths
  int strength = 5000;
  std::optional<int> strength_end;
  std::string label;
  bool loaded = false;  // through --library: the exported per-band rules
};

std::string output_name(const LosslessCase& c) {
  return fs::path(c.input).extension() == ".png" ? "out.png" : "out.mkv";
}

// The frames of `raw` (tightly packed, as the ffmpeg command writes raw video)
// filtered by direct calls of the statically linked library.
std::vector<std::uint8_t> direct_calls(const LosslessCase& c, const std::vector<std::uint8_t>& raw, int w, int h) {
  const Family family = family_of(c.code);
  const bool planar = is_planar(family);
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  const std::size_t frame_bytes = planar ? std::size_t(w) * h + 2 * std::size_t(cw) * ch
                                         : std::size_t(w) * h * packed_bytes(c.code);
  const std::size_t frames = raw.size() / frame_bytes;
  std::vector<std::uint8_t> out(raw.size(), 0);
  EXPECT_GE(filter_check_format(c.effect.c_str(), c.code), 0);  // prepares "Sketch" as the host must
  const auto bands = hostkit::split_rows(h, c.bands, planar);
  EXPECT_EQ(static_cast<int>(bands.size()), c.bands);
  for (std::size_t f = 0; f < frames; ++f) {
    AVFrame src{}, dst{};
    for (AVFrame* fr : {&src, &dst}) {
      std::uint8_t* base = (fr == &src ? const_cast<std::uint8_t*>(raw.data()) : out.data()) + f * frame_bytes;
      fr->width = w;
      fr->height = h;
      fr->format = c.code;
      if (planar) {
        fr->data[0] = base;
        fr->data[1] = base + std::size_t(w) * h;
        fr->data[2] = fr->data[1] + std::size_t(cw) * ch;
        fr->linesize[0] = w;
        fr->linesize[1] = fr->linesize[2] = cw;
      } else {
        fr->data[0] = base;
        fr->linesize[0] = w * packed_bytes(c.code);
      }
    }
    const int strength =
        c.strength_end ? host::ramp_strength(c.strength, *c.strength_end, static_cast<long long>(f),
                                             static_cast<long long>(frames))
                       : c.strength;
    int size = 0;
    void* block = GetParamBuffer(c.effect.c_str(), strength, &size);
    for (const auto& b : bands)
      EXPECT_EQ(filter_video_frame(&dst, &src, c.effect.c_str(), block, nullptr, b.first_row, b.row_count), 0);
    ReleaseParamBuffer(block);
  }
  return out;
}

void PrintTo(const LosslessCase& c, std::ostream* os) { *os << c.effect << " on " << c.input << " in " << c.work; }

class Lossless : public ::testing::TestWithParam<LosslessCase> {};

// The built-in library gives one whole-frame call's bytes (c.bands is 1 there);
// a loaded one its exported rules, band for band.
TEST_P(Lossless, EqualsDirectCallsOfTheLibrary) {
  const LosslessCase& c = GetParam();
  const std::string& in = media(c.input);
  const std::string out = fresh_dir("lossless") + "/" + output_name(c);
  std::vector<std::string> args = {"apply", c.effect, in, out, "--lossless", "--quiet", "--strength",
                                   std::to_string(c.strength)};
  if (c.strength_end) args.insert(args.end(), {"--strength-end", std::to_string(*c.strength_end)});
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Result r = c.loaded ? bandfx_loaded(args) : bandfx(args);
  ASSERT_EQ(r.status, 0) << r.err;

  const int w = std::stoi(probe(in, "v:0", "width")), h = std::stoi(probe(in, "v:0", "height"));
  const auto input = decode_raw(in, c.work);
  const auto expected = direct_calls(c, input, w, h);
  const auto actual = decode_raw(out, c.work);
  ASSERT_EQ(actual.size(), expected.size()) << "frame count or size changed";
  const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin());
  EXPECT_TRUE(diff.first == actual.end()) << "first difference at byte " << (diff.first - actual.begin()) << " of "
                                          << actual.size();
  // A host that encoded its source frames instead of the filtered ones would
  // pass the comparison for effects that change nothing.
  if (!find_effect(c.effect.c_str())->passes_through()) {
    EXPECT_FALSE(actual == input) << "the output equals the input";
  }
}

std::vector<LosslessCase> lossless_cases() {
  std::vector<LosslessCase> cases;
  // --format forces a format; for "Sketch" negotiation still comes first.
  cases.push_back({"Sketch", "clip-bgra.mkv", "bgra", kBGRA, 1, {"--format", "bgra", "--bands", "3"}, 5000, {}, "forced_bgra"});
  cases.push_back({"Swirl", "clip-bgra.mkv", "rgb24", kRGB24, 1, {"--format", "rgb24", "--bands", "2"}, 5000, {}, "forced_rgb24"});
  cases.push_back({"Motion Blur", "clip-bgra.mkv", "rgb24", kRGB24, 1, {"--format", "2", "--bands", "6"}, 9000, {}, "forced_code_2"});
  // A strength ramp releases and re-requests the block frame by frame.
  cases.push_back({"Vignette", "clip.mkv", "yuv420p", kYUV420P, 1, {"--bands", "2"}, 0, 10000, "ramp_up"});
  cases.push_back({"Zoom Blur", "clip-bgra.mkv", "bgra", kBGRA, 1, {"--bands", "3"}, 10000, 2000, "ramp_down"});
  // Pictures: RGB24 taken as offered; RGBA delivered as BGRA and back.
  cases.push_back({"Swirl", "picture.png", "rgb24", kRGB24, 1, {"--bands", "3"}, 5000, {}, "png_rgb24"});
  cases.push_back({"Pinch", "picture-rgba.png", "bgra", kBGRA, 1, {"--bands", "5"}, 8000, {}, "png_rgba"});
  // A loaded library: its bands as the exported entry points compute them.
  for (const auto& e : deterministic_effects()) {
    cases.push_back({e, "clip.mkv", "yuv420p", kYUV420P, 5, {"--bands", "5", "--threads", "3"}, 5000, {}, "loaded_yuv420p", true});
    if (filter_check_format(e.c_str(), kBGRA) == kBGRA)
      cases.push_back({e, "clip-bgra.mkv", "bgra", kBGRA, 4, {"--bands", "4", "--threads", "4"}, 7000, {}, "loaded_bgra", true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cli, Lossless, ::testing::ValuesIn(lossless_cases()),
                         [](const auto& info) { return test_name(info.param.effect + "_" + info.param.label); });

// --- Threads and bands ------------------------------------------------------

struct Runs {
  std::string effect, input;
  int turn = 0;  // which share of the splits an instrumented run tries
};

std::vector<std::uint8_t> run_raw(const std::string& effect, const std::string& input, std::vector<std::string> extra) {
  const std::string out = fresh_dir("bands") + "/out.mkv";
  std::vector<std::string> args = {"apply", effect, media(input), out, "--lossless", "--quiet"};
  args.insert(args.end(), extra.begin(), extra.end());
  const Result r = bandfx(args);
  EXPECT_EQ(r.status, 0) << r.err;
  return decode_raw(out, input == "clip.mkv" ? "yuv420p" : "bgra");
}

void PrintTo(const Runs& r, std::ostream* os) { *os << r.effect << " on " << r.input; }

class WholeFrame : public ::testing::TestWithParam<Runs> {};

// The same bytes on every machine: any thread count and any band split give
// one call of the library over the whole frame.
TEST_P(WholeFrame, AnyThreadsAndBandsGiveTheWholeFramePicture) {
  const Runs& p = GetParam();
  const bool planar = p.input == "clip.mkv";
  const LosslessCase whole{p.effect, p.input, planar ? "yuv420p" : "bgra", planar ? kYUV420P : kBGRA, 1, {}, 5000, {}, "whole"};
  const std::string& in = media(p.input);
  const int w = std::stoi(probe(in, "v:0", "width")), h = std::stoi(probe(in, "v:0", "height"));
  const auto input = decode_raw(in, whole.work);
  const auto expected = direct_calls(whole, input, w, h);
  const std::vector<std::vector<std::string>> layouts = {
      {"--threads", "1"}, {"--threads", "3"}, {"--threads", "8"},
      {"--bands", "2", "--threads", "3"}, {"--bands", "7", "--threads", "8"}, {"--bands", "60", "--threads", "8"}};
  for (std::size_t k = 0; k < layouts.size(); ++k) {
    // Instrumented runs try a rotating third of the splits for each case.
    if (!test::runs_in_share(static_cast<int>(k), 3, p.turn)) continue;
    const auto& layout = layouts[k];
    const auto actual = run_raw(p.effect, p.input, layout);
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected) << layout[0] << " " << layout[1] << (layout.size() > 2 ? " " + layout[3] : "");
  }
  if (!find_effect(p.effect.c_str())->passes_through()) {
    EXPECT_FALSE(expected == input) << "the effect changes nothing here";
  }
}

std::vector<Runs> whole_frame_runs() {
  std::vector<Runs> runs;
  for (const auto& e : deterministic_effects())
    for (const char* input : {"clip.mkv", "clip-bgra.mkv"})
      if (std::string(input) == "clip.mkv" || filter_check_format(e.c_str(), kBGRA) == kBGRA)
        runs.push_back({e, input, static_cast<int>(runs.size())});
  return runs;
}

INSTANTIATE_TEST_SUITE_P(Cli, WholeFrame, ::testing::ValuesIn(whole_frame_runs()), [](const auto& info) {
  return test_name(info.param.effect + "_" + info.param.input);
});

// --- The library's own layouts, as they come ------------------------------

// An input in one of the layouts past the entry points' eight, and an effect.
struct OwnLayout {
  std::string pix_fmt;  // FFmpeg's name, the layout's own
  std::string effect;
};

void PrintTo(const OwnLayout& c, std::ostream* os) { *os << c.effect << " on " << c.pix_fmt; }

// Frames of `raw` (tightly packed, as the ffmpeg command writes raw video) in
// library layout `code`, through hostkit::render_frame as the built-in library
// renders them.
std::vector<std::uint8_t> rendered(const std::string& effect, int code, int strength,
                                   const std::vector<std::uint8_t>& raw, int w, int h) {
  std::size_t offsets[4] = {}, frame_bytes = 0;
  for (int p = 0; p < plane_count(code); ++p) {
    offsets[p] = frame_bytes;
    const PlaneExtent e = plane_extent(code, p, w, h);
    frame_bytes += static_cast<std::size_t>(e.row_bytes()) * e.rows;
  }
  std::vector<std::uint8_t> out(raw.size(), 0);
  const EffectDescriptor* descriptor = find_effect(effect.c_str());
  EXPECT_GE(filter_check_format(effect.c_str(), kYUV420P), 0);  // prepares "Sketch" as the host does
  int size = 0;
  void* block = GetParamBuffer(effect.c_str(), strength, &size);
  hostkit::BandPool pool(4);
  for (std::size_t f = 0; f + frame_bytes <= raw.size() && frame_bytes > 0; f += frame_bytes) {
    AVFrame src{}, dst{};
    for (AVFrame* fr : {&src, &dst}) {
      std::uint8_t* base = (fr == &src ? const_cast<std::uint8_t*>(raw.data()) : out.data()) + f;
      fr->width = w;
      fr->height = h;
      fr->format = code;
      for (int p = 0; p < plane_count(code); ++p) {
        fr->data[p] = base + offsets[p];
        fr->linesize[p] = static_cast<int>(plane_extent(code, p, w, h).row_bytes());
      }
    }
    hostkit::render_frame(pool, *descriptor, &dst, &src, block);
  }
  ReleaseParamBuffer(block);
  return out;
}

class OwnLayouts : public ::testing::TestWithParam<OwnLayout> {};

// A frame in a layout of the library's own is rendered in it and encoded in
// it: the output's layout is the input's, no libswscale context is made (the
// verbose log names every one), and the bytes are render_frame's on the
// decoded input.
TEST_P(OwnLayouts, RenderedAndEncodedInTheirOwnLayout) {
  const OwnLayout& c = GetParam();
  const host::FormatEntry* entry = host::find_format(c.pix_fmt);
  ASSERT_NE(entry, nullptr) << c.pix_fmt;
  const std::string dir = fresh_dir("own-layout");
  const std::string in = dir + "/in.nut", out = dir + "/out.mkv";
  constexpr int kW = 66, kH = 46;
  const Result made = run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                           "testsrc2=size=" + std::to_string(kW) + "x" + std::to_string(kH) + ":rate=25:duration=0.16",
                           "-pix_fmt", c.pix_fmt, "-c:v", "rawvideo", in});
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_EQ(probe(in, "v:0", "pix_fmt"), c.pix_fmt);

  const Result r = bandfx({"apply", c.effect, in, out, "--lossless", "-q", "-v", "--strength", "7000"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(probe(out, "v:0", "pix_fmt"), c.pix_fmt);
  EXPECT_NE(r.err.find("bandfx: " + c.pix_fmt + " frames: \"" + c.effect + "\" renders them and "),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("in " + c.pix_fmt + "; no conversion"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("swscale"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("scaler"), std::string::npos) << r.err;

  const auto input = decode_raw(in, c.pix_fmt);
  const auto expected = rendered(c.effect, entry->code, 7000, input, kW, kH);
  const auto actual = decode_raw(out, c.pix_fmt);
  ASSERT_EQ(actual.size(), expected.size()) << "frame count or size changed";
  const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin());
  EXPECT_TRUE(diff.first == actual.end()) << "first difference at byte " << (diff.first - actual.begin()) << " of "
                                          << actual.size();
  EXPECT_FALSE(actual == input) << "the output equals the input";
}

INSTANTIATE_TEST_SUITE_P(Cli, OwnLayouts,
                         ::testing::Values(OwnLayout{"yuv422p", "Swirl"}, OwnLayout{"nv12", "Vignette"},
                                           OwnLayout{"gray", "Emboss"}, OwnLayout{"yuyv422", "Pinch"},
                                           OwnLayout{"uyvy422", "Zoom Blur"}, OwnLayout{"nv21", "Motion Blur"},
                                           OwnLayout{"yuv444p", "Emboss"}, OwnLayout{"yuva422p", "Swirl"},
                                           OwnLayout{"yuv444p", "Bulge"}, OwnLayout{"yuva422p", "Sketch"},
                                           // Words, kept at their depth.
                                           OwnLayout{"yuv420p10le", "Swirl"}, OwnLayout{"yuv422p10le", "Sketch"},
                                           OwnLayout{"yuv444p12le", "Bulge"}, OwnLayout{"yuva422p10le", "Vignette"},
                                           OwnLayout{"gray16le", "Emboss"}, OwnLayout{"yuv444p16le", "Pinch"},
                                           OwnLayout{"yuva444p16le", "Zoom Blur"}, OwnLayout{"gbrp10le", "Motion Blur"},
                                           OwnLayout{"gbrp16le", "Vignette"}, OwnLayout{"gbrp12le", "Swirl"}),
                         [](const auto& info) { return test_name(info.param.pix_fmt + "_" + info.param.effect); });

// Where the layouts differ, the log names the scaler: the check above can fail.
TEST(OwnLayoutsLog, AConversionNamesItsScaler) {
  const std::string out = fresh_dir("own-layout-forced") + "/out.mkv";
  const Result r = bandfx({"apply", "Swirl", media("clip.mkv"), out, "--lossless", "-q", "-v", "--format", "yuv422p"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("bandfx: libswscale scales the chroma planes of 321x241 yuv420p to yuv422p"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("bandfx: yuv420p frames: \"Swirl\" renders them in yuv422p, ffv1 encodes yuv420p"),
            std::string::npos) << r.err;
}

// --- Pictures ---------------------------------------------------------------

TEST(Pictures, PassThroughRoundTripsPngExactly) {
  // "Stretch" passes frames through; RGB24 is delivered as BGRA and back, RGBA
  // as BGRA and back, so any mix-up of the format table would show here.
  for (const char* picture : {"picture.png", "picture-rgba.png"}) {
    const std::string out = fresh_dir("png") + "/out.png";
    const Result r = bandfx({"apply", "Stretch", media(picture), out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probe(out, "v:0", "pix_fmt"), probe(media(picture), "v:0", "pix_fmt")) << picture;
    EXPECT_TRUE(decode_raw(out, "rgba") == decode_raw(media(picture), "rgba")) << picture;
  }
}

TEST(Pictures, OtherFormatsInAndOut) {
  const std::string dir = fresh_dir("formats");
  struct Case {
    std::string input, output, codec;
  } cases[] = {
      {media("picture.jpg"), dir + "/from-jpeg.png", "png"},      // yuvj420p has no library code
      {media("picture.png"), dir + "/to-jpeg.jpg", "mjpeg"},
      {media("video.mp4"), dir + "/first-frame.png", "png"},      // a picture takes the first frame
      {media("clip-bgra.mkv"), dir + "/clip.mov", "prores"},  // ProRes 4444 keeps the alpha
  };
  for (const auto& c : cases) {
    const Result r = bandfx({"apply", "Bulge", c.input, c.output, "--quiet"});
    ASSERT_EQ(r.status, 0) << c.output << ": " << r.err;
    EXPECT_EQ(probe(c.output, "v:0", "codec_name"), c.codec) << c.output;
    EXPECT_EQ(probe(c.output, "v:0", "width"), probe(c.input, "v:0", "width")) << c.output;
  }
  EXPECT_EQ(probe(dir + "/clip.mov", "v:0", "nb_frames"), "12");
}

// --- Bad input --------------------------------------------------------------

struct BadCase {
  std::string label;
  std::vector<std::string> args;  // "@in" and "@out" are replaced
  int status;
  std::string message;
  std::string input = "clip.mkv";
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.label; }

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, FailsWithAMessageAndWritesNothing) {
  const BadCase& c = GetParam();
  const std::string dir = fresh_dir("bad");
  std::string in = c.input.empty() ? dir + "/missing.mkv" : media(c.input);
  if (c.label == "output_is_input") {
    fs::copy_file(media("picture.png"), dir + "/in.png");
    in = dir + "/in.png";
  }
  std::vector<std::string> args;
  for (const auto& a : c.args) args.push_back(a == "@in" ? in : a == "@out" ? dir + "/out.mp4" : a);
  for (auto& a : args)
    if (a.rfind("@out.", 0) == 0) a = dir + "/out" + a.substr(4);
  // Cases that name their own library run the command as it stands.
  const bool own_library = !args.empty() && args[0] == "--library";
  if (own_library) args.insert(args.begin(), BANDFX_CLI);
  const Result r = own_library ? run(args) : bandfx(args);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << "stderr: " << r.err;
  EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
  const auto left = files_in(dir);
  if (c.label == "output_is_input") {
    EXPECT_EQ(left, std::vector<std::string>{"in.png"});
    EXPECT_TRUE(read_file(in) == read_file(media("picture.png"))) << "the input was changed";
  } else {
    EXPECT_TRUE(left.empty()) << "left behind: " << left.front();
  }
}

std::vector<BadCase> bad_cases() {
  return {
      {"unknown_effect", {"apply", "Sepia", "@in", "@out"}, 2,
       "unknown effect \"Sepia\"; the effects are \"Ground Glass\", \"Swirl\""},
      {"missing_input", {"apply", "Swirl", "@in", "@out"}, 1, "cannot read", ""},
      {"input_is_directory", {"apply", "Swirl", "/", "@out"}, 1, "is a directory"},
      {"undecodable_input", {"apply", "Swirl", "@in", "@out"}, 1, "cannot decode", "garbage.mp4"},
      {"audio_only_input", {"apply", "Swirl", "@in", "@out"}, 1, "no video stream", "tone.wav"},
      {"unknown_output_format", {"apply", "Swirl", "@in", "@out.xyz"}, 1, "cannot tell an output format"},
      {"audio_only_output_format", {"apply", "Swirl", "@in", "@out.wav"}, 1, "cannot hold video"},
      // clip.mkv carries FLAC audio, which MP4 holds only in FFmpeg's experimental mode.
      {"flac_audio_into_mp4", {"apply", "Swirl", "@in", "@out"}, 1, "(audio stream #1 (flac)) only in FFmpeg's experimental mode"},
      {"output_directory_missing", {"apply", "Swirl", "@in", "/nonexistent/dir/out.mp4"}, 1, "no directory"},
      {"output_is_input", {"apply", "Swirl", "@in", "@in"}, 2, "is the input file itself"},
      {"strength_not_a_number", {"apply", "Swirl", "@in", "@out", "--strength", "strong"}, 2, "whole number"},
      {"strength_fraction", {"apply", "Swirl", "@in", "@out", "--strength", "0.5"}, 2, "whole number"},
      {"strength_too_large", {"apply", "Swirl", "@in", "@out", "--strength", "99999999999"}, 2, "whole number"},
      {"strength_end_not_a_number", {"apply", "Swirl", "@in", "@out", "--strength-end", "1e4"}, 2, "whole number"},
      {"piece_without_count", {"apply", "Swirl", "@in", "@out", "--piece", "4"}, 2, "--piece takes FIRST/COUNT"},
      {"piece_of_no_frames", {"apply", "Swirl", "@in", "@out", "--piece", "4/0"}, 2, "--piece takes FIRST/COUNT"},
      {"piece_past_the_end", {"apply", "Swirl", "@in", "@out", "--piece", "10/3"}, 2, "ends past the 12 frames"},
      {"no_threads", {"apply", "Swirl", "@in", "@out", "--threads", "0"}, 2, "--threads"},
      {"too_many_threads", {"apply", "Swirl", "@in", "@out", "--threads", "100000"}, 2, "--threads"},
      {"threads_not_a_number", {"apply", "Swirl", "@in", "@out", "--threads", "four"}, 2, "--threads"},
      {"no_bands", {"apply", "Swirl", "@in", "@out", "--bands", "0"}, 2, "--bands"},
      {"more_bands_than_row_pairs", {"apply", "Swirl", "@in", "@out", "--bands", "122"}, 2, "at most 121"},
      {"unknown_format", {"apply", "Swirl", "@in", "@out", "--format", "nv16"}, 2, "unknown --format \"nv16\""},
      {"bgr24_outside_sketch", {"apply", "Swirl", "@in", "@out", "--format", "bgr24"}, 2, "Sketch"},
      {"own_layout_forced_on_loaded_library", {"--library", BANDFX_LIBRARY, "apply", "Swirl", "@in", "@out", "--format", "yuv422p"}, 2,
       "--format yuv422p is a layout of the built-in library"},
      {"library_not_a_library", {"--library", "@in", "apply", "Swirl", "@in", "@out"}, 1, "cannot load the library"},
      {"library_missing", {"--library", "/nonexistent/libbandfx.so", "list"}, 1, "cannot load the library"},
      {"library_empty", {"--library", "", "list"}, 2, "--library: takes the path"},
      {"library_empty_after_command", {"--library", BANDFX_LIBRARY, "apply", "--library", "", "Swirl", "@in", "@out"}, 2,
       "--library: takes the path"},
      {"library_lacks_entry_point",
       {"--library", BANDFX_BROKEN_PLUGIN, "apply", "Swirl", "@in", "@out"}, 1, "lacks the entry point filter_video_frame"},
      {"no_command", {}, 2, "subcommand"},
      {"missing_output_argument", {"apply", "Swirl", "@in"}, 2, "OUTPUT"},
  };
}

INSTANTIATE_TEST_SUITE_P(Cli, BadInput, ::testing::ValuesIn(bad_cases()),
                         [](const auto& info) { return info.param.label; });

// An output that names a file of the input, either being a pattern, is
// refused before anything is written; outputs beside the input's files work.
struct OverwriteCase {
  std::string label, input, output;  // in a folder holding seq/img001.png .. seq/img003.png
  int status;
};

void PrintTo(const OverwriteCase& c, std::ostream* os) { *os << c.label; }

class InputAsOutput : public ::testing::TestWithParam<OverwriteCase> {};

TEST_P(InputAsOutput, IsRefusedForPatternsAndTheirFiles) {
  const OverwriteCase& c = GetParam();
  const std::string dir = fresh_dir("overwrite");
  fs::create_directories(dir + "/seq");
  for (const char* name : {"img001.png", "img002.png", "img003.png"})
    fs::copy_file(media("picture.png"), dir + "/seq/" + name);
  const Result r = bandfx({"apply", "Swirl", dir + "/" + c.input, dir + "/" + c.output, "--quiet"});
  EXPECT_EQ(r.status, c.status) << r.err;
  for (const char* name : {"img001.png", "img002.png", "img003.png"})
    EXPECT_TRUE(read_file(dir + "/seq/" + name) == read_file(media("picture.png"))) << name << " was changed";
  if (c.status != 0) {
    EXPECT_NE(r.err.find("refusing to overwrite"), std::string::npos) << r.err;
    EXPECT_EQ(files_in(dir + "/seq"), (std::vector<std::string>{"img001.png", "img002.png", "img003.png"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, InputAsOutput,
    ::testing::Values(OverwriteCase{"pattern_onto_itself", "seq/img%03d.png", "seq/img%03d.png", 2},
                      OverwriteCase{"pattern_onto_its_file", "seq/img%03d.png", "seq/img001.png", 2},
                      OverwriteCase{"file_onto_pattern_over_it", "seq/img002.png", "seq/img%03d.png", 2},
                      OverwriteCase{"pattern_onto_another_spelling", "seq/img%03d.png", "seq/../seq/img%3d.png", 2},
                      OverwriteCase{"pattern_onto_pattern_beside_it", "seq/img%03d.png", "seq/out%03d.png", 0},
                      OverwriteCase{"pattern_onto_pattern_of_other_names", "seq/img%03d.png", "seq/img%d.png", 0}),
    [](const auto& info) { return info.param.label; });

TEST(BadInput, UnreadableInput) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string dir = fresh_dir("unreadable");
  const std::string in = dir + "/in.png";
  fs::copy_file(media("picture.png"), in);
  fs::permissions(in, fs::perms::none);
  const Result r = bandfx({"apply", "Swirl", in, dir + "/out.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"in.png"});
}

TEST(BadInput, ExistingOutputSurvivesAFailedRun) {
  const std::string dir = fresh_dir("keep");
  const std::string out = dir + "/out.mp4";
  fs::copy_file(media("clip.mp4"), out);
  const Result r = bandfx({"apply", "Swirl", media("clip.mkv"), out, "--bands", "500", "-y"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"out.mp4"});
  EXPECT_TRUE(read_file(out) == read_file(media("clip.mp4")));
}

// Byte-mutated copies of test media (fixed seeds): each run either writes as
// many frames as FFmpeg decodes from the damaged file, or fails cleanly (a
// status of 1, a message and no output file) where FFmpeg decodes no frame
// of it. The output is an MP4, the container least forgiving of damaged
// timing and stream parameters.
struct MutatedCase {
  std::string source;  // a test medium
  unsigned seed;
  int bytes;  // how many bytes are replaced by random ones
};

void PrintTo(const MutatedCase& c, std::ostream* os) { *os << c.source << " seed " << c.seed; }

class Mutated : public ::testing::TestWithParam<MutatedCase> {};

// The video frames FFmpeg decodes reading every stream, as the host does (a
// damaged packet of another stream can end the reading there).
int video_frames_reading_all(const std::string& path) {
  const Result r = run({"ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=codec_type,nb_read_frames",
                        "-of", "csv=p=0", path});
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("video,", 0) == 0) return std::atoi(line.c_str() + 6);  // 0 for "N/A"
  return 0;
}

TEST_P(Mutated, WrittenAsFarAsItDecodesOrRefusedCleanly) {
  const MutatedCase& c = GetParam();
  std::vector<std::uint8_t> bytes = read_file(media(c.source));
  std::mt19937 rng(c.seed);
  // Past the first 188 bytes (one TS packet, or the MP4's ftyp box and more),
  // so the damage is inside the streams as often as in their descriptions.
  std::uniform_int_distribution<std::size_t> where(188, bytes.size() - 1);
  for (int i = 0; i < c.bytes; ++i) bytes[where(rng)] = static_cast<std::uint8_t>(rng());
  const std::string in = fresh_dir("mutated-in") + "/" + c.source;
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string dir = fresh_dir("mutated-out");
  const Result r = bandfx({"apply", "Stretch", in, dir + "/out.mp4", "--quiet"});
  const int decodable = video_frames_reading_all(in);
  if (r.status == 0) {
    EXPECT_EQ(decoded_frames(dir + "/out.mp4"), decodable) << r.err;
  } else {
    EXPECT_LE(decodable, 0) << "FFmpeg decodes frames of it, but: " << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("bandfx: ", 0), 0u) << r.err;
    EXPECT_TRUE(files_in(dir).empty()) << "left behind: " << files_in(dir).front();
  }
}

std::vector<MutatedCase> mutated_cases() {
  std::vector<MutatedCase> cases;
  for (unsigned seed = 1; seed <= 13; ++seed) {
    cases.push_back({"clip.ts", seed, 24});
    cases.push_back({"clip.mp4", seed, 24});
  }
  cases.push_back({"clip.ts", 37, 24});  // a presentation timestamp hours away from its frame's
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cli, Mutated, ::testing::ValuesIn(mutated_cases()), [](const auto& info) {
  return test_name(info.param.source) + "_seed" + std::to_string(info.param.seed);
});

// --- list, demo, help -------------------------------------------------------

TEST(Commands, ListShowsEveryEffectWithItsFormats) {
  const Result r = bandfx({"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& e : kEffects) EXPECT_NE(r.out.find(e), std::string::npos) << e;
  // Columns: offered yuv420p, rgb24, bgra, rgba, other.
  EXPECT_NE(r.out.find("Sketch        yuv420p   yuv420p   yuv420p   yuv420p   yuv420p"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Comicbook     yuv420p   bgra      bgra      bgra      bgra      none"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Swirl         yuv420p   rgb24     bgra      bgra      bgra      32 bytes"), std::string::npos)
      << r.out;
}

TEST(Commands, DemoWritesPicturesContactSheetAndClip) {
  const std::string dir = fresh_dir("demo") + "/out";
  const Result r = run({BANDFX_CLI, "--library", BANDFX_LIBRARY, "demo", "--out", dir});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(dir + "/contact-sheet.png"), std::string::npos) << r.out;
  for (const char* name : {"ground-glass", "swirl", "vignette", "emboss", "sketch", "comicbook", "pinch", "bulge",
                           "stretch", "zoom-blur", "motion-blur", "original"})
    EXPECT_EQ(probe(dir + "/" + name + ".png", "v:0", "width"), "480") << name;
  EXPECT_EQ(probe(dir + "/contact-sheet.png", "v:0", "width"), "980");
  EXPECT_EQ(probe(dir + "/sweep-swirl.mp4", "v:0", "nb_frames"), "51");
  EXPECT_EQ(probe(dir + "/sweep-swirl-strip.png", "v:0", "codec_name"), "png");
  // The effects at middle strength differ from the test picture (all but the
  // two that pass frames through), once they are in the library.
  const auto original = decode_raw(dir + "/original.png", "rgb24");
  EXPECT_TRUE(decode_raw(dir + "/stretch.png", "rgb24") == original);
  EXPECT_FALSE(decode_raw(dir + "/zoom-blur.png", "rgb24") == original);
}

TEST(Commands, HelpAndVersion) {
  const Result help = run({BANDFX_CLI, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("apply"), std::string::npos);
  const Result apply_help = run({BANDFX_CLI, "apply", "--help"});
  EXPECT_EQ(apply_help.status, 0);
  for (const char* shown : {"--strength-end", "--strength STRENGTH", "--set FIELD=VALUE", "--library PATH", "per-band rules",
                            "lossless H.264 in .mp4 and .mov", "--codec NAME", "--crf N", "--preset P",
                            "--container NAME", "--even MODE", "--rate FPS", "--start TIME", "--duration TIME",
                            "  -y ", "  -n ", "- for standard input"})
    EXPECT_NE(apply_help.out.find(shown), std::string::npos) << shown << " in:\n" << apply_help.out;
  // The version and the library in use: the static core, or the one loaded.
  const Result version = run({BANDFX_CLI, "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("bandfx ") + BANDFX_VERSION + "\nlibrary: built in (the static core of this bandfx)\n");
  const Result loaded = bandfx_loaded({"--version"});
  EXPECT_EQ(loaded.status, 0);
  EXPECT_EQ(loaded.out, std::string("bandfx ") + BANDFX_VERSION + "\nlibrary: " +
                            fs::absolute(BANDFX_LIBRARY).lexically_normal().string() + "\n");
  EXPECT_NE(bandfx({"--version", "--library", "/nonexistent/libbandfx.so"}).status, 0);
}

// The line of `out` that starts with `start`, or "".
std::string line_starting(const std::string& out, const std::string& start) {
  const std::size_t at = out.find("\n" + start);
  if (at == std::string::npos) return "";
  return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

// Every layout of the description has its row: the entry points' eight are
// offered as they are; the built-in library renders the others as they come,
// a loaded one gets them converted.
TEST(Commands, ListShowsEveryLayout) {
  const Result built = bandfx({"list"}), loaded = bandfx_loaded({"list"});
  ASSERT_EQ(built.status, 0) << built.err;
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  // The layouts of words too, but the work layouts of planar RGB (no FFmpeg name).
  for (int i = 0; i < kLayoutCount + kDeepLayoutCount; ++i) {
    const Layout& l = all_layouts()[i];
    if (host::find_format(l.name) == nullptr) {
      EXPECT_TRUE(l.deep() && l.direct()) << l.name;
      continue;
    }
    std::string start = l.name;
    start.resize(13, ' ');
    start += std::to_string(l.code);
    const std::string row = line_starting(built.out, start), loaded_row = line_starting(loaded.out, start);
    ASSERT_NE(row, "") << l.name << " in:\n" << built.out;
    ASSERT_NE(loaded_row, "") << l.name << " in:\n" << loaded.out;
    const char* built_how = is_interface_code(l.code) ? "offered as they are" : "rendered as they are";
    EXPECT_NE(row.find(built_how), std::string::npos) << row;
    EXPECT_NE(loaded_row.find(is_interface_code(l.code) ? "offered as they are" : "converted"), std::string::npos)
        << loaded_row;
    // A repacked layout names the layout it is rendered through.
    EXPECT_EQ(row.find(std::string("(through ") + layout_of(l.work).name + " inside)") != std::string::npos, !l.direct())
        << row;
  }
  EXPECT_NE(line_starting(built.out, "bgr24").find("--format for \"Sketch\""), std::string::npos) << built.out;
  EXPECT_NE(line_starting(built.out, "yuyv422").find("by every effect"), std::string::npos) << built.out;
  // --format's help names the same layouts (the shell completion reads it).
  const std::string help = run({BANDFX_CLI, "apply", "--help"}).out;
  const auto from = help.find("--format"), to = help.find("(bgr24 for Sketch only");
  ASSERT_LT(from, to) << help;
  const std::string formats = help.substr(from, to - from);
  for (const host::FormatEntry& e : host::format_table())
    EXPECT_TRUE(formats.find(std::string(" ") + e.name + ",") != std::string::npos ||
                formats.find(std::string(" ") + e.name + " ") != std::string::npos)
        << e.name << " in: " << formats;
  EXPECT_NE(formats.find(" yuv422p10le,"), std::string::npos) << formats;
}

TEST(Commands, ListNamesTheLibraryInUse) {
  EXPECT_NE(bandfx({"list"}).out.find("library built in"), std::string::npos);
  const Result r = bandfx_loaded({"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("library " + fs::absolute(BANDFX_LIBRARY).lexically_normal().string()), std::string::npos)
      << r.out;
}

// Errors of the command line are one line each, with where to look.
TEST(Commands, UsageErrorsAreOneLine) {
  const std::vector<std::vector<std::string>> lines = {
      {"apply", "Swirl"}, {"apply", "Swirl", "a.mp4", "b.mp4", "--threads", "0"}, {"apply", "Swirl", "a", "b", "c"},
      {"--frobnicate"}, {}};
  for (const auto& args : lines) {
    const Result r = bandfx(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("bandfx: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
  }
}

// --- Every kind of output keeps what the input says -------------------------

// One run and what its output must show. `input` is a test medium; the output
// is written as out.<ext> (or `output` as given) in a fresh directory.
struct OutputCase {
  std::string label;
  std::string input;
  std::string output;  // a file name in the case's directory
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> probes;  // "selector entry" -> value
  std::string note;  // a line stderr must hold; empty: stderr must be empty
  int frames = -1;   // frames the output must decode to, counted by ffprobe
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.label; }

class Outputs : public ::testing::TestWithParam<OutputCase> {};

std::string side_data(const std::string& path) {
  return run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream_side_data", path}).out;
}

TEST_P(Outputs, KeepWhatTheInputSays) {
  const OutputCase& c = GetParam();
  const std::string dir = fresh_dir("outputs");
  const std::string out = dir + "/" + c.output;
  std::vector<std::string> args = {"apply", "Swirl", media(c.input), out, "--quiet"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Result r = bandfx(args);
  ASSERT_EQ(r.status, 0) << r.err;
  if (c.note.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("bandfx: note: ", 0), 0u) << line;
  }
  const std::string first = fs::path(out).filename().string().find('%') != std::string::npos
                                ? dir + "/" + files_in(dir).front()
                                : out;
  for (const auto& [what, expected] : c.probes) {
    const auto space = what.find(' ');
    const std::string selector = what.substr(0, space), entry = what.substr(space + 1);
    if (selector == "tag") {
      EXPECT_EQ(run({"ffprobe", "-v", "error", "-show_entries", "format_tags=" + entry, "-of",
                     "default=noprint_wrappers=1:nokey=1", first}).out, expected + "\n");
    } else if (selector == "chapters") {
      const std::string shown = run({"ffprobe", "-v", "error", "-show_chapters", first}).out;
      int count = 0;
      for (auto at = shown.find("[CHAPTER]"); at != std::string::npos; at = shown.find("[CHAPTER]", at + 1)) ++count;
      EXPECT_EQ(std::to_string(count), expected);
      EXPECT_NE(shown.find(entry), std::string::npos) << shown;
    } else if (selector == "side_data") {
      EXPECT_NE(side_data(first).find(entry), std::string::npos) << entry << " in " << side_data(first);
    } else if (selector == "files") {
      EXPECT_EQ(std::to_string(files_in(dir).size()), expected);
    } else {
      EXPECT_EQ(probe(first, selector == "format" ? "" : selector, entry), expected) << what;
    }
  }
  if (c.frames >= 0) {
    EXPECT_EQ(decoded_frames(first), c.frames);
  }
}

std::vector<OutputCase> output_cases() {
  const std::pair<std::string, std::string> rate{"v:0 r_frame_rate", "25/1"};
  std::vector<OutputCase> cases;
  // Every output has all its frames at the input's rate, whatever time base
  // its encoder takes (the input's is 1/12800).
  for (const char* ext : {"ogv", "ts", "mpg", "mxf", "avi", "y4m", "webm", "mkv", "mov", "flv"})
    cases.push_back({std::string("all_frames_") + ext, "video.mp4", std::string("out.") + ext, {}, {rate}, "", 25});
  // A JPEG from limited-range YUV is full-range YUV.
  cases.push_back({"jpeg_from_limited_range", "video.mp4", "out.jpg", {}, {{"v:0 pix_fmt", "yuvj420p"}}, "", 1});
  // Odd sizes of 4:2:0 keep every pixel, in 4:4:4 where the encoder needs it
  // (said, with the option that keeps 4:2:0); FFV1 keeps them in 4:2:0.
  const std::string odd_note = "--even pad or --even crop keeps yuv420p";
  for (const char* ext : {"mp4", "mov", "mkv"})
    cases.push_back({std::string("odd_size_") + ext, "odd.mkv", std::string("out.") + ext,
                     std::string(ext) == "mkv" ? std::vector<std::string>{"--codec", "libx264"} : std::vector<std::string>{},
                     {{"v:0 width", "321"}, {"v:0 height", "241"}, {"v:0 pix_fmt", "yuv444p"}}, odd_note, 5});
  cases.push_back({"odd_size_ffv1_stays_420", "odd.mkv", "out.mkv", {},
                   {{"v:0 codec_name", "ffv1"}, {"v:0 pix_fmt", "yuv420p"}, {"v:0 width", "321"}}, "", 5});
  cases.push_back({"odd_size_forced_rgb24", "odd.mkv", "out.mp4", {"--format", "rgb24"},
                   {{"v:0 width", "321"}, {"v:0 height", "241"}}, odd_note, 5});
  cases.push_back({"odd_size_lossless_stays_420", "odd.mkv", "out.mkv", {"--lossless"},
                   {{"v:0 pix_fmt", "yuv420p"}, {"v:0 width", "321"}}, "", 5});
  // Pictures and animations hold the video only: the audio is left out with a
  // note (and the quarter turn the input asks for is applied to the pixels).
  for (const char* ext : {"gif", "webp", "y4m"})
    cases.push_back({std::string("audio_left_out_") + ext, "clip.mp4", std::string("out.") + ext, {},
                     {{"a:0 codec_name", ""}, {"v:0 codec_name", std::string(ext) == "y4m" ? "rawvideo" : ext}},
                     "holds the video only; left out: audio stream #1",
                     std::string(ext) == "webp" ? -1 : 50});
  // Every output is written upright, whether or not it could store the rotation.
  for (const char* ext : {"png", "mkv", "avi", "mp4"})
    cases.push_back({std::string("rotation_applied_") + ext, "turned.mp4", std::string("out.") + ext, {},
                     {{"v:0 width", "120"}, {"v:0 height", "160"}}, "", std::string(ext) == "png" ? 1 : 25});
  // Long names: the temporary file fits whatever name the folder takes.
  cases.push_back({"name_of_255_bytes", "video.mp4", std::string(251, 'n') + ".mp4", {}, {rate}, "", 25});
  // HDR10 metadata of the stream goes into the container.
  cases.push_back({"hdr10_metadata", "hdr.mkv", "out.mkv", {},
                   {{"side_data Mastering display metadata", ""}, {"side_data Content light level metadata", ""},
                    {"v:0 pix_fmt", "yuv420p10le"}},
                   "", 4});
  // Raw YUV4MPEG2 frames keep the input's 10 bits.
  cases.push_back({"ten_bits_into_y4m", "hdr.mkv", "out.y4m", {}, {{"v:0 pix_fmt", "yuv420p10le"}}, "", 4});
  // The container's title and chapters.
  for (const char* ext : {"mkv", "mp4"})
    cases.push_back({std::string("title_and_chapters_") + ext, "chapters.mkv", std::string("out.") + ext, {},
                     {{"tag title", "A test of bandfx"}, {"chapters TAG:title=Two", "2"}},
                     std::string(ext) == "mp4" ? odd_note : "", 5});
  // Interlaced frames keep their field order.
  for (const char* ext : {"mkv", "mp4"})
    cases.push_back({std::string("field_order_") + ext, "interlaced.mkv", std::string("out.") + ext, {},
                     {{"v:0 field_order", "tt"}}, "", 10});
  // 16-bit pictures come back 16-bit; their big-endian words are worked on in
  // little-endian ones, said.
  cases.push_back({"sixteen_bits_big_endian_said", "deep.png", "out.png", {}, {{"v:0 pix_fmt", "rgb48be"}},
                   "deep.png are worked on in rgb48le, the nearest layout the effects take", 1});
  // Numbered picture sequences in and out.
  cases.push_back({"sequence_in", "frames/img%03d.png", "out.mp4", {}, {}, "", 8});
  cases.push_back({"sequence_out", "video.mp4", "img%03d.png", {}, {{"files", "25"}, {"v:0 width", "160"}}, "", 1});
  // A file cut short: what decodes is written, and the shortfall said.
  cases.push_back({"cut_short", "cut.mp4", "out.mkv", {}, {}, "frames it announces", -1});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cli, Outputs, ::testing::ValuesIn(output_cases()),
                         [](const auto& info) { return info.param.label; });

// The turned frames are the input as a player shows it, pixel for pixel.
TEST(Outputs, RotationAppliedAsThePlayerShowsIt) {
  const std::string out = fresh_dir("turned") + "/out.mkv";
  const Result r = bandfx({"apply", "Stretch", media("turned.mp4"), out, "--lossless", "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(probe(out, "v:0", "sample_aspect_ratio"), "1:1");
  // The ffmpeg command turns a rotated input upright as it decodes it.
  EXPECT_TRUE(decode_raw(out, "yuv420p") == decode_raw(media("turned.mp4"), "yuv420p"));
  EXPECT_EQ(side_data(out).find("rotation"), std::string::npos) << "turned twice by a player";
}

// A layout of the library's own is turned in it where turning keeps it
// (4:4:4), and worked on in 4:2:0 where it would not (4:2:2 on its side).
TEST(Outputs, OwnLayoutsTurnedAsThePlayerShowsThem) {
  for (const std::string pix : {"yuv444p", "yuv422p", "yuv420p10le", "yuv422p10le"}) {
    const std::string& in = media("turned-" + pix + ".mp4");
    const std::string out = fresh_dir("turned-own") + "/out.mkv";
    const Result r = bandfx({"apply", "Stretch", in, out, "--lossless", "-q", "-v"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probe(out, "v:0", "width") + "x" + probe(out, "v:0", "height"), "120x160") << pix;
    EXPECT_EQ(probe(out, "v:0", "pix_fmt"), pix);
    // 4:2:0 words turn as they are; 4:2:2 words in the nearest word layout
    // that turns (4:4:4), not in bytes.
    const bool kept = pix.find("422") == std::string::npos;
    const std::string work = pix == "yuv422p" ? "yuv420p" : "yuv444p10le";
    EXPECT_NE(r.err.find(kept ? "in " + pix + "; no conversion" : "\"Stretch\" renders them in " + work + ","),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("bandfx: note:"), std::string::npos) << "no sample is cut: " << r.err;
    if (kept) {
      EXPECT_TRUE(decode_raw(out, pix) == decode_raw(in, pix)) << "the ffmpeg command turns it upright as it decodes";
    }
  }
}

TEST(Outputs, CutShortSaysHowManyFramesWereRead) {
  const std::string out = fresh_dir("cut") + "/out.mkv";
  const Result r = bandfx({"apply", "Swirl", media("cut.mp4"), out, "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  const int frames = decoded_frames(out);
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, 50);
  EXPECT_NE(r.err.find("read " + std::to_string(frames) + " of the 50 frames it announces"), std::string::npos) << r.err;
}

// --- Timestamps -------------------------------------------------------------

// Inputs whose timestamps start over, go back or come closer than the
// output's tick: every frame is written, in order, each stream's decoding
// timestamps increase, and the video goes on across a new start as the
// ffmpeg command's does.
struct TimingCase {
  std::string label, input, output;
  int frames;
  double span = -1;        // seconds from the first frame to the last, where checked
  bool mends_dts = false;  // whether a note gives as many mended packets as the ffmpeg command mends
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.label; }

class Timing : public ::testing::TestWithParam<TimingCase> {};

std::vector<double> column(const std::string& text) {
  std::vector<double> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line != "N/A") values.push_back(std::stod(line));
  return values;
}

// The packets' decoding times of stream `selector`, in the file's order.
std::vector<double> packet_times(const std::string& path, const std::string& selector) {
  return column(run({"ffprobe", "-v", "error", "-select_streams", selector, "-show_entries", "packet=dts_time", "-of",
                     "csv=p=0", path}).out);
}

// How many packets the ffmpeg command finds out of order copying `input`.
int ffmpeg_mended(const std::string& input, const std::string& output) {
  const Result r = run({"ffmpeg", "-nostdin", "-v", "warning", "-y", "-i", input, "-c:a", "copy", output});
  int n = 0;
  for (auto at = r.err.find("Non-monotonous DTS"); at != std::string::npos; at = r.err.find("Non-monotonous DTS", at + 1))
    ++n;
  return n;
}

TEST_P(Timing, EveryFrameInOrderAndDtsIncreasing) {
  const TimingCase& c = GetParam();
  const std::string dir = fresh_dir("timing");
  const std::string out = dir + "/" + c.output;
  const Result r = bandfx({"apply", "Swirl", media(c.input), out, "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(decoded_frames(out), c.frames);
  const std::vector<double> shown = column(run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                "frame=best_effort_timestamp_time", "-of", "csv=p=0", out}).out);
  ASSERT_EQ(shown.size(), static_cast<std::size_t>(c.frames));
  for (std::size_t i = 1; i < shown.size(); ++i) ASSERT_LT(shown[i - 1], shown[i]) << "frame " << i;
  if (c.span >= 0) {
    EXPECT_NEAR(shown.back() - shown.front(), c.span, 0.02);
  }
  for (const char* selector : {"v:0", "a:0"}) {
    const std::vector<double> dts = packet_times(out, selector);
    for (std::size_t i = 1; i < dts.size(); ++i) ASSERT_LT(dts[i - 1], dts[i]) << selector << " packet " << i;
  }
  if (c.mends_dts) {
    const int mended = ffmpeg_mended(media(c.input), dir + "/ffmpeg-" + c.output);
    ASSERT_GT(mended, 0);
    EXPECT_NE(r.err.find("note: " + std::to_string(mended) + " packets of"), std::string::npos) << r.err;
  } else {
    EXPECT_EQ(r.err, "");
  }
}

// Joined clips go on after the first one's audio, which ends 16 ms after its
// picture: on MP4's 1/25 s grid from the output's start, a frame later (the
// ffmpeg command repeats a frame there).
INSTANTIATE_TEST_SUITE_P(Cli, Timing,
                         ::testing::Values(TimingCase{"joined_with_audio_into_mp4", "joined.ts", "out.mp4", 100, 4.0},
                                           TimingCase{"joined_video_into_mkv", "joined-video.ts", "out.mkv", 200, 7.96},
                                           TimingCase{"audio_going_back_into_mp4", "overlap.ts", "out.mp4", 50, -1, true},
                                           TimingCase{"frames_closer_than_the_gif_tick", "fast.mkv", "out.gif", 20}),
                         [](const auto& info) { return info.param.label; });

// --- Pipes and FIFOs --------------------------------------------------------

// An input that cannot be read twice is read once: every frame that decodes
// is written, with no count of frames announced. "@in", "@out", "@dir" and
// "@bandfx" are replaced in the shell line.
struct PipeCase {
  std::string label, shell;
};

void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.label; }

class Pipes : public ::testing::TestWithParam<PipeCase> {};

std::string fill_in(std::string line, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [key, value] : values)
    for (auto at = line.find(key); at != std::string::npos; at = line.find(key, at + value.size()))
      line.replace(at, key.size(), "'" + value + "'");
  return line;
}

TEST_P(Pipes, ReadOnceAndWriteEveryFrame) {
  const std::string dir = fresh_dir("pipe");
  const std::string out = dir + "/out.mkv";
  const std::string line =
      fill_in(GetParam().shell, {{"@in", media("video.ts")}, {"@out", out}, {"@dir", dir}, {"@bandfx", BANDFX_CLI}});
  const Result r = run({"sh", "-c", line});
  ASSERT_EQ(r.status, 0) << line << "\n" << r.err;
  EXPECT_EQ(r.err, "") << "no frame count is announced, so none is missing";
  EXPECT_EQ(decoded_frames(out), 100);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Pipes,
    ::testing::Values(PipeCase{"fifo", "mkfifo @dir/f && { cat @in > @dir/f & } && @bandfx apply Emboss @dir/f @out -q"},
                      PipeCase{"stdin_pipe", "cat @in | @bandfx apply Swirl /dev/stdin @out -q"},
                      PipeCase{"stdin_pipe_lossless", "cat @in | @bandfx apply Stretch /dev/stdin @out -q --lossless"},
                      // "-" for standard input and output, notes and progress on stderr only.
                      PipeCase{"dash_in_dash_out", "cat @in | @bandfx apply Swirl - - --container mkv -q > @out"},
                      PipeCase{"dash_out_fragmented_mp4", "@bandfx apply Swirl @in - --container mp4 -q | cat > @out"},
                      PipeCase{"dash_in_file_out",
                               "cat @in | @bandfx apply Swirl - @out -q && test \"$(ls -A @dir)\" = out.mkv"}),
    [](const auto& info) { return info.param.label; });

// On a terminal (util-linux's script gives one), the progress line of a pipe
// counts frames without a total.
TEST(Pipes, ProgressLineSaysTheTotalIsUnknown) {
  const std::string dir = fresh_dir("pipe-progress");
  const std::string line = fill_in("cat @in | @bandfx apply Swirl /dev/stdin @out",
                                   {{"@in", media("video.ts")}, {"@out", dir + "/out.mkv"}, {"@bandfx", BANDFX_CLI}});
  const Result r = run({"script", "-qec", line, "/dev/null"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("frame 100/unknown"), std::string::npos) << r.out;
}

// A ramp needs the count of frames in advance, which a pipe does not give.
TEST(Pipes, StrengthRampRefusedWithNothingWritten) {
  const std::string dir = fresh_dir("pipe-ramp");
  const std::string line = fill_in("cat @in | @bandfx apply Swirl /dev/stdin @out --strength-end 9000",
                                   {{"@in", media("video.ts")}, {"@out", dir + "/out.mkv"}, {"@bandfx", BANDFX_CLI}});
  const Result r = run({"sh", "-c", line});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("--strength-end needs the number of frames"), std::string::npos) << r.err;
  EXPECT_TRUE(files_in(dir).empty());
}

// --- Pieces -----------------------------------------------------------------

// A piece is its frames of the whole run, with their strengths and timestamps,
// and the video alone, without the input's other streams and chapters: from a
// keyframe of its own (FFV1) or from one frames before it (video.mp4's single
// keyframe, the frames before the piece decoded and dropped).
TEST(Pieces, AreTheirFramesOfTheWholeRun) {
  struct Case {
    std::string input;
    std::size_t frames, first, count;  // the input's frames at 25 fps; the piece's
  };
  for (const Case& c : {Case{"chapters.mkv", 5, 1, 3}, Case{"clip.mkv", 12, 6, 6}, Case{"video.mp4", 25, 5, 4}}) {
    const std::string dir = fresh_dir("piece");
    const std::vector<std::string> ramp = {"--lossless", "--quiet", "--strength", "1000", "--strength-end", "9000"};
    std::vector<std::string> whole = {"apply", "Swirl", media(c.input), dir + "/whole.mkv"};
    std::vector<std::string> piece = {"apply", "Swirl", media(c.input), dir + "/piece.mkv", "--piece",
                                      std::to_string(c.first) + "/" + std::to_string(c.count)};
    whole.insert(whole.end(), ramp.begin(), ramp.end());
    piece.insert(piece.end(), ramp.begin(), ramp.end());
    for (const auto& args : {whole, piece}) ASSERT_EQ(bandfx(args).status, 0) << c.input;
    const auto all = decode_raw(dir + "/whole.mkv", "yuv420p");
    const std::size_t frame = all.size() / c.frames;
    EXPECT_TRUE(decode_raw(dir + "/piece.mkv", "yuv420p") ==
                std::vector<std::uint8_t>(all.begin() + c.first * frame, all.begin() + (c.first + c.count) * frame))
        << c.input;
    char start[32];
    std::snprintf(start, sizeof start, "%.6f", static_cast<double>(c.first) / 25);
    EXPECT_EQ(probe(dir + "/piece.mkv", "v:0", "start_time"), start) << c.input;
    EXPECT_EQ(probe(dir + "/piece.mkv", "", "nb_streams"), "1") << c.input;
    EXPECT_EQ(run({"ffprobe", "-v", "error", "-show_chapters", dir + "/piece.mkv"}).out, "") << c.input;
  }
}

// --- Signals and existing outputs -------------------------------------------

struct SignalCase {
  int signal;
  std::string name;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class Signals : public ::testing::TestWithParam<SignalCase> {};

// A closed terminal or dropped session, Ctrl-C, a kill or a broken pipe leave
// nothing behind, and the status says which signal it was.
TEST_P(Signals, StopTheRunAndLeaveNothingBehind) {
  const std::string dir = fresh_dir("signal");
  const Result r = bandfx_signalled({"apply", "Zoom Blur", media("long.mp4"), dir + "/out.mp4", "--quiet"}, dir,
                                    ".bandfx-", GetParam().signal);
  EXPECT_EQ(r.status, 128 + GetParam().signal) << r.err;
  EXPECT_NE(r.err.find("interrupted by SIG" + GetParam().name), std::string::npos) << r.err;
  EXPECT_TRUE(files_in(dir).empty()) << "left behind: " << files_in(dir).front();
}

// Every signal whose default action would end the process with the
// temporary folder in place.
INSTANTIATE_TEST_SUITE_P(
    Cli, Signals,
    ::testing::Values(SignalCase{SIGHUP, "HUP"}, SignalCase{SIGINT, "INT"}, SignalCase{SIGTERM, "TERM"},
                      SignalCase{SIGPIPE, "PIPE"}, SignalCase{SIGQUIT, "QUIT"}, SignalCase{SIGUSR1, "USR1"},
                      SignalCase{SIGUSR2, "USR2"}, SignalCase{SIGALRM, "ALRM"}, SignalCase{SIGXCPU, "XCPU"},
                      SignalCase{SIGXFSZ, "XFSZ"}, SignalCase{SIGVTALRM, "VTALRM"}, SignalCase{SIGPROF, "PROF"},
                      SignalCase{SIGIO, "POLL"}, SignalCase{SIGPWR, "PWR"}, SignalCase{SIGRTMIN + 1, "RTMIN+1"}),
    [](const auto& info) { return test_name(info.param.name); });

// A signal ignored from the start (nohup's SIGHUP) does not stop the run.
TEST(Signals, IgnoredFromTheStartStaysIgnored) {
  const std::string dir = fresh_dir("nohup");
  const Result r = bandfx_signalled({"apply", "Swirl", media("long.mp4"), dir + "/out.mp4", "--quiet"}, dir,
                                    ".bandfx-", SIGHUP, SIGHUP);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"out.mp4"});
}

// A rewritten file keeps its mode but loses its set-user-ID and set-group-ID
// bits, as cp takes them off: the new contents are not the program they were for.
class ExistingMode : public ::testing::TestWithParam<std::pair<mode_t, mode_t>> {};

TEST_P(ExistingMode, KeptLessTheSetIdBits) {
  const auto [before, after] = GetParam();
  const std::string out = fresh_dir("mode") + "/out.mkv";
  fs::copy_file(media("odd.mkv"), out);
  ASSERT_EQ(chmod(out.c_str(), before), 0);
  ASSERT_EQ(bandfx({"apply", "Swirl", media("video.mp4"), out, "--quiet", "-y"}).status, 0);
  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, after) << std::oct << before;
  EXPECT_EQ(probe(out, "v:0", "width"), "160") << "the file was rewritten";
}

INSTANTIATE_TEST_SUITE_P(Cli, ExistingMode,
                         ::testing::Values(std::pair<mode_t, mode_t>{06755, 0755}, std::pair<mode_t, mode_t>{04700, 0700},
                                           std::pair<mode_t, mode_t>{02750, 0750},
                                           std::pair<mode_t, mode_t>{0640, 0640}),
                         [](const auto& info) {
                           std::ostringstream name;
                           name << "mode_" << std::oct << info.param.first;
                           return name.str();
                         });

// A sequence lands whole or not at all: a name it cannot take (a folder)
// fails the run before any of its files replaces one that was there.
TEST(ExistingOutput, SequenceThatCannotLandWholeChangesNothing) {
  const std::string dir = fresh_dir("sequence-blocked");
  for (const char* name : {"f001.png", "f002.png"}) fs::copy_file(media("picture.png"), dir + "/" + name);
  fs::create_directories(dir + "/f003.png");
  const Result r = bandfx({"apply", "Swirl", media("video.mp4"), dir + "/f%03d.png", "--quiet", "-y"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("f003.png: it is a directory"), std::string::npos) << r.err;
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"f001.png", "f002.png", "f003.png"}));
  for (const char* name : {"f001.png", "f002.png"})
    EXPECT_TRUE(read_file(dir + "/" + name) == read_file(media("picture.png"))) << name << " was replaced";
}

// A run removes the temporary folders of killed runs beside its output, and
// only those: a folder of a run still going (here stopped) and a folder of
// that name that no run marked stay.
TEST(LeftBehind, FoldersOfKilledRunsAreRemovedOthersKept) {
  const std::string dir = fresh_dir("left");
  fs::create_directories(dir + "/.bandfx-notour/kept");
  const auto long_run = [&](const std::string& name) {
    return std::vector<std::string>{"apply", "Zoom Blur", media("long.mp4"), dir + "/" + name, "--quiet"};
  };
  // A run that goes on later, stopped with its folder in place.
  const Started going = start_bandfx(long_run("long.mp4"));
  const std::string going_folder = wait_for_entry(going, dir, ".bandfx-", {".bandfx-notour"});
  ASSERT_FALSE(going_folder.empty());
  usleep(100000);  // its mark written
  kill(going.pid, SIGSTOP);
  // A run killed with its folder in place.
  const Started killed = start_bandfx(long_run("killed.mp4"));
  ASSERT_FALSE(wait_for_entry(killed, dir, ".bandfx-", {".bandfx-notour", going_folder}).empty());
  usleep(100000);
  kill(killed.pid, SIGKILL);
  EXPECT_EQ(wait_for(killed).status, -1);
  ASSERT_EQ(files_in(dir).size(), 3u);

  const Result r = bandfx({"apply", "Swirl", media("video.mp4"), dir + "/out.mp4", "--quiet"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("removed 1 temporary folder in " + dir), std::string::npos) << r.err;
  std::vector<std::string> kept = {".bandfx-notour", going_folder, "out.mp4"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(files_in(dir), kept);
  EXPECT_EQ(files_in(dir + "/.bandfx-notour"), std::vector<std::string>{"kept"});
  kill(going.pid, SIGCONT);
  const Result finished = wait_for(going);
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{".bandfx-notour", "long.mp4", "out.mp4"}));
}

TEST(ExistingOutput, KeepsItsModeAndIsWrittenThroughALink) {
  const std::string dir = fresh_dir("existing");
  // A private file stays private.
  const std::string private_file = dir + "/private.mp4";
  fs::copy_file(media("video.mp4"), private_file);
  fs::permissions(private_file, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(bandfx({"apply", "Swirl", media("odd.mkv"), private_file, "--quiet", "-y"}).status, 0);
  struct stat st {};
  ASSERT_EQ(stat(private_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(probe(private_file, "v:0", "width"), "321") << "the file was rewritten";
  // A link keeps pointing at its target, which gets the new picture.
  fs::create_directories(dir + "/real");
  const std::string target = dir + "/real/target.mp4";
  fs::copy_file(media("video.mp4"), target);
  fs::create_symlink("real/target.mp4", dir + "/link.mp4");
  ASSERT_EQ(bandfx({"apply", "Swirl", media("odd.mkv"), dir + "/link.mp4", "--quiet", "-y"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir + "/link.mp4"));
  EXPECT_EQ(probe(target, "v:0", "width"), "321");
  EXPECT_EQ(files_in(dir + "/real"), std::vector<std::string>{"target.mp4"});
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"link.mp4", "private.mp4", "real"}));
}

}  // namespace
}  // namespace bandfx::cli_test
