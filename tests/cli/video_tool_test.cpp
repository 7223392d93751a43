// SPDX-License-Identifier: MIT
// The bandfx command as a video editor uses it, on media like theirs made at
// test time: every output decodes; depth, chroma and alpha are kept where
// the output can hold them, and where they are not a note says so from what
// was encoded; pictures with palettes or odd sizes are written; the codec,
// its quality and speed can be chosen; existing outputs are replaced only
// when asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/writer.h"
#include "hostkit/settings.h"
#include "interface/catalogue.h"
#include "interface/entry_points.h"
#include "tests/cli/cli_support.h"
#include "tests/support/light_run.h"

namespace bandfx::cli_test {
namespace {

// One run and what its output must show. The output is written as `output`
// in a fresh directory.
struct ToolCase {
  std::string label;
  std::string input;   // a test medium
  std::string output;  // a file name
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> probes;  // "selector entry" -> value, as ffprobe shows it
  std::vector<std::string> notes;                           // each in a note on stderr; none: stderr is empty
  int frames;                                               // the output decodes to this many frames
  bool alpha = false;  // the output's first frame holds the input's alpha (128)
};

void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.label; }

// The first frame's alpha samples, decoded as a player with libvpx's VP9
// decoder reads them (FFmpeg's own leaves WebM's alpha out).
std::vector<std::uint8_t> first_alpha(const std::string& path) {
  const std::string raw = path + ".alpha";
  std::vector<std::string> cmd = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
  if (probe(path, "v:0", "codec_name") == "vp9") cmd.insert(cmd.end(), {"-c:v", "libvpx-vp9"});
  cmd.insert(cmd.end(), {"-i", path, "-frames:v", "1", "-vf", "alphaextract", "-f", "rawvideo", "-pix_fmt", "gray", raw});
  if (run(cmd).status != 0) return {};
  return read_file(raw);
}

// A tag of the first video stream (any case), or "".
std::string stream_tag(const std::string& path, const std::string& name) {
  std::string out = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream_tags=" + name,
                         "-of", "default=noprint_wrappers=1:nokey=1", path})
                        .out;
  return out.substr(0, out.find('\n'));
}

class Studio : public ::testing::TestWithParam<ToolCase> {};

TEST_P(Studio, OutputDecodesAndSaysWhatItChanged) {
  const ToolCase& c = GetParam();
  const std::string out = fresh_dir("studio") + "/" + c.output;
  std::vector<std::string> args = {"apply", "Swirl", media(c.input), out, "--quiet"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Result r = bandfx(args);
  ASSERT_EQ(r.status, 0) << r.err;
  if (c.notes.empty()) {
    EXPECT_EQ(r.err, "");
  }
  for (const std::string& n : c.notes) EXPECT_NE(r.err.find(n), std::string::npos) << n << " in\n" << r.err;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("bandfx: note: ", 0), 0u) << line;
  // Every frame decodes without a complaint of FFmpeg's.
  const Result decoded = run({"ffmpeg", "-nostdin", "-v", "error", "-i", out, "-f", "null", "-"});
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.err, "");
  EXPECT_EQ(decoded_frames(out), c.frames);
  for (const auto& [what, expected] : c.probes) {
    const auto space = what.find(' ');
    EXPECT_EQ(what.substr(0, space) == "tag" ? stream_tag(out, what.substr(space + 1))
                                             : probe(out, what.substr(0, space), what.substr(space + 1)),
              expected)
        << what;
  }
  const std::vector<std::uint8_t> alpha = first_alpha(out);
  if (c.alpha) {
    ASSERT_FALSE(alpha.empty()) << "no alpha in " << out;
    long long sum = 0;
    for (std::uint8_t a : alpha) sum += a;
    EXPECT_NEAR(static_cast<double>(sum) / static_cast<double>(alpha.size()), 128.0, 4.0);
  }
}

