// SPDX-License-Identifier: MIT
#include "host/paths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

extern "C" {
#include <libavformat/avformat.h>
}

namespace bandfx::host {
namespace fs = std::filesystem;

namespace {

// Finds the existing files a path stands for, and the lowest number in a numbered sequence.
// files_named takes a path without a number pattern as one file, and otherwise walks the pattern's
// folder and keeps the names that match_from accepts to their last character. first_number builds
// on files_named and cuts the digits out of each name by counting the literal characters around
// them. Only the last part of a path is read as a pattern.
bool all_digits(const std::string& s, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// Whether name[at, at + n) is a number as "%0<width>d" (or "%d" for width 0)
// prints one: at least `width` digits, and no leading zero beyond them.
bool printed_number(const std::string& name, std::size_t at, std::size_t n, std::size_t width) {
  if (n == 0 || n < width || !all_digits(name, at, at + n)) return false;
  // The max lets a lone 0 pass for %d. With %03d, 007 passes but 0007 does not, as padding stops
  // at three digits.
  return n <= std::max<std::size_t>(width, 1) || name[at] != '0';
}

// Matches pattern[p..] against name[q..], trying every length for a number.
bool match_from(const std::string& pattern, std::size_t p, const std::string& name, std::size_t q) {
  while (p < pattern.size()) {
    if (pattern[p] != '%') {
      if (q >= name.size() || name[q] != pattern[p]) return false;
      ++p, ++q;
      continue;
    }
    if (p + 1 < pattern.size() && pattern[p + 1] == '%') {
      if (q >= name.size() || name[q] != '%') return false;
      p += 2, ++q;
      continue;
    }
    std::size_t end = p + 1, width = 0;
    while (end < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[end])))
      width = width * 10 + static_cast<std::size_t>(pattern[end++] - '0');
    if (end >= pattern.size() || pattern[end] != 'd') return false;  // FFmpeg takes no other conversion
    // A number's length is unknown beforehand, so each is tried against the rest of the pattern.
    // For img%03d.png and img1000.png, 100 leaves "0.png", which fails; 1000 then matches.
    for (std::size_t n = 1; q + n <= name.size(); ++n)
      if (printed_number(name, q, n, width) && match_from(pattern, end + 1, name, q + n)) return true;
    return false;
  }
  // The name must be used up too, or img%d.png would accept img1.png.bak.
  return q == name.size();
}

}  // namespace

bool is_number_pattern(const std::string& path) {
  return av_filename_number_test(fs::path(path).filename().c_str()) != 0;
}

bool matches_number_pattern(const std::string& pattern, const std::string& name) {
  return match_from(pattern, 0, name, 0);
}

std::vector<NamedFile> files_named(const std::string& path) {
  std::vector<NamedFile> found;
  NamedFile f{path, {}};
  if (!is_number_pattern(path)) {
    if (stat(path.c_str(), &f.st) == 0) found.push_back(f);
    return found;
  }
  const fs::path p(path);
  // A bare pattern has an empty parent path, which cannot be listed, so the current folder stands
  // in.
  const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
  const std::string pattern = p.filename().string();
  std::error_code ec;
  // With ec passed, a folder that cannot be opened yields no entries instead of an exception. The
  // entries come in no particular order.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    f.path = (dir / name).string();
    if (matches_number_pattern(pattern, name) && stat(f.path.c_str(), &f.st) == 0) found.push_back(f);
  }
  return found;
}

long long first_number(const std::string& path) {
  // The name is the pattern's text with the number where its %d stands.
  const std::string pattern = fs::path(path).filename().string();
  std::size_t before = 0, after = 0;  // the literal characters around it, %% counted once
  bool seen = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    std::size_t& count = seen ? after : before;
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
      ++count, ++i;
    } else if (pattern[i] == '%' && !seen) {
      while (i < pattern.size() && pattern[i] != 'd') ++i;
      seen = true;
    } else {
      ++count;
    }
  }
  long long lowest = -1;
  for (const NamedFile& f : files_named(path)) {
    const std::string name = fs::path(f.path).filename().string();
    // Keeps the unsigned subtraction below from wrapping. For img%03d.png, before is 3 and after
    // is 4, so img1001.png leaves four digits from index 3.
    if (name.size() < before + after) continue;
    const std::string digits = name.substr(before, name.size() - before - after);
    // Eighteen digits always fit a long long, so stoll cannot throw.
    if (digits.empty() || digits.size() > 18 || !all_digits(digits, 0, digits.size())) continue;
    const long long n = std::stoll(digits);
    if (lowest < 0 || n < lowest) lowest = n;
  }
  return lowest;
}

}  // namespace bandfx::host
