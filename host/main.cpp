// SPDX-License-Identifier: MIT
// bandfx: the command-line host of the bandfx effects. It drives the library
// in a host's order: list the effects, negotiate a format, get a parameter
// block, filter every frame in row bands on a pool of threads, release the
// block. The library is the static core built in (whole-frame bytes for any
// threads and bands) or, with --library, a libbandfx.so loaded with dlopen as
// a video application loads it (its exported per-band rules).
#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

extern "C" {
#include <libavutil/log.h>
}

#include "host/apply.h"
#include "host/demo.h"
#include "host/error.h"
#include "host/format_map.h"
#include "host/plugin.h"
#include "frame/pixel_format.h"
#include "interface/bandfx.h"
#include "interface/catalogue.h"

#ifndef BANDFX_VERSION
// Stands in when the build does not define the version, so that --version still has something to
// print.
#define BANDFX_VERSION "unknown"
#endif

namespace {

using namespace bandfx;
using namespace bandfx::host;

// These two bound what the command line accepts for --threads and --bands. The frame's own limit
// on bands depends on its height and layout and is checked later, in EffectSession::bands_for().
constexpr int kMaxThreads = 256;
constexpr int kMaxBands = 65536;

// Takes any int, negative ones included, and does not clamp to the nominal 0..10000. from_chars()
// skips no blanks and takes no leading plus, so " 5" and "+5" are refused; the option name serves
// the message alone.
int parse_strength(const std::string& text, const char* option) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test catches trailing text: "50x" parses as 50 but stops at the 'x'. "3000000000"
  // fails through ec as out of range.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    throw Error(std::string(option) + " takes a whole number from -2147483648 to 2147483647, not \"" + text + "\"",
                kExitUsage);
  return value;
}

// --piece FIRST/COUNT: FIRST from 0, COUNT from 1.
ApplyOptions::Piece parse_piece(const std::string& text) {
  ApplyOptions::Piece piece;
  const char* end = text.data() + text.size();
  // For "48/24" the first number stops at the slash and the second starts just after it, giving
  // frames 48 to 71.
  const auto first = std::from_chars(text.data(), end, piece.first);
  // The test against end must come before the slash is read: for "48" the parse stops at the end
  // of the text, where there is no character to look at.
  const bool split = first.ec == std::errc() && first.ptr != end && *first.ptr == '/';
  const auto count = split ? std::from_chars(first.ptr + 1, end, piece.count) : first;
  // The order of the tests matters: count is known to be at least 1 before it is subtracted from
  // the maximum, so the subtraction cannot overflow. The last test keeps FIRST+COUNT within a long
  // long.
  if (!split || count.ec != std::errc() || count.ptr != end || piece.first < 0 || piece.count < 1 ||
      piece.first > std::numeric_limits<long long>::max() - piece.count)
    throw Error("--piece takes FIRST/COUNT, a frame from 0 and a count from 1, not \"" + text + "\"", kExitUsage);
  return piece;
}

// The effects that render frames of `code` ("every effect" when all do).
std::string takers(int code) {
  // Used both by the layout list and by the refusal of a --format. It asks the built-in catalogue,
  // even when a library was loaded with --library.
  std::string names;
  bool all = true;
  for (const EffectDescriptor* e : catalogue()) {
    if (bandfx_effect_takes(e->name, code) != 1) {
      all = false;
      continue;
    }
    names += std::string(names.empty() ? "" : ", ") + "\"" + e->name + "\"";
  }
  return all ? "every effect" : names;
}

