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
constexpr int kSweepFrames = 48, kSweepRate = 24;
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

  // The clip: one effect with its strength swept from 0 to 10000, as H.264 (or
  // the container's default encoder) and as an animated GIF.
  const FramePtr small = shrink.convert(*picture, AV_PIX_FMT_RGB24, kSweepWidth, kSweepHeight);
  std::vector<std::string> clips;
  for (const char* ext : {".mp4", ".gif"}) {
    const std::string path = (dir / ("sweep-" + slug(kSweepEffect) + ext)).string();
    Writer w(path, false);
    w.add_video_stream();
    EffectSession session(plugin, kSweepEffect, o.bands);
    session.negotiate(AV_PIX_FMT_RGB24);
    VideoTiming timing;
    timing.time_base = {1, kSweepRate};
    timing.frame_rate = {kSweepRate, 1};
    for (int i = 0; i < kSweepFrames; ++i) {
      session.set_strength(i * 10000 / (kSweepFrames - 1));
      small->pts = i;
      FramePtr result = session.apply(*small);
      if (i == 0) w.open(*small, session.work_format(), timing);
      w.write_video(*result);
    }
    w.finish();
    clips.push_back(path);
  }

  if (!o.quiet) {
    std::printf("wrote %zu effect pictures at strength %d (and original.png) to %s/\n", names.size(), o.strength,
                o.out_dir.c_str());
    std::printf("contact sheet: %s\n", sheet_path.c_str());
    for (const auto& c : clips) std::printf("strength sweep of \"%s\": %s\n", kSweepEffect, c.c_str());
  }
}

}  // namespace bandfx::host
