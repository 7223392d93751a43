// Running the bandfx command and FFmpeg's tools from tests, on media the tests
// make themselves with the ffmpeg command's test sources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bandfx::cli_test {

struct Result {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string out, err;
};

// Runs a command (arguments quoted for the shell) and collects its output.
Result run(const std::vector<std::string>& args);
// Runs `bandfx` with --library set to the library built beside it.
Result bandfx(std::vector<std::string> args);

// A directory of this test process, removed when the process ends.
const std::string& scratch_dir();
// A new empty directory inside it.
std::string fresh_dir(const std::string& name);

// The path of one of the test media, made on first use: "clip.mp4" (2 s of
// 320x240 H.264 at 25 fps with AAC sine audio, 4:3 pixels, turned a
// quarter), "clip.mkv" (12 frames of 321x241 yuv420p FFV1 with FLAC audio),
// "clip-bgra.mkv" (12 frames of 161x121 bgra FFV1, no audio), "picture.png"
// (97x61 rgb24), "picture-rgba.png" (64x48 rgba, half-transparent),
// "picture.jpg", "tone.wav" (audio only), "garbage.mp4" (random bytes).
const std::string& media(const std::string& name);

// Every frame of the first video stream as raw bytes in FFmpeg pixel format
// `pix_fmt`, decoded by the ffmpeg command.
std::vector<std::uint8_t> decode_raw(const std::string& path, const std::string& pix_fmt);

// One ffprobe field of the first stream of `selector` ("v:0", "a:0"), or of
// the format when `selector` is empty.
std::string probe(const std::string& path, const std::string& selector, const std::string& entry);

// The packet checksums of the streams `selector` selects, copied without
// decoding (one line per packet: size and MD5).
std::vector<std::string> packet_checksums(const std::string& path, const std::string& selector);

// Names of the files in `dir`.
std::vector<std::string> files_in(const std::string& dir);

std::vector<std::uint8_t> read_file(const std::string& path);

}  // namespace bandfx::cli_test
