#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job on a built-in default: installs what is missing for it alone
# (compiler, CMake, FFmpeg's development libraries, CLI11:
# scripts/packages/base.txt and host.txt), builds the library and the
# command-line host without the tests and the other hosts, and runs
# `bandfx demo` into out/demo/: every effect on the built-in test picture, a
# labelled contact sheet, a clip of a strength sweep and index.html, a page
# with a strength slider per effect. Works as root on a bare Debian 12.
# scripts/test.sh later turns the tests and every part on in the same build;
# warnings are errors in both, so that it reuses what is built here.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$bandfx_root"
bandfx_install_missing scripts/packages/base.txt scripts/packages/host.txt
bandfx_build "$bandfx_root/build" -DBANDFX_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBANDFX_TESTS=OFF -DBANDFX_PARTS=host
echo "== effects of build/libbandfx.so and the format each works in"
build/host/bandfx list
echo "== bandfx demo"
build/host/bandfx demo --out out/demo
echo "== open out/demo/index.html in a browser to try every strength"
echo "== try it on a file of your own:"
echo "   build/host/bandfx apply \"Zoom Blur\" INPUT.mp4 OUTPUT.mp4 --strength 3000"
