// SPDX-License-Identifier: MIT
// `bandfx apply`: one effect over every frame of a picture or video file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "effects/descriptor.h"
#include "host/effect_session.h"
#include "host/plugin.h"
#include "host/writer.h"

namespace bandfx::host {

// What happens to an output file that exists already, as the ffmpeg command
// does: a question on a terminal (refused where nothing can answer), -y, -n.
enum class Overwrite { kAsk, kYes, kNo };

// How an odd-sized frame of subsampled chroma is made even (--even), or kept.
enum class Even { kKeep, kPad, kCrop };

// One key of a value over time (--strength, --set): the value at `seconds`
// into the output.
struct Key {
  double seconds;
  double value;
};

// A block field set by --set FIELD=VALUE: one value throughout (a single key)
// or keys over time.
struct FieldSetting {
  int index;  // of the field in the effect's descriptor
  std::vector<Key> keys;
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
  std::vector<Key> keys;            // --strength as keys over time (in order), instead of one value
  std::vector<FieldSetting> fields;  // --set, each field once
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

// The value at `seconds` into the output: linear between the keys around it,
// the first key's before it, the last's after.
double keyframe_value(const std::vector<Key>& keys, double seconds);

// The strength at `seconds` into the output: keyframe_value rounded to
// nearest (within the int range).
int keyframe_strength(const std::vector<Key>& keys, double seconds);

// --strength's text as keys over time, "0s:0,2.5s:8000,5s:0" (each time in
// FFmpeg's duration syntax, the value after its last colon, a whole number;
// in increasing order); throws a usage Error.
std::vector<Key> parse_strength_keys(const std::string& text);

// --set's text, FIELD=VALUE or FIELD=TIME:VALUE,... (keys as --strength's, any
// number for a value), for a field of `effect` (its name in any case, '-' or
// '_' for blanks: center-x); throws a usage Error that names the effect's
// fields for a name it lacks and the field's range for a value outside it.
FieldSetting parse_field_setting(const EffectDescriptor& effect, const std::string& text);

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
