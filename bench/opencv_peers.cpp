// SPDX-License-Identifier: MIT
// The nearest equivalent of each effect that a user would write with OpenCV,
// measured on the same frames: double-precision maps with cv::remap for the
// warps and the random spread, a per-call double mask for the vignette,
// cv::filter2D for emboss, sketch and the directional blur, and nine nearest
// cv::warpAffine scalings summed for the zoom blur. They are peers for speed,
// not for bytes: none of them reproduces the library's results.
#include <benchmark/benchmark.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/matrix.h"
#include "frame/pixel_format.h"

namespace bandfx::bench {

namespace {

enum class Warp { kSwirl, kPinch, kBulge };

// Fills the maps with the source position that cv::remap reads for each destination pixel.
// Positions are worked out with both axes scaled to 0..1 and the centre at 0.5, so a chroma plane
// of another size gets the same warp as the luma plane. Pixels at or beyond the radius map to
// themselves.
void warp_map(cv::Size size, Warp kind, double strength_s, cv::Mat& mapx, cv::Mat& mapy) {
  mapx.create(size, CV_32F);
  mapy.create(size, CV_32F);
  // The corners lie about 0.707 from the centre, so a radius of 1.0 takes in the whole frame,
  // while 0.25 leaves all but the middle unchanged.
  const double radius = kind == Warp::kBulge ? 0.25 : 1.0;
  const double angle = strength_s * 360.0;
  for (int j = 0; j < size.height; ++j) {
    float* mx = mapx.ptr<float>(j);
    float* my = mapy.ptr<float>(j);
    const double y = static_cast<double>(j) / size.height, dy = y - 0.5;
    for (int i = 0; i < size.width; ++i) {
      const double x = static_cast<double>(i) / size.width, dx = x - 0.5;
      const double r = std::sqrt(dx * dx + dy * dy);
      double sx = x, sy = y;
      if (r < radius) {
        if (kind == Warp::kSwirl) {
          double t = (radius - r) / radius;
          // The turn is 8 * strength_s radians at the centre and falls with the square of t to
          // zero at the radius. With strength_s 0.5 it is 4 radians at the centre and 1 radian at
          // r = 0.5.
          const double theta = t * t * angle / 360.0 * 8.0;
          const double c = std::cos(theta), s = std::sin(theta);
          sx = c * dx + s * dy + 0.5;
          sy = c * dy - s * dx + 0.5;
        } else if (kind == Warp::kPinch) {
          // Above 1 the factor reads from farther out and shrinks the picture. With strength_s 0.5
          // it is 1.5 at the centre, 1 at r = 0.5 and 0.8 at r = 0.7.
          const double k = 2.0 * (0.5 - r) * strength_s + 1.0;
          sx = k * dx + 0.5;
          sy = k * dy + 0.5;
        } else {
          // m reaches 1 at the radius, so the bulge joins the untouched area without a step. With
          // strength_s 0.5 the centre has m = 0.5, and offsets shrink to a quarter, a fourfold
          // magnification.
          const double m = 1.0 - strength_s * (radius - r) / radius;
          sx = m * m * dx + 0.5;
          sy = m * m * dy + 0.5;
        }
      }
      mx[i] = static_cast<float>(sx * size.width);
      my[i] = static_cast<float>(sy * size.height);
    }
  }
}

// The maps are rebuilt on every call, so their cost is part of the measured time. Positions
// outside the plane take the nearest edge pixel.
void warp(const cv::Mat& src, cv::Mat& dst, Warp kind, double s) {
  cv::Mat mapx, mapy;
  warp_map(src.size(), kind, s, mapx, mapy);
  cv::remap(src, dst, mapx, mapy, cv::INTER_NEAREST, cv::BORDER_REPLICATE);
}

void vignette(const cv::Mat& src, cv::Mat& dst, double s) {
  // Full brightness up to inner, then a linear fall to zero at outer. With s = 0.5 these are 0.4
  // and 1.0, so a pixel at distance 0.7 is halved.
  const double inner = 0.8 - s * 0.8, outer = 2.0 - s * 2.0;
  cv::Mat mask(src.size(), CV_64F);
  for (int j = 0; j < src.rows; ++j) {
    double* m = mask.ptr<double>(j);
    const double y = static_cast<double>(j) / src.rows - 0.5;
    for (int i = 0; i < src.cols; ++i) {
      const double x = static_cast<double>(i) / src.cols - 0.5;
      const double d = std::sqrt(x * x + y * y);
      m[i] = d < inner ? 1.0 : d > outer ? 0.0 : 1.0 - (d - inner) / (outer - inner);
    }
  }
  cv::Mat maskc;
  if (src.channels() == 1) {
    maskc = mask;
  } else {
    // cv::multiply needs as many mask channels as the source has. The vector's entries share one
    // mask's data, and merge interleaves them.
    std::vector<cv::Mat> channels(src.channels(), mask);
    cv::merge(channels, maskc);
  }
  // The output type has to be given because the source and the double mask differ in type.
  cv::multiply(src, maskc, dst, 1.0, src.type());
}

void emboss(const cv::Mat& src, cv::Mat& dst, double s) {
  // The weights add up to 1 for any s, so flat areas keep their value and only gradients along the
  // diagonal are raised or lowered.
  const cv::Matx33d k(-2 * s, -s, 0, -s, 1, s, 0, s, 2 * s);
  cv::filter2D(src, dst, -1, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
}

void motion(const cv::Mat& src, cv::Mat& dst) {
  // The weights add up to 128, so dividing by 128 keeps the brightness. The 26 falls on the pixel
  // itself, as the anchor of a nine-wide kernel is its middle.
  const double w[9] = {19, 15, 11, 6, 26, 19, 15, 11, 6};
  cv::Mat k(1, 9, CV_64F);
  for (int i = 0; i < 9; ++i) k.at<double>(0, i) = w[i] / 128.0;
  cv::filter2D(src, dst, -1, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
}

void zoom(const cv::Mat& src, cv::Mat& dst, double amount) {
  const int w[9] = {19, 15, 11, 6, 26, 19, 15, 11, 6};
  // Sums in float so that the nine taps are rounded once, in the final conversion, and not one by
  // one.
  cv::Mat acc = cv::Mat::zeros(src.size(), CV_32FC(src.channels())), tap, tapf;
  const cv::Point2f centre(src.cols * 0.5f, src.rows * 0.5f);
  for (int t = -4; t <= 4; ++t) {
    // With amount 2 the scales run from 1.08 at t = -4 to 0.92 at t = 4. WARP_INVERSE_MAP makes
    // the matrix lead from destination to source, so a scale below 1 enlarges the picture.
    const double scale = 1.0 - t * amount / 100.0;
    const cv::Mat m = cv::getRotationMatrix2D(centre, 0.0, scale);
    cv::warpAffine(src, tap, m, src.size(), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    tap.convertTo(tapf, CV_32F, w[t + 4] / 128.0);
    acc += tapf;
  }
  acc.convertTo(dst, src.type());
}

// The generator is passed by reference and moves on, so each plane and each frame draws new
// offsets. The radius counts pixels of the plane at hand.
void glass(const cv::Mat& src, cv::Mat& dst, int radius, cv::RNG& rng) {
  cv::Mat offx(src.size(), CV_32F), offy(src.size(), CV_32F);
  rng.fill(offx, cv::RNG::UNIFORM, -radius, radius);
  rng.fill(offy, cv::RNG::UNIFORM, -radius, radius);
  for (int j = 0; j < src.rows; ++j) {
    float* x = offx.ptr<float>(j);
    float* y = offy.ptr<float>(j);
    for (int i = 0; i < src.cols; ++i) {
      // Adding the pixel's own position turns the offsets into the absolute coordinates that
      // cv::remap expects.
      x[i] += static_cast<float>(i);
      y[i] += static_cast<float>(j);
    }
  }
  cv::remap(src, dst, offx, offy, cv::INTER_NEAREST, cv::BORDER_REPLICATE);
}

void sketch(const cv::Mat& src, cv::Mat& dst, int format) {
  cv::Mat grey;
  // A single-channel plane is used as it is, sharing its data; format matters only for packed
  // pictures.
  if (src.channels() == 1) grey = src;
  else cv::cvtColor(src, grey, format == kRGB24 ? cv::COLOR_RGB2GRAY : cv::COLOR_BGRA2GRAY);
  // The weights add up to 2, so a flat grey of 100 becomes 200, and values from 128 up saturate at
  // 255.
  const cv::Matx33d k(-1, 0, -1, 0, 6, 0, -1, 0, -1);
  cv::Mat line;
  cv::filter2D(grey, line, -1, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  if (src.channels() == 1) line.copyTo(dst);
  else cv::cvtColor(line, dst, src.channels() == 3 ? cv::COLOR_GRAY2RGB : cv::COLOR_GRAY2BGRA);
}

// The planes of a frame as OpenCV matrices over the same memory.
std::vector<cv::Mat> planes_of(AVFrame* f) {
  const Family family = family_of(f->format);
  if (!is_planar(family)) {
    return {cv::Mat(f->height, f->width, CV_8UC(packed_bytes(f->format)), f->data[0], f->linesize[0])};
  }
  const int cw = chroma_size(f->width), ch = chroma_size(f->height);
  // The matrices own no memory and take the frame's linesize as their step, so the frame must
  // outlive them.
  return {cv::Mat(f->height, f->width, CV_8UC1, f->data[0], f->linesize[0]),
          cv::Mat(ch, cw, CV_8UC1, f->data[1], f->linesize[1]), cv::Mat(ch, cw, CV_8UC1, f->data[2], f->linesize[2])};
}

}  // namespace

void register_opencv(const Matrix& m) {
  for (const SizeRun& run : m.runs) {
    const Size size = run.size;
    for (int format : m.formats) {
      for (int threads : run.threads) {
        for (const EffectCase& e : m.effects) {
          // The chain of names below has no branch for these two effects, so their cases would
          // time an empty loop.
          if (e.effect == "Comicbook" || e.effect == "Stretch") continue;
          benchmark::RegisterBenchmark(
              case_name("opencv", e.effect, e.strength, format, size, threads).c_str(),
              [=](benchmark::State& state) {
                // OpenCV's thread count is a process-wide setting, so each case sets its own
                // before it starts.
                cv::setNumThreads(threads);
                BenchFrame src(format, size.width, size.height), dst(format, size.width, size.height);
                const auto in = planes_of(src.get());
                // The outputs already have the size and type the calls produce, so OpenCV writes
                // into the frame's memory instead of allocating anew.
                auto out = planes_of(dst.get());
                // Strength is a fraction of 10000: 5000 gives 0.5, which makes a zoom amount of 2
                // and a glass radius of 10.
                const double s = e.strength / 10000.0;
                cv::RNG rng(7);
                for (auto _ : state) {
                  for (std::size_t p = 0; p < in.size(); ++p) {
                    cv::Mat& o = out[p];
                    if (e.effect == "Swirl") warp(in[p], o, Warp::kSwirl, s);
                    else if (e.effect == "Pinch") warp(in[p], o, Warp::kPinch, s);
                    else if (e.effect == "Bulge") warp(in[p], o, Warp::kBulge, s);
                    else if (e.effect == "Vignette") vignette(in[p], o, s);
                    else if (e.effect == "Emboss") emboss(in[p], o, s);
                    else if (e.effect == "Motion Blur") motion(in[p], o);
                    else if (e.effect == "Zoom Blur") zoom(in[p], o, s * 4.0);
                    else if (e.effect == "Ground Glass") glass(in[p], o, static_cast<int>(s * 20.0), rng);
                    else if (e.effect == "Sketch") sketch(in[p], o, format);
                  }
                  benchmark::ClobberMemory();
                }
                // Counts the frame's pixels once whatever its planes: 2.0736 million per iteration
                // at 1920x1080.
                state.counters["MPix/s"] = benchmark::Counter(static_cast<double>(size.width) * size.height / 1e6,
                                                              benchmark::Counter::kIsIterationInvariantRate);
              })
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime();
        }
      }
    }
  }
}

}  // namespace bandfx::bench
