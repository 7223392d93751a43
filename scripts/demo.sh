#!/usr/bin/env bash
# The main job on a built-in default: installs what is missing, builds the
# library and shows what a host sees when it loads it.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$bandfx_root"
bandfx_install_missing
bandfx_build "$bandfx_root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== effects of build/libbandfx.so and the formats they negotiate"
build/tests/hosts/bandfx_dlopen_host list build/libbandfx.so
