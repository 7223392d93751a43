#include "host/demo.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "host/error.h"
#include "host/picture.h"
#include "host/writer.h"

namespace bandfx::host {
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 480, kHeight = 360;          // the test picture
constexpr int kTileWidth = 240, kTileHeight = 180;  // a contact-sheet cell's picture
constexpr int kColumns = 4;
constexpr int kLabelScale = 2;
constexpr int kLabelHeight = kGlyphHeight * kLabelScale + 10;
constexpr int kSweepFrames = 51, kSweepRate = 25;  // strengths 0, 200, ... 10000
constexpr int kSweepWidth = 320, kSweepHeight = 240;
constexpr const char* kSweepEffect = "Swirl";

void write_picture(const std::string& path, const AVFrame& picture) {
  Writer w(path, false);
  w.add_video_stream();
  w.open(picture, static_cast<AVPixelFormat>(picture.format), VideoTiming{});
  w.write_video(picture);
  w.finish();
}

}  // namespace

std::string slug(const std::string& effect) {
  std::string s;
  for (char c : effect) s += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void demo(const Plugin& plugin, const DemoOptions& o) {
  std::error_code ec;
  fs::create_directories(o.out_dir, ec);
  if (!fs::is_directory(o.out_dir)) throw Error("cannot create the directory " + o.out_dir);
  const fs::path dir(o.out_dir);

  const FramePtr picture = test_picture(kWidth, kHeight);
  write_picture((dir / "original.png").string(), *picture);

  const auto names = plugin.effect_names();
  std::vector<std::pair<std::string, FramePtr>> tiles;
  FrameConverter shrink;
  tiles.emplace_back("Original", shrink.convert(*picture, AV_PIX_FMT_RGB24, kTileWidth, kTileHeight));
  for (const auto& name : names) {
    EffectSession session(plugin, name, o.bands);
    session.negotiate(AV_PIX_FMT_RGB24);
    session.set_strength(o.strength);
    FramePtr result = session.apply(*picture);
    FrameConverter back;
    FramePtr rgb = back.convert(*result, AV_PIX_FMT_RGB24);
    write_picture((dir / (slug(name) + ".png")).string(), *rgb);
    tiles.emplace_back(name, shrink.convert(*rgb, AV_PIX_FMT_RGB24, kTileWidth, kTileHeight));
  }

  // The contact sheet: a grid of cells, each a picture with its name below.
  const int rows = static_cast<int>((tiles.size() + kColumns - 1) / kColumns);
  constexpr int kGap = 4;
  const int cell_w = kTileWidth + kGap, cell_h = kTileHeight + kLabelHeight + kGap;
  FramePtr sheet = make_frame(kColumns * cell_w + kGap, rows * cell_h + kGap, AV_PIX_FMT_RGB24);
  fill_rect(*sheet, 0, 0, sheet->width, sheet->height, {24, 24, 24});
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const int x0 = kGap + static_cast<int>(i % kColumns) * cell_w;
    const int y0 = kGap + static_cast<int>(i / kColumns) * cell_h;
    const AVFrame& t = *tiles[i].second;
    for (int y = 0; y < kTileHeight; ++y)
      std::copy_n(t.data[0] + y * t.linesize[0], 3 * kTileWidth,
                  sheet->data[0] + (y0 + y) * sheet->linesize[0] + 3 * x0);
    const std::string& label = tiles[i].first;
    const int tx = x0 + (kTileWidth - text_width(label, kLabelScale)) / 2;
    draw_text(*sheet, tx, y0 + kTileHeight + 5, label, kLabelScale, {240, 240, 240});
  }
  const std::string sheet_path = (dir / "contact-sheet.png").string();
  write_picture(sheet_path, *sheet);

  // The clip: one effect with its strength swept from 0 to 10000 (H.264 where
  // FFmpeg has it), and a strip of six of its frames as one picture.
  const FramePtr small = shrink.convert(*picture, AV_PIX_FMT_RGB24, kSweepWidth, kSweepHeight);
  const std::string clip = (dir / ("sweep-" + slug(kSweepEffect) + ".mp4")).string();
  constexpr int kStripFrames = 6;
  FramePtr strip = make_frame(kStripFrames * (kSweepWidth / 2), kSweepHeight / 2 + kLabelHeight, AV_PIX_FMT_RGB24);
  fill_rect(*strip, 0, 0, strip->width, strip->height, {24, 24, 24});
  {
    Writer w(clip, false);
    w.add_video_stream();
    EffectSession session(plugin, kSweepEffect, o.bands);
    session.negotiate(AV_PIX_FMT_RGB24);
    VideoTiming timing;
    timing.time_base = {1, kSweepRate};
    timing.frame_rate = {kSweepRate, 1};
    FrameConverter to_rgb, to_cell;
    int cell = 0;
    for (int i = 0; i < kSweepFrames; ++i) {
      const int strength = i * 10000 / (kSweepFrames - 1);
      session.set_strength(strength);
      small->pts = i;
      FramePtr result = session.apply(*small);
      if (i == 0) w.open(*small, session.work_format(), timing);
      w.write_video(*result);
      // Frames 0, 10, ... 50: strengths 0, 2000, ... 10000.
      if (cell < kStripFrames && i == cell * (kSweepFrames - 1) / (kStripFrames - 1)) {
        FramePtr rgb = to_rgb.convert(*result, AV_PIX_FMT_RGB24);
        FramePtr c = to_cell.convert(*rgb, AV_PIX_FMT_RGB24, kSweepWidth / 2, kSweepHeight / 2);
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
  }
  const std::string strip_path = (dir / ("sweep-" + slug(kSweepEffect) + "-strip.png")).string();
  write_picture(strip_path, *strip);

  if (!o.quiet) {
    std::printf("wrote %zu effect pictures at strength %d (and original.png) to %s/\n", names.size(), o.strength,
                o.out_dir.c_str());
    std::printf("contact sheet: %s\n", sheet_path.c_str());
    std::printf("strength sweep of \"%s\" from 0 to 10000: %s (frames side by side: %s)\n", kSweepEffect, clip.c_str(),
                strip_path.c_str());
  }
}

}  // namespace bandfx::host
