// SPDX-License-Identifier: MIT
#include "tests/cli/cli_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

namespace bandfx::cli_test {
namespace fs = std::filesystem;

namespace {

// Inside single quotes the shell expands nothing, so spaces, `$` and `%` pass through as they are
// and an empty argument survives as ''. A quote within the text closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Reads in binary, so media bytes come back unchanged. A file that cannot be opened gives an empty
// string, not an error, the same as an empty file.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Scratch {
  std::string path;
  Scratch() {
    // mkdtemp replaces the X's in this very buffer, so it needs writable storage, and the path is
    // taken from it only after the call.
    std::string pattern = (fs::temp_directory_path() / "bandfx-cli-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
    path = pattern;
  }
  ~Scratch() {
    // The overload with an error code reports failure without throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// The ffmpeg command of this FFmpeg cannot set a rotation, so the test clip
// gets one by hand: the transformation matrix in the first track header (the
// video's) becomes a quarter turn, as a phone camera writes it.
void rotate_first_track(const std::string& path) {
  std::string bytes = slurp(path);
  // The offset found is that of the box's type; the byte four further on is its version. Version 1
  // stores 64-bit times and a longer duration, which would move the matrix, so only version 0 is
  // accepted.
  const auto at = bytes.find("tkhd");
  if (at == std::string::npos || bytes[at + 4] != 0) throw std::runtime_error("no version-0 tkhd in " + path);
  // After the type: version and flags (4), times, track id, reserved and
  // duration (20), reserved (8), layer, group, volume, reserved (8).
  const std::size_t matrix = at + 4 + 4 + 20 + 8 + 8;
  // The matrix goes row by row. The first two columns are 16.16 fixed point, so 0x10000 is 1 and
  // 0xFFFF0000 is -1; the last column is 2.30, where 0x40000000 is 1.
  const std::uint32_t quarter_turn[9] = {0, 0x10000, 0, 0xFFFF0000u, 0, 0, 0, 0, 0x40000000};
  // MP4 numbers are big-endian: the shifts 24, 16, 8 and 0 write 0x10000 as the bytes 00 01 00 00.
  // The bytes are replaced in place, so the file keeps its length and the offsets stored in it
  // still hold.
  for (int i = 0; i < 9; ++i)
    for (int b = 0; b < 4; ++b) bytes[matrix + 4 * i + b] = static_cast<char>(quarter_turn[i] >> (24 - 8 * b));
  // The unnamed stream closes at the end of the statement, so the file is complete before another
  // program opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Makes or decodes media through run(). A failure throws with ffmpeg's own message, so a test
// stops here and does not go on with a missing or partial file.
void ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> cmd = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
  cmd.insert(cmd.end(), args.begin(), args.end());
  const Result r = run(cmd);
  if (r.status != 0) throw std::runtime_error("ffmpeg failed: " + r.err);
}

// Lines a program prints that say nothing about the run: x265 reports a
// NUMA node whose CPUs it cannot read (containers and chroots without
// /sys) as an error, then encodes on its default pool all the same.
std::string without_harmless_lines(const std::string& err) {
  // Whole lines are compared, so the text must stay letter for letter as the encoder prints it,
  // its spelling included.
  static const std::string kHarmless[] = {"x265 [error]: Failed to genrate CPU mask"};
  std::string kept;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (std::find(std::begin(kHarmless), std::end(kHarmless), line) == std::end(kHarmless)) kept += line + "\n";
  }
  // The loop ends each kept line with a newline, even a last one that had none. For "a\nb" it
  // builds "a\nb\n", and this takes the extra newline off again.
  if (!err.empty() && err.back() != '\n' && !kept.empty()) kept.pop_back();
  return kept;
}

}  // namespace

// Output goes to files, not pipes, so a command that prints a lot cannot block on a full pipe.
// Standard input is empty, so nothing waits for a key. A command the shell cannot find ends with
// status 127.
Result run(const std::vector<std::string>& args) {
  // Numbers the output files, so a run inside another helper, such as the ffmpeg call of a nested
  // media(), does not overwrite files still to be read.
  static int counter = 0;
  const std::string base = scratch_dir() + "/run" + std::to_string(counter++);
  std::string cmd;
  for (const auto& a : args) cmd += quote(a) + " ";
  cmd += "</dev/null >" + quote(base + ".out") + " 2>" + quote(base + ".err");
  const int raw = std::system(cmd.c_str());
  Result r;
  // std::system returns a wait status, not the exit code: on Linux an exit with 2 arrives as 0x200
  // and is unpacked to 2 here. A shell that could not be started, or was ended by a signal,
  // becomes -1.
  r.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(base + ".out");
  // Filtered here, so that tests can require stderr to be empty.
  r.err = without_harmless_lines(slurp(base + ".err"));
  return r;
}

Result bandfx(std::vector<std::string> args) {
  args.insert(args.begin(), BANDFX_CLI);
  return run(args);
}

Result bandfx_loaded(std::vector<std::string> args) {
  // The option stands before the subcommand, so the caller's arguments can begin with `apply`,
  // `list` or `--version` as they do for bandfx().
  args.insert(args.begin(), {BANDFX_CLI, "--library", BANDFX_LIBRARY});
  return run(args);
}

// Forks and executes the command directly, without a shell, so that the pid is that of `bandfx`
// itself and a signal sent to it reaches the run. The caller ends with wait_for(), which collects
// the child.
Started start_bandfx(std::vector<std::string> args, int ignored) {
  static int counter = 0;
  args.insert(args.begin(), BANDFX_CLI);
  Started run;
  run.err_path = scratch_dir() + "/started" + std::to_string(counter++) + ".err";
  run.pid = fork();
  if (run.pid == 0) {
    // The pointers refer to the strings in `args`, which the child has as its own copy and must
    // not change before execv. The null at the end marks the end of the list for execv.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child leaves with _exit, here and below. A plain exit would run the destructors of
    // static objects copied from the parent, among them the one that deletes the shared scratch
    // directory.
    if (!std::freopen(run.err_path.c_str(), "w", stderr) || !std::freopen("/dev/null", "r", stdin)) _exit(127);
    // Ignored signals stay ignored across execv, so a test runner started under nohup would
    // otherwise pass that on. SIGKILL and SIGSTOP cannot be changed; those calls fail without
    // effect. With `ignored` 0 no signal matches, and each one gets its default action.
    for (int s = 1; s < NSIG; ++s) std::signal(s, s == ignored ? SIG_IGN : SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    // The mask of blocked signals is inherited across execv too; a blocked signal would stay
    // pending and not stop the run.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails; 127 is also what a shell returns for a command it cannot
    // find.
    _exit(127);
  }
  return run;
}

std::string wait_for_entry(const Started& run, const std::string& dir, const std::string& marker,
                           const std::vector<std::string>& known) {
  for (int tries = 0; tries < 2000; ++tries) {  // at most 20 s
    // Zeroed on every turn: with WNOHANG, waitid also returns 0 when the child is still running,
    // and si_pid then stays 0.
    siginfo_t info {};
    // WNOWAIT leaves the ended child uncollected, so wait_for() can still read its status. The
    // check comes before the directory is listed, so an entry left by a run already seen to have
    // ended is not reported.
    if (waitid(P_PID, run.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == run.pid) return "";
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      // rfind with position 0 tests the start of the name only. `known` leaves out entries that
      // were there before, such as the folder of an earlier run with the same prefix.
      if (name.rfind(marker, 0) == 0 && std::find(known.begin(), known.end(), name) == known.end()) return name;
    }
    usleep(10000);
  }
  // Time ran out. The answer is the same as for a run that ended, so bandfx_signalled() then waits
  // for the run without sending the signal.
  return "";
}

// Collects the child, so it is called once for each started run. Standard output is not captured
// for these runs, and `out` stays empty.
Result wait_for(const Started& run) {
  int status = 0;
  waitpid(run.pid, &status, 0);
  Result r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = without_harmless_lines(slurp(run.err_path));
  return r;
}

Result bandfx_signalled(std::vector<std::string> args, const std::string& dir, const std::string& marker, int signal,
                        int ignored) {
  const Started run = start_bandfx(std::move(args), ignored);
  // The entry shows that the run has got as far as making its temporary folder. If none came, the
  // status is the run's own, and the words added to `err` explain why a test expecting the signal
  // fails.
  if (wait_for_entry(run, dir, marker).empty()) {
    Result r = wait_for(run);
    r.err += "(ended before the signal)";
    return r;
  }
  usleep(100000);  // into the frames
  // The child is not collected yet, so its pid still belongs to it even if it has just ended; the
  // signal then does nothing and wait_for() reports the normal exit.
  kill(run.pid, signal);
  return wait_for(run);
}

// The directory is made on the first call and removed when static objects are destroyed, at a
// normal exit. Each later call returns the same path.
const std::string& scratch_dir() {
  static Scratch scratch;
  return scratch.path;
}

std::string fresh_dir(const std::string& name) {
  // One counter serves all names, so calls with "video" and then "bad" give video0 and bad1, and a
  // repeated name gets a new directory.
  static int counter = 0;
  const std::string dir = scratch_dir() + "/" + name + std::to_string(counter++);
  fs::create_directories(dir);
  return dir;
}

namespace {

// The media of the timing and pipe tests: MPEG-TS clips, joined ones, and
// frames closer than a GIF's tick. False for a name that is not one of them.
bool make_timing_medium(const std::string& name, const std::string& path) {
  // 4 s at 25 fps are the 100 frames that the pipe tests count.
  if (name == "video.ts") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=4", "-c:v", "mpeg2video", path});
  } else if (name == "clip.ts") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "mpeg2video", "-c:a", "mp2", path});
  } else if (name == "joined.ts" || name == "joined-video.ts") {
    // Two runs of a stream whose timestamps start over, as `cat` joins them.
    const std::string once = slurp(media(name == "joined.ts" ? "clip.ts" : "video.ts"));
    // MPEG-TS is a plain run of packets, so files can be joined byte after byte. Two copies of
    // clip.ts make 2 x 50 = 100 frames, two of video.ts 200.
    std::ofstream(path, std::ios::binary) << once << once;
  } else if (name == "overlap.ts") {
    const auto part = [&](const std::string& file, const std::string& offset) {
      ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
              "sine=duration=1:sample_rate=48000", "-c:v", "mpeg2video", "-c:a", "mp2", "-output_ts_offset", offset,
              file});
      return slurp(file);
    };
    // The first part lasts 1 s and the second starts at 0.95 s, so timestamps go back by 0.05 s
    // where they meet.
    std::ofstream(path, std::ios::binary) << part(path + ".1.ts", "0") << part(path + ".2.ts", "0.95");
  } else if (name == "fast.mkv") {
    // 200 frames a second are 5 ms apart, while GIF counts time in hundredths of a second, so
    // neighbouring frames would fall on the same tick.
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=200", "-frames:v", "20", "-c:v", "ffv1", path});
  } else if (name == "b-frames.mp4" || name == "small.ts" || name == "offset.mkv") {
    // The starts of the ffmpeg command's own outputs: at 0 (the AAC's priming
    // before it), at MPEG-TS's 1.4 s, at an offset given.
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=0.6", "-f", "lavfi",
                                     "-i", "sine=sample_rate=44100:duration=0.6"};
    if (name == "b-frames.mp4") args.insert(args.end(), {"-c:v", "libx264", "-bf", "2", "-c:a", "aac"});
    if (name == "small.ts") args.insert(args.end(), {"-c:v", "mpeg2video", "-c:a", "mp2"});
    if (name == "offset.mkv") args.insert(args.end(), {"-c:v", "ffv1", "-c:a", "flac", "-output_ts_offset", "3.2"});
    // The output comes last, because ffmpeg applies options to the file named after them.
    args.push_back(path);
    ffmpeg(args);
  } else if (name == "five.mkv") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "5", "-c:v", "ffv1", "-pix_fmt", "yuv420p",
            path});
  } else if (name == "audio-ahead.mkv") {
    // setpts counts in the source's time base of 1/25 s, so adding 12 delays the picture by 12/25
    // = 0.48 s.
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=0.6", "-f", "lavfi", "-i",
            "sine=sample_rate=44100:duration=1", "-filter_complex", "[0:v]setpts=PTS+12[v]", "-map", "[v]", "-map",
            "1:a", "-c:v", "ffv1", "-c:a", "flac", path});
  } else {
    return false;
  }
  return true;
}