std::vector<ToolCase> studio_cases() {
  const std::string no_alpha = "is left out: ";
  const std::string nearest = "the nearest layout the effects take";
  return {
      // 10-bit 4:2:2 into QuickTime: ProRes stays ProRes; x264's H.264 gets
      // the tag of H.264, not of AVC-Intra (which would not decode). Both are
      // worked on in their 10 bits, so nothing is said.
      {"prores422_into_mov", "prores422.mov", "out.mov", {},
       {{"v:0 codec_name", "prores"}, {"v:0 profile", "HQ"}, {"v:0 pix_fmt", "yuv422p10le"}}, {}, 2},
      {"h264_422p10_into_mov", "x264-422p10.mkv", "out.mov", {},
       {{"v:0 codec_tag_string", "avc1"}, {"v:0 pix_fmt", "yuv422p10le"}}, {}, 2},
      // 10-bit H.264 stays High 10 / High 4:2:2.
      {"h264_420p10_stays_10_bits", "x264-420p10.mp4", "out.mp4", {},
       {{"v:0 codec_name", "h264"}, {"v:0 profile", "High 10"}, {"v:0 pix_fmt", "yuv420p10le"}}, {}, 3},
      {"h264_422p10_stays_10_bits", "x264-422p10.mkv", "out.mkv", {},
       {{"v:0 codec_name", "h264"}, {"v:0 profile", "High 4:2:2"}, {"v:0 pix_fmt", "yuv422p10le"}}, {}, 2},
      // Words the effects do not take: big-endian, 9 bits; worked on in the
      // nearest word layout, said, and written as deep.
      {"big_endian_words_said", "yuv420p10be.nut", "out.mkv", {}, {{"v:0 pix_fmt", "yuv420p10le"}},
       {"the yuv420p10be frames of", "are worked on in yuv420p10le, " + nearest}, 3},
      // An 8-bit --format works in 8 bits, said so.
      {"eight_bit_format_said", "x264-420p10.mp4", "out.mp4", {"--format", "yuv420p"},
       {{"v:0 pix_fmt", "yuv420p10le"}},
       {"the effects work on 8 bits per sample in yuv420p: the 10-bit frames of", "with 8 bits of precision"}, 3},
      {"nine_bits_said", "yuv420p9.nut", "out.mkv", {}, {{"v:0 codec_name", "h264"}, {"v:0 pix_fmt", "yuv420p10le"}},
       {"the yuv420p9le frames of", "are worked on in yuv420p10le, " + nearest}, 3},
      // Alpha kept where the output holds it.
      {"prores4444_keeps_alpha", "prores4444.mov", "out.mov", {},
       {{"v:0 codec_name", "prores"}, {"v:0 profile", "4444"}},
       {"the 12-bit frames of", "come back in yuva444p10le (10 bits, the nearest prores_ks takes)"}, 3, true},
      {"ffv1_alpha_into_mkv", "alpha-ffv1.mkv", "out.mkv", {}, {{"v:0 codec_name", "ffv1"}, {"v:0 pix_fmt", "yuva420p"}},
       {}, 3, true},
      {"vp9_alpha_into_webm", "alpha.webm", "out.webm", {}, {{"tag alpha_mode", "1"}}, {}, 3, true},
      {"rgba_png_into_mkv", "picture-rgba.png", "out.mkv", {}, {{"v:0 codec_name", "ffv1"}}, {}, 1, true},
      // Where it cannot: a note, nearest depth and chroma, and no tag claiming alpha.
      {"prores4444_into_mp4", "prores4444.mov", "out.mp4", {},
       {{"v:0 codec_name", "h264"}, {"v:0 pix_fmt", "yuv444p10le"}},
       {"yuv444p10le (10 bits, the nearest libx264 takes)", no_alpha + "libx264 encodes yuv444p10le"}, 3},
      {"ffv1_alpha_into_mp4", "alpha-ffv1.mkv", "out.mp4", {}, {{"v:0 pix_fmt", "yuv420p"}},
       {no_alpha + "libx264 encodes yuv420p"}, 3},
      {"vp9_alpha_as_h264", "alpha.webm", "out.mkv", {"--codec", "libx264"},
       {{"v:0 codec_name", "h264"}, {"tag alpha_mode", ""}}, {no_alpha + "libx264 encodes yuv420p"}, 3},
      {"yuv444p12_into_mp4", "yuv444p12.mkv", "out.mp4", {}, {{"v:0 pix_fmt", "yuv444p10le"}},
       {"12-bit frames of", "(10 bits, the nearest libx264 takes)"}, 3},
      // Pictures: a palette is written as RGBA; an odd JPEG stays JPEG.
      {"palette_png", "palette.png", "out.png", {}, {{"v:0 pix_fmt", "rgba"}}, {"the palette picture"}, 1},
      {"gif_into_gif", "anim.gif", "out.gif", {}, {{"v:0 codec_name", "gif"}}, {"gets a palette of its own"}, 3},
      {"rgba_into_gif", "picture-rgba.png", "out.gif", {}, {{"v:0 codec_name", "gif"}},
       {"and a transparent one where the input is transparent"}, 1},
      {"odd_jpeg", "odd.jpg", "out.jpg", {}, {{"v:0 width", "65"}, {"v:0 pix_fmt", "yuvj444p"}}, {}, 1},
      // Odd-sized 4:2:0: kept in 4:4:4 with a note, or made even.
      {"odd_420_said", "odd.mkv", "out.mp4", {}, {{"v:0 pix_fmt", "yuv444p"}}, {"--even pad or --even crop keeps yuv420p"},
       5},
      {"odd_420_padded", "odd.mkv", "out.mp4", {"--even", "pad"},
       {{"v:0 pix_fmt", "yuv420p"}, {"v:0 width", "322"}, {"v:0 height", "242"}}, {}, 5},
      {"odd_420_cropped", "odd.mkv", "out.mp4", {"--even", "crop"},
       {{"v:0 pix_fmt", "yuv420p"}, {"v:0 width", "320"}, {"v:0 height", "240"}}, {}, 5},
      // A sequence numbered from 1001, at the rate asked for.
      {"sequence_from_1001", "vfx/f%04d.png", "out.mkv", {"--rate", "24"}, {{"v:0 r_frame_rate", "24/1"}}, {}, 4},
      // Streams: the video stream ffmpeg picks (most pixels) or the one asked
      // for, the other copied; streams left out as asked.
      {"largest_video_stream", "two-videos.mkv", "out.mkv", {"--codec", "libx264"},
       {{"v:0 codec_name", "ffv1"}, {"v:1 codec_name", "h264"}, {"v:1 width", "160"}}, {}, 5},
      {"video_stream_chosen", "two-videos.mkv", "out.mkv", {"--video-stream", "0", "--codec", "libx264"},
       {{"v:0 codec_name", "h264"}, {"v:0 width", "64"}, {"v:1 codec_name", "ffv1"}}, {}, 5},
      {"audio_left_out", "clip.mp4", "out.mkv", {"--no-audio"}, {{"a:0 codec_name", ""}}, {}, 50},
      {"subtitles_left_out", "subtitled.mp4", "out.mkv", {"--no-subtitles"}, {{"s:0 codec_name", ""}}, {}, 25},
      // Audio the container cannot hold is converted to its usual codec, said.
      {"aac_into_mpg", "clip.mp4", "out.mpg", {}, {{"a:0 codec_name", "mp2"}}, {"(aac) of", "is converted to mp2"}, 50},
      {"pcm_into_mp4", "pcm.mov", "out.mp4", {}, {{"a:0 codec_name", "aac"}, {"a:0 sample_rate", "44100"}},
       {"(pcm_s16le) of", "is converted to aac"}, 25},
      // Codecs: the input's family by default, or the one asked for.
      {"hevc_stays_hevc", "hdr.mkv", "out.mkv", {}, {{"v:0 codec_name", "hevc"}, {"v:0 pix_fmt", "yuv420p10le"}},
       {}, 4},
      {"codec_asked_for", "video.mp4", "out.mkv", {"--codec", "hevc", "--preset", "ultrafast", "--crf", "30"},
       {{"v:0 codec_name", "hevc"}}, {}, 25},
      {"quantiser_for_mpeg4", "video.mp4", "out.avi", {"--codec", "mpeg4", "--crf", "8"}, {{"v:0 codec_name", "mpeg4"}},
       {}, 25},
  };
}

