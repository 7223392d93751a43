// SPDX-License-Identifier: MIT
// Collects the median time of every case and prints the comparison table:
// milliseconds per frame, megapixels per second, the ratio to the pass-through
// copy of the same frame, the speed-up over one thread and the ratio to the
// OpenCV peer, all from the same run. The same rows go to a CSV file.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace bandfx::bench {

class MedianCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  const std::map<std::string, double>& medians_ms() const { return medians_; }

 private:
  std::map<std::string, double> medians_;
};

// Prints the table to stdout under the processor `cpu` (cpu_info.h) and, unless
// csv_path is empty, writes it there with `cpu` in every row.
void write_table(const std::map<std::string, double>& medians_ms, const std::string& csv_path, const std::string& cpu);

}  // namespace bandfx::bench