// The library's layouts and how frames in each reach the effects.
void list_layouts(const Plugin& plugin) {
  std::printf("\n%-12s %-5s %s\n", "layout", "code", "frames in it");
  for (const FormatEntry& e : format_table()) {
    const Layout& l = layout_of(e.code);
    std::string how;
    // The cases are tried in order. The entry points' own formats come first, whichever library is
    // in use; the other layouts are rendered as they are by the built-in library alone, and named
    // with their work layout where they are not direct.
    if (is_interface_code(e.code)) how = "offered as they are (the answers above); --format for " + takers(e.code);
    else if (!plugin.built_in()) how = "converted to the nearest format offered (the entry points take the eight above)";
    else how = "rendered as they are" + (l.direct() ? std::string() : std::string(" (through ") + layout_of(l.work).name + " inside)") +
               ", by " + takers(e.code);
    std::printf("%-12s %-5d %s\n", e.name, e.code, how.c_str());
  }
  std::printf("(the layouts of 16-bit words hold 10, 12 or 16 bits; other formats, big-endian words and other depths "
              "among them, are converted to the nearest layout the effect takes, and back for the encoder)\n");
}

// The block fields of each effect, by the names --set takes.
void list_fields(const Plugin& plugin) {
  std::printf("\n%-13s %-13s %s\n", "effect", "field", "range (--set FIELD=VALUE, or keys over time: 0s:0,2s:90)");
  for (const auto& name : plugin.effect_names()) {
    // The names come from the plug-in but the fields from the built-in catalogue. An effect of a
    // loaded library that this build does not know gives null and gets no rows.
    const EffectDescriptor* e = find_effect(name.c_str());
    for (int i = 0; e != nullptr && i < e->field_count; ++i) {
      const EffectField& f = e->fields[i];
      const std::string unit = f.unit == FieldUnit::kPlain ? "" : std::string(" ") + field_unit_name(f.unit);
      // The effect's name stands on its first row and is left blank on the others, so its fields
      // read as one group.
      std::printf("%-13s %-13s %g to %g%s%s\n", i == 0 ? name.c_str() : "", hostkit::dashed_name(f.name).c_str(),
                  f.min, f.max, unit.c_str(), f.follows_strength ? " (follows the strength unless set)" : "");
    }
  }
}

int list(const Plugin& plugin) {
  // What each effect answers to the formats a host most often offers; "other"
  // is a format the plug-in has no code for (offered as -1).
  const int offers[] = {0, 2, 30, 28, -1};
  std::printf("%-13s", "effect");
  // -1 needs its own heading, as code_name() would call it "unknown".
  for (int offer : offers) std::printf(" %-9s", offer < 0 ? "other" : code_name(offer));
  std::printf(" block\n");
  for (const auto& name : plugin.effect_names()) {
    std::printf("%-13s", name.c_str());
    for (int offer : offers) std::printf(" %-9s", code_name(plugin.check_format(name.c_str(), offer)));
    int size = 0;
    // A block is fetched to learn its size, at 5000, the default strength of apply. It is released
    // within the same turn of the loop, so blocks do not pile up.
    void* block = plugin.get_param(name.c_str(), 5000, &size);
    if (block != nullptr) std::printf(" %d bytes\n", size);
    else std::printf(" none\n");
    plugin.release_param(block);
  }
  std::printf("(the format each effect works in when the host offers the one in the column; library %s)\n",
              plugin.where().c_str());
  list_fields(plugin);
  list_layouts(plugin);
  return 0;
}

// --set's fields of the effect chosen into `ao`; throws a usage Error.
void set_fields(ApplyOptions& ao, const std::vector<std::string>& texts) {
  // Returning before the lookup lets an effect of a loaded library that the catalogue lacks run as
  // long as no --set is given. ao.effect must already hold the name that resolve_effect()
  // returned.
  if (texts.empty()) return;
  const EffectDescriptor* effect = find_effect(ao.effect.c_str());
  if (effect == nullptr) throw Error("--set: this bandfx knows no fields of \"" + ao.effect + "\"", kExitUsage);
  for (const std::string& text : texts) {
    FieldSetting setting = parse_field_setting(*effect, text);
    // Duplicates are found by field index rather than by text, so two spellings that parse to the
    // same field still count as one field given twice.
    for (const FieldSetting& earlier : ao.fields)
      if (earlier.index == setting.index)
        throw Error("--set " + hostkit::dashed_name(effect->fields[setting.index].name) +
                        " is given twice; give each field once (keys over time in one --set)",
                    kExitUsage);
    ao.fields.push_back(std::move(setting));
  }
}

