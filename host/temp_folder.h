// SPDX-License-Identifier: MIT
// The hidden temporary folders (.bandfx-XXXXXX) that runs write into: each is
// marked with the process that made it, so that the folders of runs killed
// before they could remove them (SIGKILL, a crash, a power cut) are told
// apart from those of runs still going and from anything else of that name.
#pragma once

#include <string>

namespace bandfx::host {

// The name of the mark inside a folder; the folder's other files are the run's.
inline constexpr const char* kMarkName = ".bandfx-owner";

// Marks the new folder `dir` as this process's.
void mark_as_ours(const std::string& dir);

// Removes the folders in `parent` that runs of bandfx made and left behind:
// ones of this user whose mark names a process that has ended (one of another
// boot, or no process of that id that started at that time) on this machine.
// Folders without a mark, or with one that cannot be read, are left alone.
// Gives how many were removed.
int remove_left_behind(const std::string& parent);

}  // namespace bandfx::host
