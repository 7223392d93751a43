#!/bin/sh
# SPDX-License-Identifier: MIT
# Usage: manpage.sh BANDFX VERSION INCLUDE OUT
# Writes the manual page OUT from the program's own help: help2man for the
# page and its options, and a COMMANDS section made of every subcommand's
# --help, so that the page follows the program.
set -eu
bandfx=$1 version=$2 include=$3 out=$4
here=$(dirname "$0")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
subcommands=$("$bandfx" --help | awk '/^Subcommands:/ { s = 1; next } /^$/ { s = 0 } s && /^  [a-z]/ { print $1 }')
[ -n "$subcommands" ] || { echo "manpage.sh: no subcommands in '$bandfx --help'" >&2; exit 1; }
{
  cat "$include"
  echo
  echo '[COMMANDS]'
  for c in $subcommands; do
    "$bandfx" "$c" --help | awk -f "$here/help_to_roff.awk"
  done
} >"$tmp/bandfx.h2m"
"${HELP2MAN:-help2man}" --no-info --section=1 --version-string="$version" --include="$tmp/bandfx.h2m" \
  --output="$out" "$bandfx"