INSTANTIATE_TEST_SUITE_P(Cli, Studio, ::testing::ValuesIn(studio_cases()),
                         [](const auto& info) { return info.param.label; });

// What ffprobe says of the first video frame ("frame") or of the video stream
// ("stream") of `path`: layout, colour fields and HDR side data, each value
// as a number where it is a fraction (34000/50000 and 17/25 are the same).
std::map<std::string, std::string> colour_of(const std::string& path, const std::string& section) {
  const std::string fields = "pix_fmt,color_range,color_space,color_primaries,color_transfer";
  std::vector<std::string> cmd = {"ffprobe", "-v", "error", "-select_streams", "v:0", "-of", "default=noprint_wrappers=1"};
  if (section == "frame") cmd.insert(cmd.end(), {"-read_intervals", "%+#1", "-show_entries", "frame=" + fields + ":frame_side_data"});
  else cmd.insert(cmd.end(), {"-show_entries", "stream=" + fields + ":stream_side_data"});
  cmd.push_back(path);
  std::map<std::string, std::string> found;
  std::istringstream lines(run(cmd).out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    const auto slash = value.find('/');
    if (slash != std::string::npos && slash > 0 && std::isdigit(static_cast<unsigned char>(value[0])))
      value = std::to_string(std::stod(value.substr(0, slash)) / std::stod(value.substr(slash + 1)));
    if (key == "side_data_type") key += "=" + value;
    found.emplace(key, value);
  }
  return found;
}

