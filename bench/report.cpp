// SPDX-License-Identifier: MIT
#include "bench/report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "bench/frames.h"
#include "frame/pixel_format.h"

namespace bandfx::bench {

namespace {

double to_ms(double value, benchmark::TimeUnit unit) {
  switch (unit) {
    case benchmark::kNanosecond: return value / 1e6;
    case benchmark::kMicrosecond: return value / 1e3;
    case benchmark::kMillisecond: return value;
    case benchmark::kSecond: return value * 1e3;
  }
  return value;
}

// An empty string gives no parts, and a separator at the end adds no empty last part.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, sep)) out.push_back(part);
  return out;
}

// Every row that `reference` maps to the name of another measured row (an
// empty name: none), beside that row with the ratio, under a heading printed
// once there is a row. The format column names both formats where they differ.
template <class Reference>
void print_beside(const std::map<std::string, double>& medians, const char* ours, const char* theirs, bool threads,
                  Reference reference) {
  bool heading = false;
  for (const auto& [name, ms] : medians) {
    const auto parts = split(name, '/');
    if (parts.size() != 5) continue;
    const std::string key = reference(parts);
    const auto other = key.empty() ? medians.end() : medians.find(key);
    if (other == medians.end()) continue;
    const std::string other_format = split(key, '/')[2];
    const std::string format = other_format == parts[2] ? parts[2] : parts[2] + "/" + other_format;
    if (!heading) {
      if (threads)
        std::printf("\n%-22s %-16s %-10s %4s %12s %12s %8s\n", "effect", "format", "size", "thr", ours, theirs,
                    "ratio");
      else
        std::printf("\n%-22s %-16s %-10s %12s %12s %8s\n", "effect", "format", "size", ours, theirs, "ratio");
      heading = true;
    }
    if (threads)
      std::printf("%-22s %-16s %-10s %4s %12.3f %12.3f %8.3f\n", parts[1].c_str(), format.c_str(), parts[3].c_str(),
                  parts[4].substr(1).c_str(), ms, other->second, ms / other->second);
    else
      std::printf("%-22s %-16s %-10s %12.3f %12.3f %8.3f\n", parts[1].c_str(), format.c_str(), parts[3].c_str(), ms,
                  other->second, ms / other->second);
  }
}

// The rows of `kind` beside the plain rows of the same effect, format, size
// and threads.
void print_against_rendered(const std::map<std::string, double>& medians, const std::string& kind, const char* ours,
                            const char* rendered, bool threads) {
  print_beside(medians, ours, rendered, threads, [&](const std::vector<std::string>& parts) {
    return parts[0] != kind ? std::string() : "bandfx/" + parts[1] + "/" + parts[2] + "/" + parts[3] + "/" + parts[4];
  });
}

// The library's own layouts against the one each is held to, same effect,
// size and threads: NV12 against YUV420P (the same samples, chroma
// interleaved), 4:4:4 planar against RGB24 (as many samples), YUYV and UYVY against
// 4:2:2 planar (the same samples, packed), words against the bytes of the
// same layout.
void print_layout_ratios(const std::map<std::string, double>& medians) {
  static const std::pair<int, int> kPairs[] = {{kNV12, kYUV420P},       {kYUV444P, kRGB24},
                                               {kYUYV422, kYUV422P},    {kUYVY422, kYUV422P},
                                               {kYUV420P10, kYUV420P},
                                               {kYUV422P10, kYUV422P},  {kRGBA64, kRGBA}};
  print_beside(medians, "layout ms", "compared ms", true, [&](const std::vector<std::string>& parts) {
    if (parts[0] != "bandfx") return std::string();
    for (const auto& [layout, compared] : kPairs)
      if (parts[2] == format_label(layout))
        return "bandfx/" + parts[1] + "/" + format_label(compared) + "/" + parts[3] + "/" + parts[4];
    return std::string();
  });
}

}  // namespace

// Passes the runs on to the console first, then keeps one time per case in medians_, from which
// write_table later builds its rows.
void MedianCollector::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    if (run.error_occurred) continue;
    // With repetitions only the median aggregate is kept; a case run once has no aggregates, so
    // its single run stands in. Without this choice, runs of one case would overwrite each other
    // under the same name.
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
    if (!median && !single) continue;
    // function_name holds the name given at registration, without suffixes such as /real_time that
    // the library appends for display and that would break the five-part split.
    std::string name = run.run_name.function_name;
    medians_[name] = to_ms(run.GetAdjustedRealTime(), run.time_unit);
  }
}

