// bandfx: the command-line host of libbandfx.so. It loads the plug-in with
// dlopen as a video application does and drives it in the host's order: list
// the effects, negotiate a format, get a parameter block, filter every frame
// in row bands on a pool of threads, release the block.
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

extern "C" {
#include <libavutil/log.h>
}

#include "host/apply.h"
#include "host/demo.h"
#include "host/error.h"
#include "host/format_map.h"
#include "host/plugin.h"

#ifndef BANDFX_VERSION
#define BANDFX_VERSION "unknown"
#endif

namespace {

using namespace bandfx::host;

constexpr int kMaxThreads = 256;
constexpr int kMaxBands = 65536;

int parse_strength(const std::string& text, const char* option) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    throw Error(std::string(option) + " takes a whole number from -2147483648 to 2147483647, not \"" + text + "\"",
                kExitUsage);
  return value;
}

int default_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(std::min<unsigned>(n, 64));
}

int list(const Plugin& plugin) {
  // What each effect answers to the formats a host most often offers; "other"
  // is a format the plug-in has no code for (offered as -1).
  const int offers[] = {0, 2, 30, 28, -1};
  std::printf("%-13s", "effect");
  for (int offer : offers) std::printf(" %-9s", offer < 0 ? "other" : code_name(offer));
  std::printf(" block\n");
  for (const auto& name : plugin.effect_names()) {
    std::printf("%-13s", name.c_str());
    for (int offer : offers) std::printf(" %-9s", code_name(plugin.check_format(name.c_str(), offer)));
    int size = 0;
    void* block = plugin.get_param(name.c_str(), 5000, &size);
    if (block != nullptr) std::printf(" %d bytes\n", size);
    else std::printf(" none\n");
    plugin.release_param(block);
  }
  std::printf("(the format each effect works in when the host offers the one in the column; library %s)\n",
              plugin.path().c_str());
  return 0;
}

int run(int argc, char** argv) {
  CLI::App app{"bandfx: applies the video effects of libbandfx.so to pictures and videos", "bandfx"};
  app.set_version_flag("--version", std::string("bandfx ") + BANDFX_VERSION);
  app.require_subcommand(1);
  app.fallthrough();
  std::string library;
  app.add_option("--library", library, "the libbandfx.so to load (default: the one built or installed beside bandfx)");

  auto* list_cmd = app.add_subcommand("list", "lists the effects and the format each works in");

  ApplyOptions ao;
  std::string strength = "5000", strength_end, format;
  int threads = default_threads(), bands = 0;
  bool verbose = false;
  auto* apply_cmd = app.add_subcommand("apply", "applies one effect to a picture or video file");
  apply_cmd->add_option("EFFECT", ao.effect, "effect name, as `bandfx list` shows it (\"Zoom Blur\", or zoom-blur)")
      ->required();
  apply_cmd->add_option("INPUT", ao.input, "picture or video file FFmpeg can read")->required();
  apply_cmd->add_option("OUTPUT", ao.output, "file to write; its extension picks the format (.png, .mp4, .mkv, ...)")
      ->required();
  apply_cmd->add_option("--strength", strength, "effect strength, nominally 0..10000 (default 5000)");
  apply_cmd->add_option("--strength-end", strength_end, "strength on the last frame; ramps linearly from --strength");
  apply_cmd->add_option("--threads", threads, "threads to run the bands on (default: one per CPU)")
      ->check(CLI::Range(1, kMaxThreads));
  apply_cmd->add_option("--bands", bands, "row bands per frame (default: one per thread)")
      ->check(CLI::Range(1, kMaxBands));
  apply_cmd->add_option("--format", format,
                        "work in this format instead of the negotiated one: yuv420p, rgb24, rgba, bgra, yuva420p, "
                        "rgb0, bgr0 (bgr24 for Sketch), or the library's code");
  apply_cmd->add_flag("--lossless", ao.lossless, "encode losslessly (FFV1 in .mkv, lossless H.264 in .mp4)");
  apply_cmd->add_flag("-q,--quiet", ao.quiet, "no progress line");
  apply_cmd->add_flag("-v,--verbose", verbose, "show FFmpeg's own messages");

  DemoOptions demo_opts;
  auto* demo_cmd = app.add_subcommand("demo", "renders every effect on a built-in test picture, a contact sheet and a clip");
  demo_cmd->add_option("--out", demo_opts.out_dir, "directory to write into (default out/demo)");
  demo_cmd->add_option("--threads", demo_opts.bands.threads, "threads to run the bands on")
      ->check(CLI::Range(1, kMaxThreads));

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    std::fprintf(stderr, "bandfx: %s\nRun 'bandfx --help' (or 'bandfx apply --help') for the usage.\n", e.what());
    return kExitUsage;
  }

  av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_QUIET);
  const std::string path = library.empty() ? default_library_path() : library;

  if (*apply_cmd) {
    // Everything the command line can get wrong is refused before the
    // library is loaded or a file is opened.
    ao.strength = parse_strength(strength, "--strength");
    if (!strength_end.empty()) ao.strength_end = parse_strength(strength_end, "--strength-end");
    ao.bands.threads = threads;
    ao.bands.bands = bands;
    const FormatEntry* forced = nullptr;
    if (!format.empty()) {
      forced = find_format(format);
      if (forced == nullptr) {
        std::string names;
        for (const auto& e : format_table()) names += std::string(" ") + e.name;
        throw Error("unknown --format \"" + format + "\"; the formats are:" + names, kExitUsage);
      }
      ao.bands.forced_code = forced->code;
    }
    Plugin plugin(path);
    ao.effect = resolve_effect(plugin, ao.effect);
    if (forced != nullptr && forced->code == 3 && ao.effect != "Sketch")
      throw Error("--format bgr24 is handled by \"Sketch\" only", kExitUsage);
    apply(plugin, ao);
    return 0;
  }
  Plugin plugin(path);
  if (*list_cmd) return list(plugin);
  if (*demo_cmd) {
    demo(plugin, demo_opts);
    return 0;
  }
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Error& e) {
    std::fprintf(stderr, "bandfx: %s\n", e.what());
    return e.exit_code();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bandfx: %s\n", e.what());
    return kExitFailure;
  }
}