// A 10-bit HDR10 HEVC clip comes back as it went in: the same layout, colour
// fields, mastering display and light levels, in the stream's own SEI (its
// frames) as in the container, with nothing to say.
TEST(Deep, HdrHevcKeepsLayoutColourAndSideData) {
  const std::string in = media("hdr10.mkv"), out = fresh_dir("hdr10") + "/out.mkv";
  const Result r = bandfx({"apply", "Vignette", in, out, "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(probe(out, "v:0", "codec_name"), "hevc");
  const auto source = colour_of(in, "frame");
  const auto frame = colour_of(out, "frame"), stream = colour_of(out, "stream");
  const char* keys[] = {"pix_fmt", "color_range", "color_space", "color_primaries", "color_transfer",
                        "side_data_type=Mastering display metadata", "red_x", "red_y", "green_x", "green_y", "blue_x",
                        "blue_y", "white_point_x", "white_point_y", "min_luminance", "max_luminance",
                        "side_data_type=Content light level metadata", "max_content", "max_average"};
  ASSERT_EQ(source.count("max_content"), 1u) << "the clip lacks its light levels";
  EXPECT_EQ(source.at("pix_fmt"), "yuv420p10le");
  for (const char* key : keys) {
    ASSERT_EQ(source.count(key), 1u) << key;
    EXPECT_EQ(frame.count(key) ? frame.at(key) : "none", source.at(key)) << key << " of the frames";
    EXPECT_EQ(stream.count(key) ? stream.at(key) : "none", source.at(key)) << key << " of the stream";
  }
}

// A 16-bit PNG with alpha stays 16-bit RGBA: its alpha word for word (low
// bytes and all; Emboss carries it), its colours worked on in 16 bits, not 8
// spread to 16.
TEST(Deep, SixteenBitPngKeepsItsAlphaAndDepth) {
  const std::string in = media("rgba64.png"), out = fresh_dir("rgba64") + "/out.png";
  const Result r = bandfx({"apply", "Emboss", in, out, "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("the rgba64be frames of " + in + " are worked on in rgba64le"), std::string::npos) << r.err;
  EXPECT_EQ(probe(out, "v:0", "pix_fmt"), "rgba64be");
  const std::vector<std::uint8_t> before = decode_raw(in, "rgba64le"), after = decode_raw(out, "rgba64le");
  ASSERT_EQ(after.size(), before.size());
  ASSERT_EQ(before.size(), 48u * 32 * 8);
  std::size_t alpha_differs = 0, colour_moved = 0, deep_colour = 0;
  for (std::size_t i = 0; i < after.size(); i += 2) {
    const int word = after[i] | after[i + 1] << 8, was = before[i] | before[i + 1] << 8;
    if (i % 8 == 6) {
      alpha_differs += word != was;
    } else {
      colour_moved += word != was;
      deep_colour += word % 257 != 0;  // 8 bits spread to 16 are multiples of 257
    }
  }
  EXPECT_EQ(alpha_differs, 0u);
  EXPECT_GT(colour_moved, 0u) << "Emboss changed nothing";
  EXPECT_GT(deep_colour, after.size() / 2 / 4 * 3 / 2) << "most colour words hold more than 8 bits";
}

// x264 writes its settings into the stream: --crf and --preset reach it.
TEST(Codecs, QualityAndPresetReachTheEncoder) {
  const std::string out = fresh_dir("crf") + "/out.mp4";
  const Result r = bandfx({"apply", "Swirl", media("video.mp4"), out, "-q", "--crf", "30", "--preset", "veryfast"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::uint8_t> bytes = read_file(out);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("crf=30.0"), std::string::npos);
  EXPECT_NE(text.find("subme=2"), std::string::npos) << "veryfast's";
}

TEST(Codecs, ChoicesThatCannotBeHadAreRefused) {
  const std::string dir = fresh_dir("bad-codec");
  const std::vector<std::vector<std::string>> refused = {
      {"--codec", "no-such-codec"}, {"--codec", "prores_ks", "--container", "webm"}, {"--codec", "ffv1", "--crf", "3"},
      {"--preset", "fast", "--codec", "png", "--container", "image2"}, {"--lossless", "--codec", "ffv1"},
      {"--rate", "24"} /* not a sequence */, {"--container", "no-such-format"}};
  for (const auto& extra : refused) {
    std::vector<std::string> args = {"apply", "Swirl", media("video.mp4"), dir + "/out.mkv", "-q"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Result r = bandfx(args);
    EXPECT_EQ(r.status, 2) << extra[1] << ": " << r.err;
    EXPECT_EQ(files_in(dir).size(), 0u) << extra[1];
  }
}

// A quarter-turned phone clip: the effect works on the picture as a player
// shows it (Motion Blur along the viewer's horizontal), and the output is
// upright, as an upright copy of the clip gives it, whatever the container.
TEST(Rotation, EffectsSeeThePictureAsShown) {
  const std::string dir = fresh_dir("rotation");
  const std::string upright = dir + "/upright.mkv";
  // The ffmpeg command turns the clip upright as it decodes it.
  ASSERT_EQ(run({"ffmpeg", "-nostdin", "-v", "error", "-i", media("turned.mp4"), "-c:v", "ffv1", upright}).status, 0);
  const std::string reference = dir + "/reference.mkv";
  ASSERT_EQ(bandfx({"apply", "Motion Blur", upright, reference, "--lossless", "-q"}).status, 0);
  for (const std::string name : {"out.mkv", "out.mp4"}) {
    const std::string out = dir + "/" + name;
    const Result r = bandfx({"apply", "Motion Blur", media("turned.mp4"), out, "--lossless", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probe(out, "v:0", "width") + "x" + probe(out, "v:0", "height"), "120x160") << name;
    EXPECT_TRUE(decode_raw(out, "yuv420p") == decode_raw(reference, "yuv420p")) << name;
  }
}

// A stream the container cannot hold: the advice names containers that do,
// and the option that leaves it out.
TEST(Streams, AdviceNamesAContainerThatHoldsTheStream) {
  const std::string dir = fresh_dir("advice");
  const Result r = bandfx({"apply", "Swirl", media("subtitled.mp4"), dir + "/out.mkv", "-q"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("(mov_text)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("such as .mov or .mp4"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--no-subtitles"), std::string::npos) << r.err;
  EXPECT_EQ(files_in(dir).size(), 0u);
}

// --start and --duration: the frames of that part of the input, the output's
// timestamps from 0, the audio copied for the same part.
TEST(Trims, StartAndDurationWriteThatPart) {
  const std::string dir = fresh_dir("trim");
  const std::string whole = dir + "/whole.mkv", part = dir + "/part.mkv";
  ASSERT_EQ(bandfx({"apply", "Swirl", media("clip.mp4"), whole, "--lossless", "-q"}).status, 0);
  const Result r = bandfx({"apply", "Swirl", media("clip.mp4"), part, "--lossless", "-q", "--start", "0.4",
                           "--duration", "00:00:01"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(decoded_frames(part), 25);
  EXPECT_NEAR(std::stod(probe(part, "v:0", "start_time")), 0.0, 0.001);
  EXPECT_NEAR(std::stod(probe(part, "", "duration")), 1.0, 0.05);
  // Each frame once, as decoded (the ffmpeg command would repeat one to keep a constant rate).
  const auto frames_of = [&](const std::string& path) {
    const std::string raw = path + ".yuv";
    run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt",
         "yuv420p", raw});
    return read_file(raw);
  };
  const std::vector<std::uint8_t> all = frames_of(whole), some = frames_of(part);
  const std::size_t frame = 240 * 320 * 3 / 2;  // the clip upright, 4:2:0
  ASSERT_EQ(all.size(), 50 * frame);
  EXPECT_TRUE(std::equal(some.begin(), some.end(), all.begin() + 10 * frame)) << "frames 10 to 34";
  EXPECT_EQ(probe(part, "a:0", "codec_name"), "aac");
  EXPECT_NEAR(std::stod(probe(part, "a:0", "start_time")), 0.0, 0.05);
  EXPECT_EQ(bandfx({"apply", "Swirl", media("clip.mp4"), dir + "/x.mkv", "--start", "soon"}).status, 2);
}

// Where the output's streams start, against the ffmpeg command's output from
// the same input (`ffmpeg [-ss T] -i IN -c:v libx264 -c:a copy OUT`, MPEG-1
// video into MPEG-PS): the
// input's start taken off with the streams' offsets kept (audio ahead of the
// picture, B-frames), MPEG-TS's clock started 1.4 s ahead (MPEG-PS's 0.5 s),
// --start as -ss.
// Within a frame: ffmpeg puts the first frame on the frame rate's grid, and
// x264 delays B-frames by a frame more in that time base. With --start the
// audio is left out, as ffmpeg's copy keeps the audio from the keyframe
// before -ss, ahead of the picture, where this host cuts it at --start.
struct StartCase {
  std::string label, input, extension;
  std::string start;              // --start and -ss, or empty
  std::string codec = "libx264";  // ffmpeg's video encoder
};

const std::vector<StartCase>& start_cases() {
  static const std::vector<StartCase> cases = {
      {"AtZeroWithPriming", "b-frames.mp4", "mkv", ""}, {"IntoMpegTs", "b-frames.mp4", "ts", ""},
      {"FromMpegTs", "small.ts", "mkv", ""},            {"MpegTsToMpegTs", "small.ts", "ts", ""},
      {"FromAnOffset", "offset.mkv", "mkv", ""},        {"AudioAhead", "audio-ahead.mkv", "mkv", ""},
      {"IntoMpegPs", "small.ts", "mpg", "", "mpeg1video"}, {"StartIntoMpegTs", "small.ts", "ts", "0.3"},
      {"StartFromAnOffset", "offset.mkv", "mp4", "0.3"}};
  return cases;
}

class Starts : public ::testing::TestWithParam<int> {};

TEST_P(Starts, AsTheFfmpegCommandStartsThem) {
  // Two encodes a case, about a second each in instrumented builds: there half the table runs.
  if (!test::runs_in_share(GetParam(), 2)) GTEST_SKIP() << "the other half runs in instrumented builds";
  const StartCase& c = start_cases()[static_cast<std::size_t>(GetParam())];
  const std::string dir = fresh_dir("starts");
  const std::string theirs = dir + "/ffmpeg." + c.extension, ours = dir + "/bandfx." + c.extension;
  std::vector<std::string> ffmpeg = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
  std::vector<std::string> bandfx_args = {"apply", "Swirl", media(c.input), ours, "-q"};
  if (!c.start.empty()) {
    ffmpeg.insert(ffmpeg.end(), {"-ss", c.start});
    bandfx_args.insert(bandfx_args.end(), {"--start", c.start, "--no-audio"});
  }
  ffmpeg.insert(ffmpeg.end(), {"-i", media(c.input), "-c:v", c.codec});
  if (c.start.empty()) ffmpeg.insert(ffmpeg.end(), {"-c:a", "copy"});
  else ffmpeg.push_back("-an");
  ffmpeg.push_back(theirs);
  ASSERT_EQ(run(ffmpeg).status, 0);
  const Result r = bandfx(bandfx_args);
  ASSERT_EQ(r.status, 0) << r.err;
  const double frame = 1.0 / 25 + 0.001;
  for (const std::string selector : {"v:0", "a:0"}) {
    const std::string expected = probe(theirs, selector, "start_time");
    EXPECT_EQ(probe(ours, selector, "start_time").empty(), expected.empty()) << selector;
    if (expected.empty()) continue;
    EXPECT_NEAR(std::stod(probe(ours, selector, "start_time")), std::stod(expected), frame) << selector;
  }
}

INSTANTIATE_TEST_SUITE_P(Cli, Starts, ::testing::Range(0, static_cast<int>(start_cases().size())),
                         [](const auto& info) { return start_cases()[static_cast<std::size_t>(info.param)].label; });

// --strength keys over time: linear between them, as --strength-end's ramp
// over the same frames (1 s at 25 fps: 400 a frame).
TEST(Keyframes, StrengthKeysOverTime) {
  const std::string dir = fresh_dir("keys");
  const std::string keyed = dir + "/keyed.mkv", ramp = dir + "/ramp.mkv";
  ASSERT_EQ(bandfx({"apply", "Swirl", media("video.mp4"), keyed, "--lossless", "-q", "--strength", "0s:0,960ms:9600"})
                .status,
            0);
  ASSERT_EQ(bandfx({"apply", "Swirl", media("video.mp4"), ramp, "--lossless", "-q", "--strength", "0",
                    "--strength-end", "9600"})
                .status,
            0);
  EXPECT_TRUE(decode_raw(keyed, "yuv420p") == decode_raw(ramp, "yuv420p"));
  for (const std::string bad : {"0s:0,0s:5", "1s", "0s:x", "0s:0,2s:8000"}) {
    std::vector<std::string> args = {"apply", "Swirl", media("video.mp4"), dir + "/bad.mkv", "--strength", bad};
    if (bad == "0s:0,2s:8000") args.insert(args.end(), {"--strength-end", "1"});
    EXPECT_EQ(bandfx(args).status, 2) << bad;
  }
}

// --set: fields of the block set by name, one value or keys over time. The
// frames are the library's for the strength's block with the fields written
// over it, frame by frame (a block made again for each value); a --library's
// block takes them as the built-in one does.
struct FieldCase {
  std::string label, effect;
  std::vector<std::string> sets;  // --set's values
  // The value of each field set on each of five.mkv's five frames (0.04 s apart).
  std::vector<std::pair<std::string, std::vector<double>>> frames;
  bool loaded = false;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.label; }

class Fields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(Fields, FramesOfTheBlockWithTheFieldsSet) {
  const FieldCase& c = GetParam();
  const std::string out = fresh_dir("fields") + "/out.mkv";
  std::vector<std::string> args = {"apply", c.effect, media("five.mkv"), out, "--lossless", "-q", "--bands", "1"};
  for (const std::string& set : c.sets) args.insert(args.end(), {"--set", set});
  const Result r = c.loaded ? bandfx_loaded(args) : bandfx(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const int w = 64, h = 48;
  const std::size_t luma = w * h, chroma = luma / 4, frame = luma + 2 * chroma;
  std::vector<std::uint8_t> input = decode_raw(media("five.mkv"), "yuv420p"), expected(input.size());
  ASSERT_EQ(input.size(), 5 * frame);
  const EffectDescriptor& effect = hostkit::effect_named(c.effect);
  ASSERT_GE(filter_check_format(effect.name, kYUV420P), 0);
  for (std::size_t f = 0; f < 5; ++f) {
    hostkit::Settings settings(effect);
    for (const auto& [name, values] : c.frames) settings.set_field(name, values[f]);
    const hostkit::ParamBlock block = settings.make_block();
    AVFrame src{}, dst{};
    for (AVFrame* fr : {&src, &dst}) {
      std::uint8_t* base = (fr == &src ? input.data() : expected.data()) + f * frame;
      fr->width = w;
      fr->height = h;
      fr->format = kYUV420P;
      fr->data[0] = base;
      fr->data[1] = base + luma;
      fr->data[2] = base + luma + chroma;
      fr->linesize[0] = w;
      fr->linesize[1] = fr->linesize[2] = w / 2;
    }
    ASSERT_EQ(filter_video_frame(&dst, &src, effect.name, block.get(), nullptr, 0, h), 0);
  }
  const std::vector<std::uint8_t> actual = decode_raw(out, "yuv420p");
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t f = 0; f < 5; ++f)
    EXPECT_TRUE(std::equal(actual.begin() + f * frame, actual.begin() + (f + 1) * frame, expected.begin() + f * frame))
        << "frame " << f;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Fields,
    ::testing::Values(FieldCase{"Constant", "Swirl", {"angle=90"}, {{"angle", {90, 90, 90, 90, 90}}}},
                      FieldCase{"Keyed", "Swirl", {"angle=0s:0,160ms:80"}, {{"angle", {0, 20, 40, 60, 80}}}},
                      // Dashed names; a field that does not follow the strength; keys after the start.
                      FieldCase{"TwoFieldsOneKeyed", "motion-blur", {"angle=-45", "amount=40ms:10,120ms:30"},
                                {{"angle", {-45, -45, -45, -45, -45}}, {"amount", {10, 10, 20, 30, 30}}}},
                      FieldCase{"LoadedLibrary", "Vignette", {"center_x=0.25", "outer-radius=0s:2,160ms:1"},
                                {{"center_x", {0.25, 0.25, 0.25, 0.25, 0.25}},
                                 {"outer_radius", {2, 1.75, 1.5, 1.25, 1}}},
                                true}),
    [](const auto& info) { return info.param.label; });

// What --set refuses, with the names or range allowed; and every field of the
// catalogue listed by the name --set takes.
TEST(Fields, RefusedWithWhatIsAllowed) {
  const std::string dir = fresh_dir("fields");
  struct Refused {
    std::string effect;
    std::vector<std::string> sets;
    std::string says;
  };
  const Refused cases[] = {
      {"Swirl", {"spin=3"}, "\"Swirl\" has no field \"spin\"; its fields are center-x, center-y, radius, angle"},
      {"Comicbook", {"angle=1"}, "\"Comicbook\" has no field \"angle\"; it has no fields"},
      {"Swirl", {"angle=fast"}, "--set angle takes a number, or keys over time"},
      {"Swirl", {"angle"}, "--set takes FIELD=VALUE"},
      {"Swirl", {"angle=400"}, "field \"angle\" of \"Swirl\" takes 0 to 360 (degrees), not 400"},
      {"Motion Blur", {"angle=0s:0,1s:-200"}, "field \"angle\" of \"Motion Blur\" takes -180 to 180 (degrees), not -200"},
      {"Swirl", {"angle=1s:0,0s:90"}, "--set angle key \"0s:90\" is not later than the key before it"},
      {"Swirl", {"angle=0s:x"}, "--set angle key \"0s:x\" has no number"},
      {"Swirl", {"angle=10", "angle=20"}, "--set angle is given twice"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // A process each, slow to start in instrumented builds: there half of them run.
    if (!test::runs_in_share(static_cast<int>(i), 2)) continue;
    const Refused& c = cases[i];
    std::vector<std::string> args = {"apply", c.effect, media("five.mkv"), dir + "/out.mkv", "-q"};
    for (const std::string& set : c.sets) args.insert(args.end(), {"--set", set});
    const Result r = bandfx(args);
    EXPECT_EQ(r.status, 2) << c.sets.front();
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_TRUE(files_in(dir).empty());
  const std::string list = bandfx({"list"}).out;
  for (const EffectDescriptor* e : catalogue())
    for (int i = 0; i < e->field_count; ++i)
      EXPECT_NE(list.find(" " + hostkit::dashed_name(e->fields[i].name) + " "), std::string::npos) << e->fields[i].name;
}

// The check before a file is moved into place finds what FFmpeg's QuickTime
// muxer writes for 10-bit 4:2:2 H.264 of 1280x720 (tagged AVC-Intra).
TEST(Playable, FirstFramesDecodedBack) {
  EXPECT_EQ(host::first_frames_failure(media("x264-422p10.mkv")), "");
  EXPECT_NE(host::first_frames_failure(media("avc-intra-tagged.mov")), "");
  EXPECT_NE(host::first_frames_failure(media("garbage.mp4")), "");
}

// An existing output is replaced as the ffmpeg command replaces one: with -y,
// never with -n, after a yes on a terminal, and never without one.
TEST(Overwrite, AskedOnATerminalRefusedElsewhere) {
  const std::string dir = fresh_dir("overwrite");
  const std::string out = dir + "/out.png";
  const auto kept = [&] { return read_file(out) == std::vector<std::uint8_t>{'o', 'l', 'd'}; };
  const auto reset = [&] { std::ofstream(out) << "old"; };
  const std::vector<std::string> apply = {"apply", "Swirl", media("picture.png"), out};
  struct Run {
    std::vector<std::string> extra;
    int status;
    bool replaced;
    std::string says;
  };
  for (const Run& c : {Run{{}, 1, false, "give -y to overwrite"}, Run{{"-n"}, 1, false, "not overwriting (-n)"},
                       Run{{"-y"}, 0, true, ""}}) {
    reset();
    std::vector<std::string> args = apply;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result r = bandfx(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(!kept(), c.replaced);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(bandfx({"apply", "Swirl", media("picture.png"), out, "-y", "-n"}).status, 2);
  // util-linux's script runs the command on a terminal, its input the answer.
  for (const std::string answer : {"y", "n"}) {
    reset();
    const std::string line = "printf '" + answer + "\\n' | script -qec \"'" + BANDFX_CLI + "' apply Swirl '" +
                             media("picture.png") + "' '" + out + "'\" /dev/null";
    const Result r = run({"sh", "-c", line});
    EXPECT_NE(r.out.find("Overwrite? [y/N]"), std::string::npos) << r.out;
    EXPECT_EQ(kept(), answer == "n") << r.out;
  }
}

}  // namespace
}  // namespace bandfx::cli_test