// Media of the kinds a video editor brings: deep, with alpha, with a palette.
bool make_studio_medium(const std::string& name, const std::string& path) {
  // Half-transparent frames (alpha 128) in a layout of FFmpeg's.
  const auto half_alpha = [](const std::string& size, const std::string& pix_fmt) {
    // The first format step gives the opaque test picture an alpha channel for the mixer to halve;
    // the last one converts to the layout asked for.
    return "testsrc2=size=" + size + ":rate=25,format=rgba,colorchannelmixer=aa=0.5,format=" + pix_fmt;
  };
  if (name == "prores422.mov" || name == "x264-422p10.mkv") {
    // 1280x720 at 25 fps: a size and rate QuickTime's muxer takes for AVC-Intra.
    const bool prores = name == "prores422.mov";
    // The three choices by `prores` belong together: encoder, option name and option value. They
    // give either `prores_ks -profile:v hq` or `libx264 -preset ultrafast`.
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-frames:v", "2", "-pix_fmt", "yuv422p10le",
            "-c:v", prores ? "prores_ks" : "libx264", prores ? "-profile:v" : "-preset", prores ? "hq" : "ultrafast",
            path});
  } else if (name == "x264-420p10.mp4") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "3", "-pix_fmt", "yuv420p10le", "-c:v",
            "libx264", "-preset", "ultrafast", path});
  } else if (name == "yuv420p10be.nut" || name == "yuv420p9.nut") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "3", "-pix_fmt",
            name == "yuv420p9.nut" ? "yuv420p9le" : "yuv420p10be", "-c:v", "rawvideo", path});
  } else if (name == "hdr10.mkv") {
    // HDR10 as cameras tag it: PQ, BT.2020, mastering display and light levels.
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "3", "-pix_fmt", "yuv420p10le", "-c:v",
            "libx265", "-preset", "ultrafast", "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace",
            "bt2020nc", "-x265-params",
            "log-level=none:hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)"
            "L(10000000,50):max-cll=1000,400",
            path});
  } else if (name == "rgba64.png") {
    // 16-bit alpha whose low bytes differ from the high ones: 8 bits would lose them.
    constexpr int kW = 48, kH = 32;
    std::string raw;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < 4; ++c) {
          // Alpha runs from 1000 to 1000 + 997 * 47 + 311 * 31 = 57500, so it fits 16 bits without
          // wrapping. The colours do pass 65535 and are cut to 16 bits by the mask.
          const int v = c == 3 ? 1000 + 997 * x + 311 * y : (x * 1361 + y * 977 + c * 20011) & 0xFFFF;
          // Low byte first, as rgba64le has it: the alpha of the first pixel, 1000 or 0x03E8, is
          // written as E8 03.
          raw += static_cast<char>(v & 0xFF);
          raw += static_cast<char>(v >> 8);
        }
    std::ofstream(path + ".raw", std::ios::binary) << raw;
    // Raw video has no header, so layout and size are given before the input. PNG stores 16-bit
    // samples big-endian, hence the layout of the output.
    ffmpeg({"-f", "rawvideo", "-pix_fmt", "rgba64le", "-s", std::to_string(kW) + "x" + std::to_string(kH), "-i",
            path + ".raw", "-pix_fmt", "rgba64be", path});
  } else if (name == "prores4444.mov") {
    ffmpeg({"-f", "lavfi", "-i", half_alpha("64x48", "yuva444p10le"), "-frames:v", "3", "-c:v", "prores_ks",
            "-profile:v", "4444", path});
  } else if (name == "alpha.webm") {
    ffmpeg({"-f", "lavfi", "-i", half_alpha("64x48", "yuva420p"), "-frames:v", "3", "-c:v", "libvpx-vp9", path});
  } else if (name == "alpha-ffv1.mkv") {
    ffmpeg({"-f", "lavfi", "-i", half_alpha("64x48", "yuva420p"), "-frames:v", "3", "-c:v", "ffv1", path});
  } else if (name == "yuv444p12.mkv") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "3", "-c:v", "ffv1", "-pix_fmt",
            "yuv444p12le", path});
  } else if (name == "palette.png") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48,format=rgb24", "-frames:v", "1", "-pix_fmt", "pal8", path});
  } else if (name == "anim.gif") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10", "-frames:v", "3", path});
  } else if (name == "odd.jpg") {
    // The crop happens in RGB because, by default, the crop filter rounds sizes down to the chroma
    // grid in subsampled layouts, and 65x37 would become 64x36. The other odd-sized media are made
    // the same way.
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=66x38,format=rgb24,crop=65:37:0:0", "-frames:v", "1", "-pix_fmt",
            "yuvj420p", path});
  } else if (name == "vfx/f%04d.png") {
    // The name holds a folder, which ffmpeg does not create for a picture sequence.
    fs::create_directories(fs::path(path).parent_path());
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "4", "-start_number", "1001", path});
  } else if (name == "two-videos.mkv") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25",
            "-map", "0", "-map", "1", "-frames:v", "5", "-c:v", "ffv1", path});
  } else if (name == "subtitled.mp4") {
    const std::string srt = path + ".srt";
    std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:00,500\nA line\n";
    ffmpeg({"-i", media("video.mp4"), "-i", srt, "-map", "0", "-map", "1", "-c:v", "copy", "-c:s", "mov_text", path});
  } else if (name == "pcm.mov") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
            "sine=sample_rate=44100:duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le", path});
  } else if (name == "avc-intra-tagged.mov") {
    // What the ffmpeg command itself writes for 10-bit 4:2:2 H.264 of that size.
    ffmpeg({"-i", media("x264-422p10.mkv"), "-c:v", "copy", path});
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Makes each medium once and keeps its path by name. Makers may call media() for a source, as
// "turned.mp4" does for "video.mp4"; entries of a std::map do not move on insertion, so references
// returned earlier stay valid.
const std::string& media(const std::string& name) {
  static std::map<std::string, std::string> made;
  if (auto it = made.find(name); it != made.end()) return it->second;
  const std::string dir = scratch_dir() + "/media";
  fs::create_directories(dir);
  const std::string path = dir + "/" + name;
  // The name is recorded only after its maker has returned. If ffmpeg throws, the next request
  // tries again and does not get the path of a broken file.
  if (make_timing_medium(name, path) || make_studio_medium(name, path)) return made[name] = path;
  if (name == "clip.mp4") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=44100:duration=2", "-vf", "setsar=4/3", "-c:v", "libx264", "-preset",
            "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", path});
    rotate_first_track(path);
  } else if (name == "clip.mkv") {
    // The sine source has no end of its own, so -t stops it: 12 frames at 25 fps last 0.48 s.
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=322x242:rate=25,format=rgb24,crop=321:241:0:0", "-f", "lavfi",
            "-i", "sine=frequency=330:sample_rate=48000", "-frames:v", "12", "-t", "0.48", "-c:v", "ffv1", "-pix_fmt",
            "yuv420p", "-c:a", "flac", path});
  } else if (name == "clip-bgra.mkv") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=162x122:rate=25,format=rgb24,crop=161:121:1:1", "-frames:v", "12", "-c:v", "ffv1", "-pix_fmt",
            "bgra", path});
  } else if (name == "picture.png") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=98x62,format=rgb24,crop=97:61:0:0", "-frames:v", "1", "-pix_fmt", "rgb24", path});
  } else if (name == "picture-rgba.png") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48,format=rgba,colorchannelmixer=aa=0.5", "-frames:v", "1",
            "-pix_fmt", "rgba", path});
  } else if (name == "picture.jpg") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=96x64", "-frames:v", "1", path});
  } else if (name == "tone.wav") {
    ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.5", path});
  } else if (name == "video.mp4") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-c:v", "libx264", "-preset",
            "ultrafast", "-pix_fmt", "yuv420p", path});
  } else if (name == "turned.mp4") {
    // Works on a copy, since "video.mp4" is shared with other tests and has to stay unturned.
    fs::copy_file(media("video.mp4"), path);
    rotate_first_track(path);
  } else if (name == "turned-yuv422p.mp4" || name == "turned-yuv444p.mp4" || name == "turned-yuv420p10le.mp4" ||
             name == "turned-yuv422p10le.mp4") {
    // The layout is the name less "turned-" (7 characters) and ".mp4" (4). "turned-yuv422p.mp4"
    // has 18 characters, so the 7 from position 7 are taken: yuv422p.
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=0.4", "-c:v", "libx264", "-preset",
            "ultrafast", "-pix_fmt", name.substr(7, name.size() - 11), path});
    rotate_first_track(path);
  } else if (name == "odd.mkv") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=322x242:rate=25,format=rgb24,crop=321:241:0:0", "-frames:v", "5",
            "-c:v", "ffv1", "-pix_fmt", "yuv420p", path});
  } else if (name == "long.mp4") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=480x270:rate=25:duration=10", "-c:v", "mpeg4", "-q:v", "5", path});
  } else if (name == "cut.mp4") {
    // The moov box comes first, so the cut loses frames at the end only.
    ffmpeg({"-i", media("clip.mp4"), "-c", "copy", "-movflags", "+faststart", path + ".whole.mp4"});
    const std::string whole = slurp(path + ".whole.mp4");
    // Keeps the first six tenths of the bytes. The index at the front still announces all 50
    // frames, which is what the run compares its count with.
    std::ofstream(path, std::ios::binary) << whole.substr(0, whole.size() * 6 / 10);
  } else if (name == "deep.png") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=48x32", "-frames:v", "1", "-pix_fmt", "rgb48be", path});
  } else if (name == "interlaced.mkv") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-vf", "setfield=tff", "-frames:v", "10", "-c:v",
            "libx264", "-preset", "ultrafast", "-flags", "+ildct+ilme", "-pix_fmt", "yuv420p", path});
  } else if (name == "hdr.mkv") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=25", "-frames:v", "4", "-c:v", "libx265", "-preset",
            "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params",
            "log-level=none:hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1)"
            ":max-cll=1000,400:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc",
            path});
  } else if (name == "chapters.mkv") {
    const std::string meta = dir + "/chapters.txt";
    // The chapters cover 0 to 120 ms and 120 to 200 ms, together the length of odd.mkv: 5 frames
    // at 25 fps.
    std::ofstream(meta) << ";FFMETADATA1\ntitle=A test of bandfx\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=120\n"
                           "title=One\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=120\nEND=200\ntitle=Two\n";
    ffmpeg({"-i", media("odd.mkv"), "-i", meta, "-map_metadata", "1", "-map_chapters", "1", "-c", "copy", path});
  } else if (name == "frames/img%03d.png") {
    fs::create_directories(dir + "/frames");
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "8", path});
  } else if (name == "garbage.mp4") {
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 rng(1);
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>(rng()));
  } else {
    throw std::runtime_error("no test medium " + name);
  }
  return made[name] = path;
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  const std::string s = slurp(path);
  return {s.begin(), s.end()};
}

