#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check.sh WORKDIR: builds the C API's host (consumer.c in C99, consumer.cpp in
# C++17, warnings as errors) against the installed -dev package, once with
# pkg-config's flags and once with CMake's find_package(bandfx), and runs the
# four programs. Each must find the plug-in through its run path alone.
# Run by scripts/test.d/70-packages.sh; against packages unpacked elsewhere,
# point PKG_CONFIG_SYSROOT_DIR/PKG_CONFIG_PATH and CMAKE_PREFIX_PATH there
# (and LD_LIBRARY_PATH at the unpacked plug-in's folder).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1
mkdir -p "$work"
fail() { echo "FAIL C API host: $*"; exit 1; }

cflags=$(pkg-config --cflags bandfx)
libs=$(pkg-config --libs bandfx)
plugindir=$(pkg-config --variable=plugindir bandfx)
"${CC:-cc}" -std=c99 -Wall -Wextra -Werror -pedantic $cflags "$here/consumer.c" -o "$work/pc-c99" $libs
"${CXX:-c++}" -std=c++17 -Wall -Wextra -Werror -pedantic $cflags "$here/consumer.cpp" -o "$work/pc-cxx17" $libs
cmake -S "$here" -B "$work/cmake" -G Ninja >/dev/null
cmake --build "$work/cmake" >/dev/null
for program in "$work/pc-c99" "$work/pc-cxx17" "$work/cmake/c_api_c99" "$work/cmake/c_api_cxx17"; do
  readelf -d "$program" | grep -q "Shared library: \[libbandfx.so\]" || fail "$program does not link libbandfx.so"
  # The plug-in's folder (CMake's with the place of unpacked packages in front).
  readelf -d "$program" | grep -E "\(R(UN)?PATH\)" | grep -qF "$plugindir" || fail "$program has no run path to $plugindir"
  "$program" >"$work/out" || fail "$program failed"
done
echo "ok   C API hosts from the -dev package (pkg-config and find_package, C99 and C++17): $(cat "$work/out")"