// One line for any error of the command line, with where to look.
std::string one_line(std::string text) {
  // CLI11's messages can span several lines. Newlines become blanks first, so the trim below also
  // removes those that ended the text.
  for (char& c : text)
    if (c == '\n') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The command line: its options and subcommands, and the values they fill.
struct CommandLine {
  // The options added in the constructor write through references to the members here, so one
  // object has to stay in place from construction through parse() to run().
  CLI::App app{"bandfx: applies the video effects of the bandfx library to pictures and videos", "bandfx"};
  bool version = false;
  std::string library;
  // This and the other two command pointers refer to subcommands that app owns; nothing here
  // deletes them.
  CLI::App* list_cmd = nullptr;
  ApplyOptions ao;
  // Kept as text because run() must first tell a single number from keys over time, and must tell
  // an option not given (empty) from one given as 0.
  std::string strength = "5000", strength_end, piece, format, start, duration;
  std::vector<std::string> fields;  // --set, as given
  int threads = 0, bands = 0;  // 0: one thread per CPU, bands by the frame's size
  bool verbose = false;
  std::string even;
  bool overwrite_yes = false, overwrite_no = false;
  CLI::App* apply_cmd = nullptr;
  DemoOptions demo_opts;
  CLI::App* demo_cmd = nullptr;

  CommandLine();
  // Reads argv into the values; an exit code where the run ends here (help,
  // or a command line that does not parse).
  std::optional<int> parse(int argc, char** argv);
  // Runs the subcommand given.
  int run();
};

CommandLine::CommandLine() {
  // Zero subcommands are allowed so that `bandfx --version` parses alone; run() refuses a missing
  // subcommand afterwards.
  app.require_subcommand(0, 1);
  // Subcommands inherit this setting when they are created, so it has to come before
  // add_subcommand(). It lets an option of the main command, such as --version, be given after the
  // subcommand.
  app.fallthrough();
  app.add_flag("--version", version, "prints the version and the library used, then exits");
  const std::string library_help =
      "drive this libbandfx.so through its five exported entry points (dlopen), whose bands follow the per-band "
      "rules, instead of the library built in, whose output is the same for any --threads and --bands";
  // An empty name would quietly mean the library built in.
  const auto not_empty = CLI::Validator(
      [](std::string& path) { return path.empty() ? std::string("takes the path of a libbandfx.so, not an empty name") : std::string(); },
      "", "not empty");
  app.add_option("--library", library, library_help)->type_name("PATH")->check(not_empty);

  list_cmd = app.add_subcommand("list", "lists the effects and the format each works in, and the layouts");

  apply_cmd = app.add_subcommand("apply", "applies one effect to a picture or video file");
  apply_cmd->add_option("EFFECT", ao.effect, "effect name, as `bandfx list` shows it (\"Zoom Blur\", or zoom-blur)")
      ->required();
  apply_cmd->add_option("INPUT", ao.input,
                        "picture or video file FFmpeg can read (or a sequence: img%03d.png; - for standard input)")
      ->required();
  apply_cmd->add_option("OUTPUT", ao.output,
                        "file to write; its extension picks the format (.png, .mp4, .mkv, ...; img%03d.png for a "
                        "sequence; - for standard output, with --container)")
      ->required();
  apply_cmd->add_option("--strength", strength,
                        "effect strength, nominally 0..10000 (default 5000); any other int is passed on as it is; or "
                        "keys over time, TIME:VALUE,... (0s:0,2.5s:8000,5s:0), linear between them")
      ->type_name("STRENGTH");
  apply_cmd->add_option("--strength-end", strength_end, "strength on the last frame; ramps linearly from --strength")
      ->type_name("INT");
  // A vector option would otherwise go on taking the words that follow: in `--set angle=90 in.png
  // out.png` the file names would be read as fields. With extra arguments off, each --set takes
  // one value.
  apply_cmd->add_option("--set", fields,
                        "set a field of the effect's block (as `bandfx list` names them, such as angle or center-x) "
                        "instead of the value the strength gives it: FIELD=VALUE, or keys over time as --strength's, "
                        "FIELD=TIME:VALUE,... (angle=0s:0,2s:90); once for each field")
      ->type_name("FIELD=VALUE")
      ->allow_extra_args(false);
  apply_cmd->add_option("--start", start, "start the output this far into the input (seconds, [HH:]MM:SS[.ms], 500ms)")
      ->type_name("TIME");
  apply_cmd->add_option("--duration", duration, "write this much of the input at most (seconds or [HH:]MM:SS[.ms])")
      ->type_name("TIME");
  apply_cmd->add_option("--piece", piece,
                        "frames FIRST .. FIRST+COUNT-1 alone (counted from 0 as shown), with the strengths of their "
                        "places in the whole input and no other stream: a piece to join with the others")
      ->type_name("FIRST/COUNT");
  // The range applies to a value the user gives, not to the default, so 0 can stand for "not
  // given" and cannot be typed.
  apply_cmd->add_option("--threads", threads,
                        "threads to run the bands on (default: one per CPU; never more than a frame's bands)")
      ->check(CLI::Range(1, kMaxThreads));
  apply_cmd->add_option("--bands", bands, "row bands per frame (default: chosen from the frame's size)")
      ->check(CLI::Range(1, kMaxBands));
  // Built from the table, so the help lists the same layouts that find_format() accepts.
  std::string layouts;
  for (const FormatEntry& e : format_table()) layouts += std::string(layouts.empty() ? "" : ", ") + e.name;
  apply_cmd->add_option("--format", format,
                        "work in this layout instead of the one chosen: " + layouts +
                            " (bgr24 for Sketch only; with --library, the eight of its entry points only), or the "
                            "library's code")
      ->type_name("FORMAT");
  apply_cmd->add_flag("--lossless", ao.encode.lossless,
                      "encode losslessly (FFV1 in .mkv, lossless H.264 in .mp4 and .mov)");
  apply_cmd->add_option("--codec", ao.encode.codec,
                        "video encoder (libx265, prores_ks, libvpx-vp9, ffv1, ...) or codec (hevc, prores) to use; "
                        "default: the input's codec family where its encoder is installed and the container holds it, "
                        "else the container's usual one")
      ->type_name("NAME");
  apply_cmd->add_option("--crf", ao.encode.crf,
                        "constant quality for the encoder (its crf, or the quantiser of FFmpeg's own encoders); "
                        "default 18 for x264 and x265, 24 for VP9")
      ->type_name("N");
  apply_cmd->add_option("--preset", ao.encode.preset, "the encoder's speed preset (x264, x265: ultrafast ... veryslow)")
      ->type_name("P");
  apply_cmd->add_option("--container", ao.encode.container,
                        "output format by FFmpeg's name (mkv, mp4, matroska, nut, ...) instead of OUTPUT's extension; "
                        "needed when OUTPUT is - (standard output)")
      ->type_name("NAME");
  apply_cmd->add_option("--video-stream", ao.video_stream,
                        "which video stream of INPUT to process, 0 the first (default: the one of most pixels, as "
                        "ffmpeg picks); the others are copied")
      ->type_name("N")
      ->check(CLI::Range(0, 65535));
  apply_cmd->add_flag("--no-audio", ao.no_audio, "leave the audio streams out (ffmpeg's -an)");
  apply_cmd->add_flag("--no-subtitles", ao.no_subtitles, "leave the subtitle streams out (ffmpeg's -sn)");
  apply_cmd->add_option("--rate", ao.rate,
                        "frame rate of a picture sequence INPUT (24, 30000/1001, ntsc, ...; default 25)")
      ->type_name("FPS");
  // Other words are refused while parsing, so run() can read anything but "pad" and "crop" as no
  // option given.
  apply_cmd->add_option("--even", even,
                        "make odd-sized frames even so 4:2:0 stays 4:2:0: MODE pad (the last row or column repeated) or "
                        "crop (one row or column less); default: keep the size, in 4:4:4 where the encoder needs it")
      ->check(CLI::IsMember({"pad", "crop"}).description(""))
      ->type_name("MODE");
  // -y and -n are independent flags and both can be set; run() refuses the pair.
  apply_cmd->add_flag("-y", overwrite_yes, "overwrite an existing output without asking");
  apply_cmd->add_flag("-n", overwrite_no, "never overwrite an existing output (without -y or -n: asked on a "
                                          "terminal, refused otherwise)");
  apply_cmd->add_flag("-q,--quiet", ao.quiet, "no progress line");
  apply_cmd->add_flag("-v,--verbose", verbose, "show FFmpeg's own messages");

  // demo has no --bands option, so its band count stays 0 and follows from the size of the frame.
  demo_cmd = app.add_subcommand("demo", "renders every effect on a built-in test picture, a contact sheet and a clip");
  demo_cmd->add_option("--out", demo_opts.out_dir, "directory to write into (default out/demo)");
  demo_cmd->add_option("--threads", demo_opts.bands.threads, "threads to run the bands on (default: one per CPU)")
      ->check(CLI::Range(1, kMaxThreads));
  // --library is taken before or after the command, and shown in each one's help.
  for (auto* cmd : {list_cmd, apply_cmd, demo_cmd})
    cmd->add_option("--library", library, library_help)->type_name("PATH")->check(not_empty);
}

// Returns nullopt when the run should go on. Otherwise the message is already printed and the
// value is the exit status.
std::optional<int> CommandLine::parse(int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports a request for help by throwing too, with exit code 0; app.exit() prints the
    // text and returns that code.
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    // Points to the help of the subcommand that was recognised before the error, or to the general
    // help if there was none.
    std::string where = "bandfx --help";
    for (auto* cmd : {list_cmd, apply_cmd, demo_cmd})
      if (cmd->parsed()) where = "bandfx " + cmd->get_name() + " --help";
    std::fprintf(stderr, "bandfx: %s (see '%s')\n", one_line(e.what()).c_str(), where.c_str());
    // One status for all parse errors, in place of CLI11's own code for each kind.
    return kExitUsage;
  }
  return std::nullopt;
}

