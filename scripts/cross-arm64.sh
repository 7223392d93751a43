#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library and the core test program for 64-bit ARM into build-arm64/,
# runs the core tests under qemu-aarch64 (as a light run: see
# tests/support/light_run.h), then checks that the ARM library gives
# the x86-64 library's bytes: both run the dlopen host's digests of every
# deterministic effect, format, size, strength and split, and of every effect
# on every layout through the C API, and the lists must be equal. Run from the checkout's root.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$bandfx_root"
bandfx_install_missing scripts/packages/base.txt scripts/packages/arm64.txt
dir="$bandfx_root/build-arm64"
mkdir -p "$dir/include"
# The AVFrame headers of the build machine: the record is the same on both
# processors; a folder of its own keeps the x86-64 system headers out of reach.
avutil=$(pkg-config --variable=includedir libavutil)
[ -e "$avutil/libavutil/frame.h" ] || avutil=$(dirname "$(find /usr/include -path '*/libavutil/frame.h' | head -n 1)")/..
ln -sfn "$(cd "$avutil/libavutil" && pwd)" "$dir/include/libavutil"

cmake -S "$bandfx_root" -B "$dir/target" -G Ninja -DBANDFX_WERROR=ON -DBANDFX_HOSTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$bandfx_root/cmake/aarch64-linux-gnu.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBANDFX_AVUTIL_INCLUDE_DIR="$dir/include" -DBANDFX_GTEST_SOURCE=/usr/src/googletest >/dev/null
cmake --build "$dir/target" --parallel "$(nproc)" --target bandfx bandfx_tests bandfx_dlopen_host bandfx_c_api_c99 bandfx_c_api_cxx17
file "$dir/target/libbandfx.so" | grep -q 'ARM aarch64' || { echo "cross-arm64: not an ARM library"; exit 1; }

# The x86-64 library to compare with: the main build's where it has the test
# hosts (the unit stage makes it so), else one built here the same way.
native="$bandfx_root/build"
if ! ninja -C "$native" -t targets all 2>/dev/null | grep -q '^bandfx_dlopen_host:'; then
  native="$dir/native"
  cmake -S "$bandfx_root" -B "$native" -G Ninja -DBANDFX_WERROR=ON -DBANDFX_HOSTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$native" --parallel "$(nproc)" --target bandfx bandfx_dlopen_host

echo "== arm64: core tests under qemu-aarch64"
(cd "$dir/target" && BANDFX_TEST_LIGHT=1 ctest -L core --output-on-failure --parallel "$(nproc)")

echo "== arm64: the ARM library's bytes against the x86-64 library's"
qemu="qemu-aarch64 -L /usr/aarch64-linux-gnu"
$qemu "$dir/target/tests/hosts/bandfx_dlopen_host" digests "$dir/target/libbandfx.so" >"$dir/digests-arm64.txt"
"$native/tests/hosts/bandfx_dlopen_host" digests "$native/libbandfx.so" >"$dir/digests-x86_64.txt"
if ! diff -q "$dir/digests-x86_64.txt" "$dir/digests-arm64.txt" >/dev/null; then
  diff "$dir/digests-x86_64.txt" "$dir/digests-arm64.txt" | head -n 20
  echo "cross-arm64: the ARM library's bytes differ from the x86-64 library's"
  exit 1
fi
echo "cross-arm64: $(wc -l <"$dir/digests-arm64.txt") cases give the same bytes on arm64 and x86-64"
