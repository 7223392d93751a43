// SPDX-License-Identifier: MIT
// `bandfx apply`: one effect over every frame of a picture or video file.
#pragma once

#include <optional>
#include <string>

#include "host/effect_session.h"
#include "host/plugin.h"
#include "host/writer.h"

namespace bandfx::host {

// What happens to an output file that exists already, as the ffmpeg command
// does: a question on a terminal (refused where nothing can answer), -y, -n.
enum class Overwrite { kAsk, kYes, kNo };

// How an odd-sized frame of subsampled chroma is made even (--even), or kept.
enum class Even { kKeep, kPad, kCrop };

struct ApplyOptions {
  std::string effect;  // a catalogue name
  std::string input, output;
  int strength = 5000;
  std::optional<int> strength_end;  // ramps linearly from `strength` on the first frame to this on the last
  BandSettings bands;
  EncodeChoice encode;
  Overwrite overwrite = Overwrite::kAsk;
  Even even = Even::kKeep;
  std::string rate;  // a picture sequence's frame rate (25/1, 29.97, ntsc), or empty for FFmpeg's 25
  bool quiet = false;
};

// The strength of frame `index` of `total` when ramping from `first` to
// `last`: first + (last - first) * index / (total - 1), rounded to nearest.
int ramp_strength(int first, int last, long long index, long long total);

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
