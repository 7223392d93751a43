// SPDX-License-Identifier: MIT
// The files a name on the command line stands for: itself, or, for a name
// with a number pattern (img%03d.png), every file the pattern expands to.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace bandfx::host {

// True when the file name (the last part of `path`) holds a number pattern.
bool is_number_pattern(const std::string& path);

// True when `name` (a bare file name) is one that the file-name pattern
// `pattern` (img%03d.png, with %d, %0Nd and %% as FFmpeg reads them) expands to.
bool matches_number_pattern(const std::string& pattern, const std::string& name);

// The lowest number among the existing files the pattern `path` expands to
// (1001 for a sequence numbered from 1001); -1 when there are none.
long long first_number(const std::string& path);

struct NamedFile {
  std::string path;
  struct stat st;
};

// The existing files `path` names (through symbolic links): the file itself,
// or every file in the pattern's folder that the pattern expands to.
std::vector<NamedFile> files_named(const std::string& path);

}  // namespace bandfx::host
