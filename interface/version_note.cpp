// SPDX-License-Identifier: MIT
// The library's version as an ELF note (owner "bandfx", type 1, the version
// string as its description), so that a tool can read it from the file or the
// loaded object without a new exported symbol:
//   readelf -p .note.bandfx libbandfx.so
#include <cstdint>

#include "bandfx_version.h"

namespace {

constexpr char kOwner[] = "bandfx";
constexpr char kVersion[] = BANDFX_VERSION_STRING;

// Name and description are each padded to four bytes, as the note format asks.
constexpr std::uint32_t padded(std::uint32_t size) { return (size + 3) / 4 * 4; }

struct VersionNote {
  std::uint32_t name_size;
  std::uint32_t desc_size;
  std::uint32_t type;
  char name[padded(sizeof kOwner)];
  char desc[padded(sizeof kVersion)];
};

[[gnu::used, gnu::section(".note.bandfx"), gnu::aligned(4)]] const VersionNote kVersionNote = {
    sizeof kOwner, sizeof kVersion, 1, "bandfx", BANDFX_VERSION_STRING};

}  // namespace
