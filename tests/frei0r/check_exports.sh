#!/usr/bin/env bash
# Usage: check_exports.sh PLUGIN.so
# Fails unless the plug-in defines exactly the functions of frei0r.h and needs
# no FFmpeg library (the effect code is linked in).
set -euo pipefail
lib=$1
expected=$(printf 'f0r_%s\n' construct deinit destruct get_param_info get_param_value get_plugin_info init \
  set_param_value update update2 | sort)
actual=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort)
if [ "$expected" != "$actual" ]; then
  echo "exported symbols of $lib differ from frei0r.h's functions:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
if readelf -d "$lib" | awk '/NEEDED/ {print $NF}' | grep -q '^\[libav'; then
  echo "$lib depends on an FFmpeg library"
  exit 1
fi
echo "exports: $(echo "$actual" | tr '\n' ' ')"
