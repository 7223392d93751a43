#!/usr/bin/env bash
# Usage: check_exports.sh path/to/libbandfx.so
# Fails unless the dynamic symbol table defines exactly the five entry points
# (GetParamBuffer under both of its decorated names) and no libav* library is
# among the object's dependencies.
set -euo pipefail
lib=$1
expected=$(printf '%s\n' KestGetInfo _Z14GetParamBufferPKciPi _Z14GetParamBufferPciPi \
  _Z18ReleaseParamBufferPv filter_check_format filter_video_frame | sort)
actual=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort)
if [ "$expected" != "$actual" ]; then
  echo "exported symbols differ from the entry points:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
needed=$(readelf -d "$lib" | awk '/NEEDED/ {print $NF}' | tr -d '[]')
echo "exports: $(echo "$actual" | tr '\n' ' ')"
echo "needs: $(echo "$needed" | tr '\n' ' ')"
if echo "$needed" | grep -q '^libav'; then
  echo "libbandfx.so depends on an FFmpeg library"
  exit 1
fi
for n in $needed; do
  case "$n" in
    libc.so.*|libm.so.*|libstdc++.so.*|libgcc_s.so.*|ld-linux*) ;;
    libasan.so.*|libubsan.so.*|libtsan.so.*) ;;  # sanitizer builds only
    *) echo "unexpected dependency: $n"; exit 1 ;;
  esac
done
