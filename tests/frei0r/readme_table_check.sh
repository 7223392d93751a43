#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: readme_table_check.sh DESCRIBE README [--write]
#   README's table of frei0r parameters equals what the descriptors give
#   (DESCRIBE readme); --write puts the generated table in.
set -euo pipefail
describe=$1 readme=$2
begin='<!-- frei0r parameters: generated -->' end='<!-- end of frei0r parameters -->'
table=$("$describe" readme)
current=$(sed -n "/^$begin\$/,/^$end\$/p" "$readme" | sed '1d;$d')
if [ "${3:-}" = --write ]; then
  awk -v b="$begin" -v e="$end" -v t="$table" '
    $0 == b { print; print t; skip = 1; next }
    $0 == e { skip = 0 }
    !skip { print }' "$readme" >"$readme.new"
  mv "$readme.new" "$readme"
  exit 0
fi
grep -qxF "$begin" "$readme" || { echo "FAIL README has no line $begin"; exit 1; }
if [ "$current" != "$table" ]; then
  echo "FAIL README's frei0r table is stale; run: $0 $describe $readme --write"
  diff <(echo "$current") <(echo "$table") || true
  exit 1
fi
echo "ok   README's frei0r table is the descriptors'"
