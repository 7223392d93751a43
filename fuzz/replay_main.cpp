// SPDX-License-Identifier: MIT
// The frame fuzzer without libFuzzer: replays inputs from files and folders
// (the committed seed corpus, or a crash file from a fuzzing run), and can make
// a number of pseudo-random inputs of its own, so that any compiler and any
// sanitizer build exercises the same target.
//
//   bandfx_fuzz_replay PATH...               each file, and every file in each folder
//   bandfx_fuzz_replay --random N [--seed S] N inputs of 0..255 random bytes
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool replay_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long replayed = 0;
  long random_inputs = 0;
  unsigned seed = 1;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--random" && i + 1 < argc) {
      random_inputs = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      paths.push_back(arg);
    }
  }
  for (const std::string& p : paths) {
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(p))
        if (entry.is_regular_file()) files.push_back(entry.path());
      if (files.empty()) {
        std::fprintf(stderr, "no inputs in %s\n", p.c_str());
        return 1;
      }
      for (const auto& f : files) {
        if (!replay_file(f)) return 1;
        ++replayed;
      }
    } else {
      if (!replay_file(p)) return 1;
      ++replayed;
    }
  }
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> input;
  for (long n = 0; n < random_inputs; ++n) {
    input.resize(rng() % 256);
    for (auto& b : input) b = static_cast<std::uint8_t>(rng() >> 24);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("frame fuzzer: %ld files replayed, %ld random inputs, no fault\n", replayed, random_inputs);
  return 0;
}