void write_table(const std::map<std::string, double>& medians, const std::string& csv_path, const std::string& cpu) {
  std::ofstream csv;
  if (!csv_path.empty()) csv.open(csv_path);
  csv << "effect,format,size,threads,ms_median,mpix_per_s,ratio_to_copy,speedup_over_1_thread,opencv_ms,bandfx_over_opencv,"
         "cpu\n";
  std::string quoted_cpu = cpu;
  std::replace(quoted_cpu.begin(), quoted_cpu.end(), '"', '\'');
  std::printf("\ncpu: %s\n", cpu.c_str());
  std::printf("\n%-22s %-8s %-10s %4s %9s %9s %8s %8s %10s %8s\n", "effect", "format", "size", "thr", "ms", "MPix/s",
              "x copy", "speedup", "opencv ms", "/opencv");
  // Rows in order of effect, format, size and thread count.
  std::vector<std::pair<std::vector<std::string>, double>> rows;
  for (const auto& [name, ms] : medians) {
    auto parts = split(name, '/');  // kind/effect/format/size/tN
    if (parts.size() == 5 && parts[0] == "bandfx") rows.emplace_back(parts, ms);
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    const auto& x = a.first;
    const auto& y = b.first;
    if (x[1] != y[1]) return x[1] < y[1];
    if (x[2] != y[2]) return x[2] < y[2];
    if (x[3] != y[3]) return x[3].size() != y[3].size() ? x[3].size() < y[3].size() : x[3] < y[3];
    return std::stoi(x[4].substr(1)) < std::stoi(y[4].substr(1));
  });
  for (const auto& [parts, ms] : rows) {
    const std::string& effect = parts[1];
    const std::string& format = parts[2];
    const std::string& size = parts[3];
    const std::string& threads = parts[4];
    const auto dims = split(size, 'x');
    const double mpix = std::stod(dims[0]) * std::stod(dims[1]) / 1e6;
    auto lookup = [&](const std::string& key) {
      auto it = medians.find(key);
      return it == medians.end() ? -1.0 : it->second;
    };
    const double copy = lookup("copy/copy/" + format + "/" + size + "/" + threads);
    const double one = lookup("bandfx/" + effect + "/" + format + "/" + size + "/t1");
    const double cv = lookup("opencv/" + effect + "/" + format + "/" + size + "/" + threads);
    const double ratio_copy = copy > 0 ? ms / copy : -1;
    const double speedup = one > 0 ? one / ms : -1;
    const double ratio_cv = cv > 0 ? ms / cv : -1;
    std::printf("%-22s %-8s %-10s %4s %9.3f %9.1f %8.2f %8.2f %10s %8s\n", effect.c_str(), format.c_str(), size.c_str(),
                threads.substr(1).c_str(), ms, mpix / (ms / 1e3), ratio_copy, speedup,
                cv > 0 ? std::to_string(cv).substr(0, 8).c_str() : "-",
                cv > 0 ? std::to_string(ratio_cv).substr(0, 5).c_str() : "-");
    csv << '"' << effect << "\"," << format << ',' << size << ',' << threads.substr(1) << ',' << ms << ','
        << mpix / (ms / 1e3) << ',' << ratio_copy << ',' << speedup << ',' << (cv > 0 ? cv : 0) << ','
        << (cv > 0 ? ratio_cv : 0) << ",\"" << quoted_cpu << "\"\n";
  }
  // The bands' own set-up: a 4K frame in 64 bands on one thread against the
  // same frame in one call.
  print_against_rendered(medians, "bands64", "64 bands ms", "1 call ms", false);
  // A host session's later frames with unchanged settings: the warps' sample
  // plans replayed, against rendering the frame.
  print_against_rendered(medians, "replay", "replayed ms", "rendered ms", true);
  // The frame that records the plan, against rendering it.
  print_against_rendered(medians, "record", "recorded ms", "rendered ms", true);
  // The library's own layouts against the formats they are compared with.
  print_layout_ratios(medians);
  if (!csv_path.empty()) std::printf("\nCSV written to %s\n", csv_path.c_str());
}

}  // namespace bandfx::bench
