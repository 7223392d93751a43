// SPDX-License-Identifier: MIT
#include "host/demo.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/error.h"
#include "interface/catalogue.h"
#include "host/picture.h"
#include "host/writer.h"
#include "hostkit/markup.h"
#include "hostkit/settings.h"

namespace bandfx::host {
namespace fs = std::filesystem;
using hostkit::escape_markup;

namespace {

// Renders a plugin's effects on a built-in test picture into a directory: a picture per effect, a
// contact sheet, a clip with swept strength plus a strip of its frames, and an HTML page with
// sliders. The entry point makes these in turn, and the page comes last because it shows the
// contact sheet by file name. Each rendering opens an EffectSession, negotiates RGB24, sets a
// strength and applies it, then converts the result to RGB24 where it is to be saved as a picture
// or drawn into one. A failure is thrown as an exception, and files already written stay behind.
constexpr int kWidth = 480, kHeight = 360;          // the test picture
constexpr int kTileWidth = 240, kTileHeight = 180;  // a contact-sheet cell's picture
constexpr int kColumns = 4;
constexpr int kLabelScale = 2;
// The labels are drawn 5 pixels below the picture, so the 10 extra pixels leave 5 above and 5
// below the text.
constexpr int kLabelHeight = kGlyphHeight * kLabelScale + 10;
// 51 frames make 50 steps of 200, so both ends of the range are hit exactly; at 25 frames a second
// the clip lasts about two seconds.
constexpr int kSweepFrames = 51, kSweepRate = 25;  // strengths 0, 200, ... 10000
constexpr int kSweepWidth = 320, kSweepHeight = 240;
// The sweep opens this effect by name without looking it up in effect_names().
constexpr const char* kSweepEffect = "Swirl";

// The page: every effect at strengths 0, 1000, ... 10000, rendered at the
// size it is shown (so grain and edges are the effect's own pixels), and the
// middle magnified beside it.
constexpr int kPageWidth = 320, kPageHeight = 240;
// (11 - 1) * 1000 has to stay 10000: the slider's maximum is computed from these two, but the
// page's text names the range literally.
constexpr int kPageSteps = 11, kPageStep = 1000;
constexpr int kZoom = 3, kZoomWidth = 240, kZoomHeight = 180;
constexpr const char* kPageImages = "page";

// Writes a picture as a video of one frame, in the picture's own pixel format. The calls keep the
// order write_sweep uses: add the stream, open, write, finish.
void write_picture(const std::string& path, const AVFrame& picture) {
  Writer w(path, EncodeChoice{});
  w.add_video_stream();
  w.open(picture, static_cast<AVPixelFormat>(picture.format), VideoTiming{});
  w.write_video(picture);
  w.finish();
}

// The path is relative to the page's directory, so the same string names the file to write and the
// img source. It uses a forward slash, as a URL needs.
std::string step_image(const std::string& effect, int strength) {
  return std::string(kPageImages) + "/" + slug(effect) + "-" + std::to_string(strength) + ".png";
}

// The sizes here repeat the constants above as plain numbers, so change both together. The 320x240
// picture magnified 3 times is 960x720; showing its middle 240x180 means shifting it by (960 -
// 240) / 2 = 360 and (720 - 180) / 2 = 270.
constexpr const char* kPageStyle = R"(
body { font: 15px/1.45 system-ui, sans-serif; margin: 0 auto; max-width: 62rem; padding: 1rem 1.5rem 3rem;
       background: #181818; color: #e8e8e8; }
a { color: #8cc8ff; }
h1 { font-size: 1.6rem; margin-bottom: .3rem; }
h2 { font-size: 1.2rem; margin: 0 0 .2rem; }
section.effect { border-top: 1px solid #333; padding: 1rem 0; }
.summary { margin: 0 0 .6rem; }
.note { margin: 0 0 .6rem; color: #ffd27f; }
.row { display: flex; flex-wrap: wrap; gap: 1rem; align-items: flex-start; }
figure { margin: 0; }
figcaption { font-size: .8rem; color: #aaa; }
.pic { position: relative; width: 320px; height: 240px; }
.pic img { position: absolute; left: 0; top: 0; }
.pic .original { visibility: hidden; }
.pic:hover .original, body.show-original .pic .original { visibility: visible; }
.zoom { width: 240px; height: 180px; background-repeat: no-repeat; image-rendering: pixelated;
        background-size: 960px 720px; background-position: -360px -270px; }
label.strength { display: flex; gap: .6rem; align-items: center; margin-top: .5rem; max-width: 36rem; }
label.strength input { flex: 1; }
output { font-variant-numeric: tabular-nums; min-width: 3.2rem; }
.sheet img { max-width: 100%; height: auto; }
)";

// Strengths are compared as strings, which works because the slider's values and the data-strength
// attributes are both plain decimal integers. show() also runs once at load, since the magnified
// view has no image until then. The text must not contain a closing parenthesis directly followed
// by a double quote, which would end the raw string.
constexpr const char* kPageScript = R"(
"use strict";
for (const section of document.querySelectorAll("section.effect")) {
  const slider = section.querySelector("input[type=range]");
  const output = section.querySelector("output");
  const steps = section.querySelectorAll("img.step");
  const zoom = section.querySelector(".zoom");
  const show = () => {
    for (const img of steps) {
      img.hidden = img.dataset.strength !== slider.value;
      if (!img.hidden) zoom.style.backgroundImage = `url("${img.getAttribute("src")}")`;
    }
    output.value = slider.value;
  };
  slider.addEventListener("input", show);
  show();
}
const toggle = document.getElementById("show-original");
toggle.addEventListener("change", () => document.body.classList.toggle("show-original", toggle.checked));
)";

// The contact sheet: a grid of cells, each a picture with its name below.
FramePtr contact_sheet(const std::vector<std::pair<std::string, FramePtr>>& tiles) {
  // Rounds up, so 10 tiles take 3 rows of 4 with two cells left as background.
  const int rows = static_cast<int>((tiles.size() + kColumns - 1) / kColumns);
  constexpr int kGap = 4;
  const int cell_w = kTileWidth + kGap, cell_h = kTileHeight + kLabelHeight + kGap;
  // Each cell includes the gap to its right and below; the extra kGap is the margin on the left
  // and top. The width is 4 * 244 + 4 = 980.
  FramePtr sheet = make_frame(kColumns * cell_w + kGap, rows * cell_h + kGap, AV_PIX_FMT_RGB24);
  fill_rect(*sheet, 0, 0, sheet->width, sheet->height, {24, 24, 24});
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    // Tile 5 falls in column 1 of row 1, so x0 is 4 + 244 = 248.
    const int x0 = kGap + static_cast<int>(i % kColumns) * cell_w;
    const int y0 = kGap + static_cast<int>(i / kColumns) * cell_h;
    const AVFrame& t = *tiles[i].second;
    // Copies raw rows without checks: each tile must already be RGB24 of exactly kTileWidth x
    // kTileHeight, as demo makes them. Rows are stepped by linesize, which may exceed 3 *
    // kTileWidth.
    for (int y = 0; y < kTileHeight; ++y)
      std::copy_n(t.data[0] + y * t.linesize[0], 3 * kTileWidth,
                  sheet->data[0] + (y0 + y) * sheet->linesize[0] + 3 * x0);
    const std::string& label = tiles[i].first;
    // Centres the label under its picture; one wider than the picture starts to the left of it.
    const int tx = x0 + (kTileWidth - text_width(label, kLabelScale)) / 2;
    draw_text(*sheet, tx, y0 + kTileHeight + 5, label, kLabelScale, {240, 240, 240});
  }
  return sheet;
}

// The clip: one effect on `small` with its strength swept from 0 to 10000
// (H.264 where FFmpeg has it), written to `clip`; gives a strip of six of its
// frames as one picture.
FramePtr write_sweep(const Plugin& plugin, const DemoOptions& o, AVFrame& small, const std::string& clip) {
  constexpr int kStripFrames = 6;
  // Six half-size cells of 160x120 side by side, 960 pixels wide, with a label strip below.
  FramePtr strip = make_frame(kStripFrames * (kSweepWidth / 2), kSweepHeight / 2 + kLabelHeight, AV_PIX_FMT_RGB24);
  fill_rect(*strip, 0, 0, strip->width, strip->height, {24, 24, 24});
  Writer w(clip, EncodeChoice{});
  w.add_video_stream();
  EffectSession session(plugin, kSweepEffect, o.bands);
  session.negotiate(AV_PIX_FMT_RGB24);
  VideoTiming timing;
  timing.time_base = {1, kSweepRate};
  timing.frame_rate = {kSweepRate, 1};
  // Two converters because each keeps one context: a single one would rebuild it on switching
  // between the format change and the shrinking.
  FrameConverter to_rgb, to_cell;
  int cell = 0;
  for (int i = 0; i < kSweepFrames; ++i) {
    // Multiplied before dividing, so no step is lost to rounding: frame 25 gives 250000 / 50 =
    // 5000.
    const int strength = i * 10000 / (kSweepFrames - 1);
    session.set_strength(strength);
    // Counted in units of the time base, 1/25 s. This stamps the caller's frame, which is why
    // `small` is not const.
    small.pts = i;
    FramePtr result = session.apply(small);
    // Opened once, before the first write. The size comes from the source frame and the format
    // from the session, so the results have to match both.
    if (i == 0) w.open(small, session.work_format(), timing);
    w.write_video(*result);
    // Frames 0, 10, ... 50: strengths 0, 2000, ... 10000.
    if (cell < kStripFrames && i == cell * (kSweepFrames - 1) / (kStripFrames - 1)) {
      FramePtr rgb = to_rgb.convert(*result, AV_PIX_FMT_RGB24);
      FramePtr c = to_cell.convert(*rgb, AV_PIX_FMT_RGB24, kSweepWidth / 2, kSweepHeight / 2);
      // `cell` is both the column and the next frame waited for: at 3 it waits for frame 30,
      // strength 6000, and draws at x = 480. It moves on only after a match.
      const int x0 = cell * (kSweepWidth / 2);
      for (int y = 0; y < c->height; ++y)
        std::copy_n(c->data[0] + y * c->linesize[0], 3 * c->width, strip->data[0] + y * strip->linesize[0] + 3 * x0);
      const std::string label = std::to_string(strength);
      draw_text(*strip, x0 + (c->width - text_width(label, kLabelScale)) / 2, c->height + 5, label, kLabelScale,
                {240, 240, 240});
      ++cell;
    }
  }
  w.finish();
  return strip;
}

// Writes the page and its pictures into `dir`: a slider per effect switching
// between pictures that are all loaded with the page, so a move shows at once.
std::string write_page(const Plugin& plugin, const DemoOptions& o, const fs::path& dir,
                       const std::vector<std::string>& names) {
  std::error_code ec;
  // The error code only keeps this from throwing; whether the directory is there afterwards is
  // what counts, so one that existed before is fine.
  fs::create_directories(dir / kPageImages, ec);
  if (!fs::is_directory(dir / kPageImages)) throw Error("cannot create the directory " + (dir / kPageImages).string());
  const FramePtr picture = test_picture(kPageWidth, kPageHeight);
  const std::string original = std::string(kPageImages) + "/original.png";
  write_picture((dir / original).string(), *picture);
  // Rounds the chosen strength to the nearest step, as the slider can only stand on one: 2499
  // starts at 2000 and 2500 at 3000. Values out of range go to the nearest end.
  const int start = std::clamp((o.strength + kPageStep / 2) / kPageStep, 0, kPageSteps - 1) * kPageStep;

  std::string body;
  for (const auto& name : names) {
    // The texts are the descriptor's; a library given with --library may
    // list a name this build does not describe, which then has none.
    const EffectDescriptor* e = find_effect(name.c_str());
    // One session serves all eleven strengths of an effect; it negotiates once and only the
    // strength changes between pictures.
    EffectSession session(plugin, name, o.bands);
    session.negotiate(AV_PIX_FMT_RGB24);
    FrameConverter to_rgb;
    // The title is escaped once here and then used in element text as well as in the alt and
    // aria-label attributes.
    const std::string id = slug(name), title = escape_markup(name);
    body += "<section class=\"effect\" id=\"" + id + "\">\n<h2>" + title + "</h2>\n";
    if (e != nullptr) body += "<p class=\"summary\">" + escape_markup(e->summary) + ".</p>\n";
    if (e != nullptr && e->passes_through())
      body += "<p class=\"note\">It passes frames through: every strength gives the original picture.</p>\n";
    body += "<div class=\"row\">\n<figure><div class=\"pic\">\n";
    // Exactly one picture, the one at `start`, is written without the hidden attribute, so the
    // page shows the right one even before its script runs.
    for (int i = 0; i < kPageSteps; ++i) {
      const int strength = i * kPageStep;
      session.set_strength(strength);
      // The session's frame is a temporary that goes at the end of this statement; the converter
      // returns a frame or reference of its own, so rgb stays valid.
      FramePtr rgb = to_rgb.convert(*session.apply(*picture), AV_PIX_FMT_RGB24);
      const std::string file = step_image(name, strength);
      write_picture((dir / file).string(), *rgb);
      body += "<img class=\"step\" data-strength=\"" + std::to_string(strength) + "\" src=\"" + file + "\" alt=\"" +
              title + " at strength " + std::to_string(strength) + "\" width=\"" + std::to_string(kPageWidth) +
              "\" height=\"" + std::to_string(kPageHeight) + "\"" + (strength == start ? "" : " hidden") + ">\n";
    }
    // It has to follow the step pictures: all of them are positioned at the same spot, and the
    // later element lies on top once hovering makes it visible.
    body += "<img class=\"original\" src=\"" + original + "\" alt=\"the original picture\" width=\"" +
            std::to_string(kPageWidth) + "\" height=\"" + std::to_string(kPageHeight) + "\">\n";
    body += "</div><figcaption>hover: the original</figcaption></figure>\n";
    body += "<figure><div class=\"zoom\" role=\"img\" aria-label=\"the middle of the picture magnified\"></div>"
            "<figcaption>the middle, magnified " + std::to_string(kZoom) + "&times;</figcaption></figure>\n</div>\n";
    // The slider's step equals the spacing of the pictures, so each position it can take has a
    // picture with that data-strength.
    body += "<label class=\"strength\">strength <input type=\"range\" min=\"0\" max=\"" +
            std::to_string((kPageSteps - 1) * kPageStep) + "\" step=\"" + std::to_string(kPageStep) + "\" value=\"" +
            std::to_string(start) + "\" aria-label=\"strength of " + title + "\"><output>" + std::to_string(start) +
            "</output></label>\n</section>\n";
  }

  // The body is gathered in memory and the page opened only now, so a failure while rendering
  // leaves an earlier index.html as it was.
  const std::string path = (dir / "index.html").string();
  std::ofstream page(path, std::ios::binary | std::ios::trunc);
  page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
          "<title>bandfx: the effects at every strength</title>\n<style>" << kPageStyle << "</style>\n</head>\n<body>\n"
          "<header>\n<h1>bandfx: the effects at every strength</h1>\n"
          "<p>Each effect on the built-in test picture at strengths 0 to 10000 in steps of "
       << kPageStep << ". Move a slider to change the strength; hold the pointer over a picture, or tick the box, "
          "to see the original. The pictures are the library's own pixels, not scaled.</p>\n"
          "<label><input type=\"checkbox\" id=\"show-original\"> show the original instead of the effects</label>\n"
          "</header>\n<main>\n"
       << body
       << "<section class=\"sheet\" id=\"contact-sheet\">\n<h2>Contact sheet</h2>\n<p>Every effect at strength "
       << o.strength << ".</p>\n<img src=\"contact-sheet.png\" alt=\"contact sheet of every effect\">\n</section>\n"
          "</main>\n<script>" << kPageScript << "</script>\n</body>\n</html>\n";
  // Closing flushes what is still buffered, so the check comes after it; a disk that fills up at
  // the end is then noticed too.
  page.close();
  if (!page) throw Error("cannot write " + path);
  return path;
}

}  // namespace

// Effect file names and the page's section ids all come from here, so they agree. Effects need
// distinct slugs, or a later picture replaces an earlier one.
std::string slug(const std::string& effect) { return hostkit::dashed_name(effect); }

void demo(const Plugin& plugin, const DemoOptions& o) {
  std::error_code ec;
  fs::create_directories(o.out_dir, ec);
  if (!fs::is_directory(o.out_dir)) throw Error("cannot create the directory " + o.out_dir);
  const fs::path dir(o.out_dir);

  const FramePtr picture = test_picture(kWidth, kHeight);
  write_picture((dir / "original.png").string(), *picture);

  const auto names = plugin.effect_names();
  std::vector<std::pair<std::string, FramePtr>> tiles;
  // Kept for the whole run, since every effect tile shrinks from the same size and format and can
  // reuse the context. The sweep's picture further down has another size and rebuilds it once.
  FrameConverter shrink;
  // The untouched picture takes the first cell, so the sheet is never empty even when the plugin
  // lists no effects.
  tiles.emplace_back("Original", shrink.convert(*picture, AV_PIX_FMT_RGB24, kTileWidth, kTileHeight));
  for (const auto& name : names) {
    EffectSession session(plugin, name, o.bands);
    session.negotiate(AV_PIX_FMT_RGB24);
    session.set_strength(o.strength);
    FramePtr result = session.apply(*picture);
    FrameConverter back;
    FramePtr rgb = back.convert(*result, AV_PIX_FMT_RGB24);
    write_picture((dir / (slug(name) + ".png")).string(), *rgb);
    // Only the small copy is kept; the full-size frames go at the end of each round, so memory
    // grows by one tile per effect.
    tiles.emplace_back(name, shrink.convert(*rgb, AV_PIX_FMT_RGB24, kTileWidth, kTileHeight));
  }

  const std::string sheet_path = (dir / "contact-sheet.png").string();
  write_picture(sheet_path, *contact_sheet(tiles));

  // The pointer is const but the frame is not, as write_sweep sets its timestamps.
  const FramePtr small = shrink.convert(*picture, AV_PIX_FMT_RGB24, kSweepWidth, kSweepHeight);
  const std::string clip = (dir / ("sweep-" + slug(kSweepEffect) + ".mp4")).string();
  const FramePtr strip = write_sweep(plugin, o, *small, clip);
  const std::string strip_path = (dir / ("sweep-" + slug(kSweepEffect) + "-strip.png")).string();
  write_picture(strip_path, *strip);

  // Gets the list of names read above, so page and contact sheet cover the same effects in the
  // same order.
  const std::string page_path = write_page(plugin, o, dir, names);

  if (!o.quiet) {
    std::printf("wrote %zu effect pictures at strength %d (and original.png) to %s/\n", names.size(), o.strength,
                o.out_dir.c_str());
    std::printf("contact sheet: %s\n", sheet_path.c_str());
    std::printf("strength sweep of \"%s\" from 0 to 10000: %s (frames side by side: %s)\n", kSweepEffect, clip.c_str(),
                strip_path.c_str());
    std::printf("every effect at every strength, with sliders: %s\n", page_path.c_str());
  }
}

}  // namespace bandfx::host
