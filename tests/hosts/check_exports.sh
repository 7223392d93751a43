#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: check_exports.sh LIB.so SYMBOL...
# Fails unless the dynamic symbol table of LIB.so defines exactly the given
# symbols, and unless the object needs nothing beyond the C and C++ runtime
# (no FFmpeg library in particular; sanitizer runtimes are allowed in
# sanitizer builds).
set -euo pipefail
lib=$1
shift
expected=$(printf '%s\n' "$@" | sort)
actual=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort)
if [ "$expected" != "$actual" ]; then
  echo "exported symbols of $lib differ from the expected ones:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
needed=$(readelf -d "$lib" | awk '/NEEDED/ {print $NF}' | tr -d '[]')
echo "exports: $(echo "$actual" | tr '\n' ' ')"
echo "needs: $(echo "$needed" | tr '\n' ' ')"
for n in $needed; do
  case "$n" in
    libc.so.*|libm.so.*|libstdc++.so.*|libgcc_s.so.*|ld-linux*) ;;
    libasan.so.*|libubsan.so.*|libtsan.so.*) ;;  # sanitizer builds only
    libav*) echo "$lib depends on an FFmpeg library: $n"; exit 1 ;;
    *) echo "unexpected dependency: $n"; exit 1 ;;
  esac
done
