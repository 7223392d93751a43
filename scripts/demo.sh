#!/usr/bin/env bash
# The main job on a built-in default: installs what is missing (compiler,
# CMake, FFmpeg's development libraries, CLI11: scripts/packages/*.txt), builds
# the library and the command-line host, and runs `bandfx demo` into out/demo/:
# every effect on the built-in test picture, a labelled contact sheet and a
# clip of a strength sweep. Works as root on a bare Debian 12.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$bandfx_root"
bandfx_install_missing
bandfx_build "$bandfx_root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== effects of build/libbandfx.so and the format each works in"
build/host/bandfx list
echo "== bandfx demo"
build/host/bandfx demo --out out/demo
echo "== try it on a file of your own:"
echo "   build/host/bandfx apply \"Zoom Blur\" INPUT.mp4 OUTPUT.mp4 --strength 3000"
