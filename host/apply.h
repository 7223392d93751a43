// SPDX-License-Identifier: MIT
// `bandfx apply`: one effect over every frame of a picture or video file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/effect_session.h"
#include "host/plugin.h"
#include "host/writer.h"

namespace bandfx::host {

// What happens to an output file that exists already, as the ffmpeg command
// does: a question on a terminal (refused where nothing can answer), -y, -n.
enum class Overwrite { kAsk, kYes, kNo };

// How an odd-sized frame of subsampled chroma is made even (--even), or kept.
enum class Even { kKeep, kPad, kCrop };

// One key of --strength over time: the strength at `seconds` into the output.
struct StrengthKey {
  double seconds;
  int value;
};

// The part of the input written (--start, --duration), in AV_TIME_BASE units
// from the input's start; duration < 0 for up to the end.
struct Trim {
  std::int64_t start = 0;
  std::int64_t duration = -1;
  bool any() const { return start > 0 || duration >= 0; }
};

struct ApplyOptions {
  std::string effect;  // a catalogue name
  std::string input, output;
  int strength = 5000;
  std::optional<int> strength_end;  // ramps linearly from `strength` on the first frame to this on the last
  // Frames first .. first + count - 1 of the input alone (in the order shown),
  // with the strengths of their places in it and no other stream: a piece of
  // a video rendered on its own, to be joined with the others.
  struct Piece {
    long long first = 0, count = 0;
  };
  std::optional<Piece> piece;
  std::vector<StrengthKey> keys;    // --strength as keys over time (in order), instead of one value
  Trim trim;
  BandSettings bands;
  EncodeChoice encode;
  Overwrite overwrite = Overwrite::kAsk;
  Even even = Even::kKeep;
  int video_stream = -1;  // --video-stream: which of the input's video streams (0 the first); -1 as ffmpeg picks
  bool no_audio = false, no_subtitles = false;
  std::string rate;  // a picture sequence's frame rate (25/1, 29.97, ntsc), or empty for FFmpeg's 25
  bool quiet = false;
};

// The strength of frame `index` of `total` when ramping from `first` to
// `last`: first + (last - first) * index / (total - 1), rounded to nearest.
int ramp_strength(int first, int last, long long index, long long total);

// The strength at `seconds` into the output: linear between the keys around
// it (rounded to nearest), the first key's before it, the last's after.
int keyframe_strength(const std::vector<StrengthKey>& keys, double seconds);

// --strength's text as keys over time, "0s:0,2.5s:8000,5s:0" (each time in
// FFmpeg's duration syntax, the value after its last colon; in increasing
// order); throws a usage Error.
std::vector<StrengthKey> parse_strength_keys(const std::string& text);

// A time of --start or --duration in FFmpeg's syntax (12.5, 1:02.5, 500ms),
// in AV_TIME_BASE units; throws a usage Error naming `option`.
std::int64_t parse_time(const std::string& text, const char* option);

// Decodes INPUT, runs the effect on every frame of its video stream, encodes
// the frames and copies the other streams into OUTPUT, the three at the same
// time on different frames. Throws Error; a failed or interrupted run leaves
// no output file behind.
void apply(const Plugin& plugin, const ApplyOptions& options);

// The signal (HUP, INT, TERM, PIPE, ... any that would end the process) that
// stopped the last apply(), or 0.
int caught_signal();

// Refuses an output that is the input itself or that cannot be created.
void check_paths(const std::string& input, const std::string& output);

// Refuses an existing output (any file of a sequence) unless `policy` or the
// user at the terminal allows it to be replaced.
void check_overwrite(const std::string& output, const std::string& input, Overwrite policy);

}  // namespace bandfx::host
