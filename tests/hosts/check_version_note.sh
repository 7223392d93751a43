#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: check_version_note.sh LIB.so VERSION
# Fails unless LIB.so carries exactly one well-formed ELF note of owner
# "bandfx", type 1, whose description is VERSION and a terminating NUL, in a
# loaded PT_NOTE segment (so a process can find it too), and unless readelf's
# string dump, the way README tells a user to read it, shows VERSION.
set -euo pipefail
lib=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The section's bytes, by the offset and size its header gives (readelf reads
# the objects of every processor, so the arm64 build is checked the same way).
read -r addr offset size < <(readelf -S -W "$lib" |
  sed -n 's/.*\] \.note\.bandfx  *NOTE  *\([0-9a-f]*\) \([0-9a-f]*\) \([0-9a-f]*\) .*/\1 \2 \3/p') || true
[ -n "${addr:-}" ] || { echo "$lib: no .note.bandfx section of type NOTE"; exit 1; }
size=$((16#$size))
dd if="$lib" of="$work/note" bs=1 skip=$((16#$offset)) count="$size" status=none
[ "$size" -gt 12 ] || { echo "$lib: the .note.bandfx section holds no note"; exit 1; }
# Three 32-bit words in the object's byte order (little-endian on x86-64 and arm64).
read -r namesz descsz type < <(od -An -t u4 -N 12 --endian=little "$work/note")
pad() { echo $(( ($1 + 3) / 4 * 4 )); }
expected_size=$(( 12 + $(pad "$namesz") + $(pad "$descsz") ))
if [ "$size" -ne "$expected_size" ]; then
  echo "note section is $size bytes; one note of name $namesz and description $descsz bytes takes $expected_size"
  exit 1
fi
[ "$type" -eq 1 ] || { echo "note type is $type, not 1"; exit 1; }
owner=$(dd if="$work/note" bs=1 skip=12 count="$namesz" status=none | od -An -c | tr -d ' \n')
[ "$owner" = 'bandfx\0' ] || { echo "note owner is '$owner', not bandfx"; exit 1; }
desc=$(dd if="$work/note" bs=1 skip=$(( 12 + $(pad "$namesz") )) count="$descsz" status=none | od -An -c | tr -d ' \n')
[ "$desc" = "${version}\\0" ] || { echo "note says '$desc', the project is $version"; exit 1; }

# The section lies inside a PT_NOTE segment of the loaded image.
inside=no
while read -r kind _ vaddr _ _ memsz _; do
  [ "$kind" = NOTE ] || continue
  if (( 16#$addr >= vaddr && 16#$addr + size <= vaddr + memsz )); then inside=yes; fi
done < <(readelf -l -W "$lib")
[ "$inside" = yes ] || { echo "the version note is not in a loaded PT_NOTE segment"; exit 1; }

readelf -p .note.bandfx "$lib" | grep -qF "  $version" || { echo "readelf -p does not show $version"; exit 1; }
echo "version note: $version"