int print_version(const Plugin& plugin) {
  std::printf("bandfx %s\nlibrary: %s\n", BANDFX_VERSION,
              plugin.built_in() ? "built in (the static core of this bandfx)" : plugin.where().c_str());
  return 0;
}

// For apply, the order is: checks of the text alone, loading the library, resolving the effect's
// name, then the checks that need the effect or the library. A mistyped option thus fails before a
// library is loaded.
int CommandLine::run() {
  av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_QUIET);
  // A function rather than an object, so that the library is loaded at the point of use, after the
  // option checks.
  auto load = [&] { return library.empty() ? std::make_unique<Plugin>() : std::make_unique<Plugin>(library); };

  // --version wins over a subcommand. It still loads the library, as the text reports which one is
  // used.
  if (version) return print_version(*load());
  if (app.get_subcommands().empty())
    throw Error("give a subcommand: apply, list or demo (see 'bandfx --help')", kExitUsage);

  if (*apply_cmd) {
    // Everything the command line can get wrong is refused before the
    // library is loaded or a file is opened.
    if (strength.find(':') != std::string::npos) {
      // A colon marks keys over time, as in "0s:0,2.5s:8000"; ao.strength then keeps its default.
      ao.keys = parse_strength_keys(strength);
      if (!strength_end.empty())
        throw Error("--strength-end ramps a single --strength; keys over time give their own ramp", kExitUsage);
    } else {
      ao.strength = parse_strength(strength, "--strength");
    }
    if (!start.empty()) ao.trim.start = parse_time(start, "--start");
    if (!duration.empty()) ao.trim.duration = parse_time(duration, "--duration");
    if (!strength_end.empty()) ao.strength_end = parse_strength(strength_end, "--strength-end");
    if (!piece.empty()) ao.piece = parse_piece(piece);
    // A piece counts frames of the whole input, and a trim picks them by time, so together they
    // would make two claims on the same choice.
    if (ao.piece && ao.trim.any())
      throw Error("--piece and --start/--duration each choose the frames; give one of them", kExitUsage);
    ao.bands.threads = threads;
    if (overwrite_yes && overwrite_no) throw Error("-y and -n contradict each other; give one of them", kExitUsage);
    ao.overwrite = overwrite_yes ? Overwrite::kYes : overwrite_no ? Overwrite::kNo : Overwrite::kAsk;
    ao.even = even == "pad" ? Even::kPad : even == "crop" ? Even::kCrop : Even::kKeep;
    if (ao.encode.lossless && !ao.encode.codec.empty())
      throw Error("--lossless chooses the codec itself; give --codec or --lossless, not both", kExitUsage);
    ao.bands.bands = bands;
    const FormatEntry* forced = nullptr;
    if (!format.empty()) {
      forced = find_format(format);
      if (forced == nullptr) {
        std::string names;
        for (const auto& e : format_table()) names += std::string(" ") + e.name;
        throw Error("unknown --format \"" + format + "\"; the formats are:" + names, kExitUsage);
      }
      // Travels with the band settings to EffectSession::negotiate(), where any code from 0 up
      // replaces the layout negotiated.
      ao.bands.forced_code = forced->code;
    }
    const auto plugin = load();
    // Has to come before set_fields() and the --format check, which both look the effect up by
    // this name. It turns what the user typed, such as zoom-blur, into the library's own name.
    ao.effect = resolve_effect(*plugin, ao.effect);
    set_fields(ao, fields);
    // The entry points of a loaded library take their eight formats and no others, so a layout
    // such as nv12 can be forced with the built-in library alone.
    if (forced != nullptr && !plugin->built_in() && !is_interface_code(forced->code))
      throw Error(std::string("--format ") + forced->name +
                      " is a layout of the built-in library; a library loaded with --library takes the formats "
                      "of its entry points only",
                  kExitUsage);
    // Refused on an answer of exactly 0. For example, bgr24 forced on an effect that does not take
    // it stops here, and the message names the effects that do.
    if (forced != nullptr && bandfx_effect_takes(ao.effect.c_str(), forced->code) == 0)
      throw Error(std::string("--format ") + forced->name + " is handled by " + takers(forced->code) + " only",
                  kExitUsage);
    apply(*plugin, ao);
    // Failures arrive as exceptions and are turned into a status in main(), so this line is
    // reached when apply() returned normally.
    return 0;
  }
  const auto plugin = load();
  if (*list_cmd) return list(*plugin);
  if (*demo_cmd) {
    demo(*plugin, demo_opts);
    return 0;
  }
  // parse() lets through at most one of three subcommands and each has its branch above, so this
  // serves a subcommand added without one.
  return kExitUsage;
}

int run(int argc, char** argv) {
  CommandLine command_line;
  if (const auto exit_code = command_line.parse(argc, argv)) return *exit_code;
  return command_line.run();
}

}  // namespace

// Errors from below end up here as exceptions, so messages and exit statuses are settled in one
// place. Error has to be caught before std::exception, its base, or its own exit status would be
// lost.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Error& e) {
    std::fprintf(stderr, "bandfx: %s\n", e.what());
    // After a signal, 128 + its number, as shells expect, whatever failed first.
    return caught_signal() != 0 ? 128 + caught_signal() : e.exit_code();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bandfx: %s\n", e.what());
    // Exceptions other than Error, such as std::bad_alloc, carry no exit status, so they count as
    // a failed run. After an interrupt (signal 2) the status is 130 here too.
    return caught_signal() != 0 ? 128 + caught_signal() : kExitFailure;
  }
}
