// SPDX-License-Identifier: MIT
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
// Runs `bandfx` with its built-in library.
Result bandfx(std::vector<std::string> args);
// Runs `bandfx` with --library set to the shared library built beside it.
Result bandfx_loaded(std::vector<std::string> args);

// A run of `bandfx` going on beside the test.
struct Started {
  int pid = -1;
  std::string err_path;  // its stderr
};
// Starts `bandfx` with `args`, stdin from /dev/null, stderr to a file. Every
// signal starts with its default action, but `ignored` (when not 0), which
// starts ignored, as nohup leaves SIGHUP.
Started start_bandfx(std::vector<std::string> args, int ignored = 0);
// Waits until an entry whose name starts with `marker` and is not in `known`
// appears in `dir` (its name), or the run ends (empty).
std::string wait_for_entry(const Started& run, const std::string& dir, const std::string& marker,
                           const std::vector<std::string>& known = {});
// Waits for the run to end.
Result wait_for(const Started& run);

// Starts `bandfx` with `args`, waits until an entry whose name starts with
// `marker` appears in `dir` (or the run ends), sends it `signal` and returns
// how it ended (status -1 when the signal ended it), `ignored` as for start_bandfx.
Result bandfx_signalled(std::vector<std::string> args, const std::string& dir, const std::string& marker, int signal,
                        int ignored = 0);

// A directory of this test process, removed when the process ends.
const std::string& scratch_dir();
// A new empty directory inside it.
std::string fresh_dir(const std::string& name);

// The path of one of the test media, made on first use: "clip.mp4" (2 s of
// 320x240 H.264 at 25 fps with AAC sine audio, 4:3 pixels, turned a
// quarter), "clip.mkv" (12 frames of 321x241 yuv420p FFV1 with FLAC audio),
// "clip-bgra.mkv" (12 frames of 161x121 bgra FFV1, no audio), "picture.png"
// (97x61 rgb24), "picture-rgba.png" (64x48 rgba, half-transparent),
// "picture.jpg", "tone.wav" (audio only), "garbage.mp4" (random bytes);
// "video.mp4" (1 s of 160x120 H.264 at 25 fps, time base 1/12800, no audio),
// "turned.mp4" (video.mp4 turned a quarter), "turned-yuv422p.mp4",
// "turned-yuv444p.mp4", "turned-yuv420p10le.mp4" and "turned-yuv422p10le.mp4" (10 frames of 160x120
// H.264 in that layout, turned a quarter), "video.ts" (100 frames of
// 160x120 MPEG-2 at 25 fps, no audio), "clip.ts" (2 s of 160x120 MPEG-2 at
// 25 fps with MP2 audio), "joined.ts" and "joined-video.ts" (clip.ts and
// video.ts twice over, their timestamps starting again), "overlap.ts" (two 1 s
// clips like clip.ts, the second starting 0.05 s before the first ends),
// "fast.mkv" (20 frames of FFV1 5 ms apart), "b-frames.mp4" (0.6 s of 64x48
// H.264 with B-frames and AAC audio), "small.ts" (the same in MPEG-2 and MP2,
// starting at MPEG-TS's 1.4 s), "offset.mkv" (the same in FFV1 and FLAC,
// starting at 3.2 s), "audio-ahead.mkv" (its video starting 0.48 s after its
// FLAC audio), "five.mkv" (5 frames of 64x48 yuv420p FFV1 at 25 fps),
// "odd.mkv" (5 frames of 321x241 yuv420p FFV1, no audio), "long.mp4" (10 s of
// 480x270 MPEG-4 Visual, slow enough to interrupt), "cut.mp4" (clip.mp4 cut
// short), "deep.png" (48x32 rgb48), "interlaced.mkv" (10 frames of
// top-field-first H.264), "hdr.mkv" (4 frames of 10-bit HEVC with HDR10
// metadata in the stream), "chapters.mkv" (odd.mkv with a title and two
// chapters), "frames/img%03d.png" (8 numbered pictures); "prores422.mov"
// (2 frames of 1280x720 ProRes 422 HQ, 10-bit), "x264-422p10.mkv" (the same in
// 10-bit 4:2:2 H.264), "avc-intra-tagged.mov" (that H.264 copied into .mov by
// the ffmpeg command, which tags it as AVC-Intra), "prores4444.mov",
// "alpha.webm" (VP9) and "alpha-ffv1.mkv" (yuva420p) (3 frames of 64x48,
// alpha 128 throughout), "yuv444p12.mkv" (3 frames of 64x48 FFV1),
// "palette.png" (64x48 pal8), "anim.gif" (3 frames), "odd.jpg" (65x37 4:2:0),
// "vfx/f%04d.png" (4 pictures numbered from 1001, as VFX sequences are),
// "two-videos.mkv" (5 frames of 64x48, then of 160x120, FFV1),
// "subtitled.mp4" (video.mp4 with a mov_text subtitle), "pcm.mov" (1 s of
// 160x120 H.264 with 16-bit PCM audio); "x264-420p10.mp4" (3 frames of 64x48
// 10-bit 4:2:0 H.264), "yuv420p10be.nut" and "yuv420p9.nut" (3 raw frames of
// 64x48), "hdr10.mkv" (3 frames of 64x48 10-bit HEVC tagged PQ/BT.2020 with
// mastering display and light levels), "rgba64.png" (48x32, 16-bit alpha
// whose low bytes differ from the high ones).
const std::string& media(const std::string& name);

// Every frame of the first video stream as raw bytes in FFmpeg pixel format
// `pix_fmt`, decoded by the ffmpeg command.
std::vector<std::uint8_t> decode_raw(const std::string& path, const std::string& pix_fmt);

// One ffprobe field of the first stream of `selector` ("v:0", "a:0"), or of
// the format when `selector` is empty.
std::string probe(const std::string& path, const std::string& selector, const std::string& entry);

// How many frames of the first video stream ffprobe decodes; -1 when none is found.
int decoded_frames(const std::string& path);

// The packet checksums of the streams `selector` selects, copied without
// decoding (one line per packet: size and MD5).
std::vector<std::string> packet_checksums(const std::string& path, const std::string& selector);

// Names of the files in `dir`.
std::vector<std::string> files_in(const std::string& dir);

std::vector<std::uint8_t> read_file(const std::string& path);

}  // namespace bandfx::cli_test
