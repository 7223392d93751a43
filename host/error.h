// SPDX-License-Identifier: MIT
// Failures the command-line host reports: a message for the user and the exit
// status to leave with. Nothing below main() prints an error itself.
#pragma once

#include <stdexcept>
#include <string>

namespace bandfx::host {

// Exit statuses: 1 for a run that failed (input, output, library), 2 for a
// command line that asks for something impossible.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, int exit_code = kExitFailure)
      : std::runtime_error(message), exit_code_(exit_code) {}
  int exit_code() const { return exit_code_; }

 private:
  int exit_code_;
};

// FFmpeg's text for an AVERROR code.
std::string av_error_text(int code);

}  // namespace bandfx::host
