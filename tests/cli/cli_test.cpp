// End-to-end tests of the bandfx command on media made at test time: videos
// keep their frames, timing, metadata and untouched audio; lossless outputs
// equal direct calls of the library band for band; threads and (for the
// effects that allow it) band counts do not change the output; bad input
// fails with a message, an exit status and no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "frame/pixel_format.h"
#include "host/apply.h"
#include "hostkit/band_pool.h"
#include "interface/catalogue.h"
#include "interface/entry_points.h"
#include "tests/cli/cli_support.h"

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
  const std::string& in = media("clip.mp4");
  const std::string out = fresh_dir("video") + "/out.mp4";
  const Result r = bandfx({"apply", GetParam(), in, out, "--strength", "6000"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "no progress line when stderr is not a terminal";

  EXPECT_EQ(probe(out, "v:0", "nb_frames"), "50");
  EXPECT_EQ(probe(out, "v:0", "codec_name"), "h264");
  EXPECT_EQ(probe(out, "v:0", "width") + "x" + probe(out, "v:0", "height"), "320x240");
  EXPECT_EQ(probe(out, "v:0", "r_frame_rate"), "25/1");
  EXPECT_EQ(probe(out, "v:0", "sample_aspect_ratio"), "4:3");
  EXPECT_NEAR(std::stod(probe(out, "", "duration")), std::stod(probe(in, "", "duration")), 0.04);
  EXPECT_NEAR(std::stod(probe(out, "v:0", "duration")), 2.0, 0.04);
  // The rotation travels as the stream's display matrix.
  const auto rotation = [](const std::string& file) {
    return run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream_side_data=rotation", "-of",
                "default=noprint_wrappers=1:nokey=1", file})
        .out;
  };
  EXPECT_EQ(rotation(in), "-90\n");
  EXPECT_EQ(rotation(out), "-90\n");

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
                                         : std::size_t(w) * h * packed_bytes(family);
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
        fr->linesize[0] = w * packed_bytes(family);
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

TEST_P(Lossless, EqualsDirectCallsBandForBand) {
  const LosslessCase& c = GetParam();
  const std::string& in = media(c.input);
  const std::string out = fresh_dir("lossless") + "/" + output_name(c);
  std::vector<std::string> args = {"apply", c.effect, in, out, "--lossless", "--quiet", "--strength",
                                   std::to_string(c.strength)};
  if (c.strength_end) args.insert(args.end(), {"--strength-end", std::to_string(*c.strength_end)});
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Result r = bandfx(args);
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
  if (!find_effect(c.effect.c_str())->passes_through) {
    EXPECT_FALSE(actual == input) << "the output equals the input";
  }
}

