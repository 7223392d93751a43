#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The OBS plug-in in libobs itself: starts Xvfb, and in it the test host
# (tests/obs/obs_host_test.cpp), which starts libobs with its OpenGL module on
# Mesa's llvmpipe, opens the module built in the tree and runs frames of every
# format through the filter. Not part of ctest (it needs a display); the
# extras it needs are installed here. BUILD (default: build) is the build folder.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-$bandfx_root/build}
list="$bandfx_root/scripts/packages/extra/obs-check.txt"
# A check that cannot run fails, as the other stages do: it never passes unseen.
bandfx_install_missing "$bandfx_root/scripts/packages/obs.txt" "$list"
bandfx_build "$build"
cmake --build "$build" --target bandfx_obs_host_tests
# Mesa's software renderer, whatever GPU the machine has; no config of the
# user's is read or written.
export LIBGL_ALWAYS_SOFTWARE=1
xvfb-run -a -s "-screen 0 640x480x24" "$build/tests/obs/bandfx_obs_host_tests"
