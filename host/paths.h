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

struct NamedFile {
  std::string path;
  struct stat st;
};

// The existing files `path` names (through symbolic links): the file itself,
// or every file in the pattern's folder that the pattern expands to.
std::vector<NamedFile> files_named(const std::string& path);

}  // namespace bandfx::host
