#include "tests/cli/cli_support.h"

#include <sys/wait.h>
#include <unistd.h>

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

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Scratch {
  std::string path;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "bandfx-cli-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
    path = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// The ffmpeg command of this FFmpeg cannot set a rotation, so the test clip
// gets one by hand: the transformation matrix in the first track header (the
// video's) becomes a quarter turn, as a phone camera writes it.
void rotate_first_track(const std::string& path) {
  std::string bytes = slurp(path);
  const auto at = bytes.find("tkhd");
  if (at == std::string::npos || bytes[at + 4] != 0) throw std::runtime_error("no version-0 tkhd in " + path);
  // After the type: version and flags (4), times, track id, reserved and
  // duration (20), reserved (8), layer, group, volume, reserved (8).
  const std::size_t matrix = at + 4 + 4 + 20 + 8 + 8;
  const std::uint32_t quarter_turn[9] = {0, 0x10000, 0, 0xFFFF0000u, 0, 0, 0, 0, 0x40000000};
  for (int i = 0; i < 9; ++i)
    for (int b = 0; b < 4; ++b) bytes[matrix + 4 * i + b] = static_cast<char>(quarter_turn[i] >> (24 - 8 * b));
  std::ofstream(path, std::ios::binary) << bytes;
}

void ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> cmd = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
  cmd.insert(cmd.end(), args.begin(), args.end());
  const Result r = run(cmd);
  if (r.status != 0) throw std::runtime_error("ffmpeg failed: " + r.err);
}

}  // namespace

Result run(const std::vector<std::string>& args) {
  static int counter = 0;
  const std::string base = scratch_dir() + "/run" + std::to_string(counter++);
  std::string cmd;
  for (const auto& a : args) cmd += quote(a) + " ";
  cmd += "</dev/null >" + quote(base + ".out") + " 2>" + quote(base + ".err");
  const int raw = std::system(cmd.c_str());
  Result r;
  r.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(base + ".out");
  r.err = slurp(base + ".err");
  return r;
}

Result bandfx(std::vector<std::string> args) {
  args.insert(args.begin(), {BANDFX_CLI, "--library", BANDFX_LIBRARY});
  return run(args);
}

const std::string& scratch_dir() {
  static Scratch scratch;
  return scratch.path;
}

std::string fresh_dir(const std::string& name) {
  static int counter = 0;
  const std::string dir = scratch_dir() + "/" + name + std::to_string(counter++);
  fs::create_directories(dir);
  return dir;
}

const std::string& media(const std::string& name) {
  static std::map<std::string, std::string> made;
  if (auto it = made.find(name); it != made.end()) return it->second;
  const std::string dir = scratch_dir() + "/media";
  fs::create_directories(dir);
  const std::string path = dir + "/" + name;
  if (name == "clip.mp4") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=44100:duration=2", "-vf", "setsar=4/3", "-c:v", "libx264", "-preset",
            "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", path});
    rotate_first_track(path);
  } else if (name == "clip.mkv") {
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
  } else if (name == "garbage.mp4") {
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

std::vector<std::uint8_t> decode_raw(const std::string& path, const std::string& pix_fmt) {
  static int counter = 0;
  const std::string raw = scratch_dir() + "/decoded" + std::to_string(counter++) + ".raw";
  ffmpeg({"-i", path, "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", pix_fmt, raw});
  return read_file(raw);
}

std::string probe(const std::string& path, const std::string& selector, const std::string& entry) {
  std::vector<std::string> cmd = {"ffprobe", "-v", "error"};
  if (!selector.empty()) cmd.insert(cmd.end(), {"-select_streams", selector, "-show_entries", "stream=" + entry});
  else cmd.insert(cmd.end(), {"-show_entries", "format=" + entry});
  cmd.insert(cmd.end(), {"-of", "default=noprint_wrappers=1:nokey=1", path});
  std::string out = run(cmd).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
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
    lines.push_back(line.substr(comma + 1));
  }
  return lines;
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace bandfx::cli_test
