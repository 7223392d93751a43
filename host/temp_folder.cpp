// SPDX-License-Identifier: MIT
#include "host/temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace bandfx::host {
namespace fs = std::filesystem;

namespace {

constexpr const char* kFirstLine = "bandfx temporary folder";

// Who made a folder: the process, when it started (clock ticks after boot),
// the boot and the machine.
struct Owner {
  std::string pid, start, boot, host;
  bool operator==(const Owner&) const = default;
};

std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Field 22 of /proc/PID/stat, counted after the command name, which may
// itself hold spaces and parentheses; empty when there is no such process.
std::string start_time(const std::string& pid) {
  const std::string stat = first_line("/proc/" + pid + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return "";
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) return field;
  return "";
}

std::string host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// This process; empty fields where /proc cannot tell.
Owner us() {
  const std::string pid = std::to_string(getpid());
  return {pid, start_time(pid), first_line("/proc/sys/kernel/random/boot_id"), host_name()};
}

bool read_mark(const fs::path& dir, Owner& owner) {
  std::ifstream in(dir / kMarkName);
  std::string first;
  if (!std::getline(in, first) || first != kFirstLine) return false;
  std::string key;
  if (!(in >> key >> owner.pid) || key != "pid") return false;
  if (!(in >> key >> owner.start) || key != "start") return false;
  if (!(in >> key >> owner.boot) || key != "boot") return false;
  if (!(in >> key >> owner.host) || key != "host") return false;
  return !owner.pid.empty() && owner.pid.find_first_not_of("0123456789") == std::string::npos;
}

// Whether the folder `dir` is one of ours whose process has ended.
bool left_behind(const fs::path& dir, const Owner& self) {
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  Owner owner;
  if (!read_mark(dir, owner) || owner.host != self.host) return false;
  if (owner.boot != self.boot) return true;
  return start_time(owner.pid) != owner.start;
}

}  // namespace

void mark_as_ours(const std::string& dir) {
  const Owner self = us();
  if (self.start.empty() || self.boot.empty()) return;  // without /proc no run could tell it
  std::ofstream(fs::path(dir) / kMarkName) << kFirstLine << "\npid " << self.pid << "\nstart " << self.start
                                           << "\nboot " << self.boot << "\nhost " << self.host << "\n";
}

int remove_left_behind(const std::string& parent) {
  const Owner self = us();
  if (self.start.empty() || self.boot.empty() || self.host.empty()) return 0;
  int removed = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(parent, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != 14 || name.rfind(".bandfx-", 0) != 0 || !left_behind(entry.path(), self)) continue;
    std::error_code removing;
    if (fs::remove_all(entry.path(), removing) != static_cast<std::uintmax_t>(-1) && !removing) ++removed;
  }
  return removed;
}

}  // namespace bandfx::host