std::vector<LosslessCase> lossless_cases() {
  std::vector<LosslessCase> cases;
  for (const auto& e : deterministic_effects()) {
    // YUV420P frames, taken as offered by every effect.
    cases.push_back({e, "clip.mkv", "yuv420p", kYUV420P, 5, {"--bands", "5", "--threads", "3"}, 5000, {}, "yuv420p"});
    // BGRA frames, where the effect takes them as offered.
    if (filter_check_format(e.c_str(), kBGRA) == kBGRA)
      cases.push_back({e, "clip-bgra.mkv", "bgra", kBGRA, 4, {"--bands", "4", "--threads", "4"}, 7000, {}, "bgra"});
  }
  // --format forces a format; for "Sketch" negotiation still comes first.
  cases.push_back({"Sketch", "clip-bgra.mkv", "bgra", kBGRA, 3, {"--format", "bgra", "--bands", "3"}, 5000, {}, "forced_bgra"});
  cases.push_back({"Swirl", "clip-bgra.mkv", "rgb24", kRGB24, 2, {"--format", "rgb24", "--bands", "2"}, 5000, {}, "forced_rgb24"});
  cases.push_back({"Motion Blur", "clip-bgra.mkv", "rgb24", kRGB24, 6, {"--format", "2", "--bands", "6"}, 9000, {}, "forced_code_2"});
  // A strength ramp releases and re-requests the block frame by frame.
  cases.push_back({"Vignette", "clip.mkv", "yuv420p", kYUV420P, 2, {"--bands", "2"}, 0, 10000, "ramp_up"});
  cases.push_back({"Zoom Blur", "clip-bgra.mkv", "bgra", kBGRA, 3, {"--bands", "3"}, 10000, 2000, "ramp_down"});
  // Pictures: RGB24 taken as offered; RGBA delivered as BGRA and back.
  cases.push_back({"Swirl", "picture.png", "rgb24", kRGB24, 3, {"--bands", "3"}, 5000, {}, "png_rgb24"});
  cases.push_back({"Pinch", "picture-rgba.png", "bgra", kBGRA, 5, {"--bands", "5"}, 8000, {}, "png_rgba"});
  // Without --bands: one band per thread.
  cases.push_back({"Emboss", "clip.mkv", "yuv420p", kYUV420P, 4, {"--threads", "4"}, 5000, {}, "default_bands"});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cli, Lossless, ::testing::ValuesIn(lossless_cases()),
                         [](const auto& info) { return test_name(info.param.effect + "_" + info.param.label); });

// --- Threads and bands ------------------------------------------------------