// Frames follow one another without headers or padding, so the size shows the frame count: 160x120
// in yuv420p takes 28800 bytes each. ffmpeg turns a rotated input upright while decoding, so the
// result is the picture as shown.
std::vector<std::uint8_t> decode_raw(const std::string& path, const std::string& pix_fmt) {
  static int counter = 0;
  const std::string raw = scratch_dir() + "/decoded" + std::to_string(counter++) + ".raw";
  ffmpeg({"-i", path, "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", pix_fmt, raw});
  return read_file(raw);
}

// The exit status is not looked at: a stream or field that ffprobe does not find gives an empty
// string, which tests use to check that something is absent.
std::string probe(const std::string& path, const std::string& selector, const std::string& entry) {
  std::vector<std::string> cmd = {"ffprobe", "-v", "error"};
  if (!selector.empty()) cmd.insert(cmd.end(), {"-select_streams", selector, "-show_entries", "stream=" + entry});
  else cmd.insert(cmd.end(), {"-show_entries", "format=" + entry});
  cmd.insert(cmd.end(), {"-of", "default=noprint_wrappers=1:nokey=1", path});
  // The first line: MPEG-TS lists its streams once more under the program.
  std::string out = run(cmd).out;
  out = out.substr(0, out.find('\n'));
  while (!out.empty() && out.back() == '\r') out.pop_back();
  return out;
}

int decoded_frames(const std::string& path) {
  const Result r = run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_frames", "-of", "default=noprint_wrappers=1:nokey=1", path});
  return r.out.empty() ? -1 : std::stoi(r.out);
}

std::vector<std::string> packet_checksums(const std::string& path, const std::string& selector) {
  const Result r = run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:" + selector, "-c", "copy", "-f",
                        "framemd5", "-"});
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    // stream, dts, pts, duration, size, md5: keep size and md5, which the copy
    // must not change; timestamps are compared separately.
    const auto comma = line.rfind(',', line.rfind(',') - 1);
    // The search from the right finds the comma before the MD5, then the one before the size. From
    // "0, 5, 5, 1, 1234, abcd" this keeps " 1234, abcd"; the leading space stays, the same for
    // both files compared.
    lines.push_back(line.substr(comma + 1));
  }
  return lines;
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directories are listed in no fixed order, so sorting lets tests compare with a written list.
  // Folders and names starting with a dot are included, so a temporary folder left behind shows
  // up.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace bandfx::cli_test
