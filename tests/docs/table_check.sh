#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: table_check.sh PAGE BEGIN END [--write] -- COMMAND [ARG...]
#   The lines of PAGE between the marker lines BEGIN and END equal what
#   COMMAND prints (a table generated from the descriptors); --write puts
#   the generated lines in instead.
set -euo pipefail
page=$1 begin=$2 end=$3
shift 3
write=no
if [ "$1" = --write ]; then write=yes; shift; fi
[ "$1" = -- ] || { echo "usage: $0 PAGE BEGIN END [--write] -- COMMAND [ARG...]"; exit 2; }
shift
grep -qxF -- "$begin" "$page" || { echo "FAIL $page has no line $begin"; exit 1; }
grep -qxF -- "$end" "$page" || { echo "FAIL $page has no line $end"; exit 1; }
table=$("$@")
current=$(awk -v b="$begin" -v e="$end" '$0 == e { inside = 0 } inside { print } $0 == b { inside = 1 }' "$page")
if [ "$write" = yes ]; then
  awk -v b="$begin" -v e="$end" -v t="$table" '
    $0 == b { print; print t; skip = 1; next }
    $0 == e { skip = 0 }
    !skip { print }' "$page" >"$page.new"
  mv "$page.new" "$page"
  exit 0
fi
if [ "$current" != "$table" ]; then
  echo "FAIL the table in $page is stale; run: $0 $page '$begin' '$end' --write -- $*"
  echo "(or: cmake --build BUILD --target bandfx_update_docs)"
  diff <(echo "$current") <(echo "$table") || true
  exit 1
fi
echo "ok   the table in $page is the descriptors'"