struct Runs {
  std::string effect, input;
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

class Threads : public ::testing::TestWithParam<Runs> {};

TEST_P(Threads, SameBandsOnOneOrEightThreadsGiveTheSameOutput) {
  const auto one = run_raw(GetParam().effect, GetParam().input, {"--bands", "6", "--threads", "1"});
  const auto eight = run_raw(GetParam().effect, GetParam().input, {"--bands", "6", "--threads", "8"});
  ASSERT_FALSE(one.empty());
  EXPECT_TRUE(one == eight);
}

std::vector<Runs> thread_runs() {
  std::vector<Runs> runs;
  for (const auto& e : deterministic_effects())
    for (const char* input : {"clip.mkv", "clip-bgra.mkv"}) runs.push_back({e, input});
  return runs;
}

INSTANTIATE_TEST_SUITE_P(Cli, Threads, ::testing::ValuesIn(thread_runs()), [](const auto& info) {
  return test_name(info.param.effect + "_" + info.param.input);
});

class BandCount : public ::testing::TestWithParam<Runs> {};

// These effects read only fixed neighbours of each sample, so where the frame
// is cut cannot matter.
TEST_P(BandCount, AnyNumberOfBandsGivesTheSameOutput) {
  const auto whole = run_raw(GetParam().effect, GetParam().input, {"--bands", "1"});
  ASSERT_FALSE(whole.empty());
  for (const char* bands : {"2", "7", "60"}) {
    EXPECT_TRUE(run_raw(GetParam().effect, GetParam().input, {"--bands", bands, "--threads", "7"}) == whole)
        << bands << " bands";
  }
}

INSTANTIATE_TEST_SUITE_P(Cli, BandCount,
                         ::testing::Values(Runs{"Motion Blur", "clip.mkv"}, Runs{"Motion Blur", "clip-bgra.mkv"},
                                           Runs{"Emboss", "clip.mkv"}, Runs{"Emboss", "clip-bgra.mkv"},
                                           Runs{"Sketch", "clip.mkv"}, Runs{"Sketch", "clip-bgra.mkv"}),
                         [](const auto& info) { return test_name(info.param.effect + "_" + info.param.input); });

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
      {media("clip.mp4"), dir + "/first-frame.png", "png"},       // a picture takes the first frame
      {media("clip-bgra.mkv"), dir + "/clip.mov", "h264"},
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
      {"unknown_effect", {"apply", "Sepia", "@in", "@out"}, 2, "unknown effect \"Sepia\"; the effects are:\n  Ground Glass"},
      {"missing_input", {"apply", "Swirl", "@in", "@out"}, 1, "cannot read", ""},
      {"input_is_directory", {"apply", "Swirl", "/", "@out"}, 1, "is a directory"},
      {"undecodable_input", {"apply", "Swirl", "@in", "@out"}, 1, "cannot decode", "garbage.mp4"},
      {"audio_only_input", {"apply", "Swirl", "@in", "@out"}, 1, "no video stream", "tone.wav"},
      {"unknown_output_format", {"apply", "Swirl", "@in", "@out.xyz"}, 1, "cannot tell an output format"},
      {"audio_only_output_format", {"apply", "Swirl", "@in", "@out.wav"}, 1, "cannot hold video"},
      {"output_directory_missing", {"apply", "Swirl", "@in", "/nonexistent/dir/out.mp4"}, 1, "no directory"},
      {"output_is_input", {"apply", "Swirl", "@in", "@in"}, 2, "is the input file itself"},
      {"strength_not_a_number", {"apply", "Swirl", "@in", "@out", "--strength", "strong"}, 2, "whole number"},
      {"strength_fraction", {"apply", "Swirl", "@in", "@out", "--strength", "0.5"}, 2, "whole number"},
      {"strength_too_large", {"apply", "Swirl", "@in", "@out", "--strength", "99999999999"}, 2, "whole number"},
      {"strength_end_not_a_number", {"apply", "Swirl", "@in", "@out", "--strength-end", "1e4"}, 2, "whole number"},
      {"no_threads", {"apply", "Swirl", "@in", "@out", "--threads", "0"}, 2, "--threads"},
      {"too_many_threads", {"apply", "Swirl", "@in", "@out", "--threads", "100000"}, 2, "--threads"},
      {"threads_not_a_number", {"apply", "Swirl", "@in", "@out", "--threads", "four"}, 2, "--threads"},
      {"no_bands", {"apply", "Swirl", "@in", "@out", "--bands", "0"}, 2, "--bands"},
      {"more_bands_than_row_pairs", {"apply", "Swirl", "@in", "@out", "--bands", "122"}, 2, "at most 121"},
      {"unknown_format", {"apply", "Swirl", "@in", "@out", "--format", "nv12"}, 2, "unknown --format \"nv12\""},
      {"bgr24_outside_sketch", {"apply", "Swirl", "@in", "@out", "--format", "bgr24"}, 2, "Sketch"},
      {"library_not_a_library", {"--library", "@in", "apply", "Swirl", "@in", "@out"}, 1, "cannot load the library"},
      {"library_missing", {"--library", "/nonexistent/libbandfx.so", "list"}, 1, "cannot load the library"},
      {"library_lacks_entry_point",
       {"--library", BANDFX_BROKEN_PLUGIN, "apply", "Swirl", "@in", "@out"}, 1, "lacks the entry point filter_video_frame"},
      {"no_command", {}, 2, "subcommand"},
      {"missing_output_argument", {"apply", "Swirl", "@in"}, 2, "OUTPUT"},
  };
}

INSTANTIATE_TEST_SUITE_P(Cli, BadInput, ::testing::ValuesIn(bad_cases()),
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
  const Result r = bandfx({"apply", "Swirl", media("clip.mkv"), out, "--bands", "500"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"out.mp4"});
  EXPECT_TRUE(read_file(out) == read_file(media("clip.mp4")));
}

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
  EXPECT_NE(apply_help.out.find("--strength-end"), std::string::npos);
  const Result version = run({BANDFX_CLI, "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("bandfx ") + BANDFX_VERSION + "\n");
}

TEST(Commands, FindsTheLibraryBesideItself) {
  const Result r = run({BANDFX_CLI, "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(fs::path(BANDFX_LIBRARY).lexically_normal().string()), std::string::npos) << r.out;
}

}  // namespace
}  // namespace bandfx::cli_test
