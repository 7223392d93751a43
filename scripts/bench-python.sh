#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# bandfx.apply per effect on a 1080p RGB frame against scikit-image, OpenCV's
# Python functions and numpy, with the ratios from the same run.
#   scripts/bench-python.sh [--width W --height H --strength S --repeats N]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$bandfx_root"
bandfx_install_missing scripts/packages/*.txt scripts/packages/extra/bench-python.txt
bandfx_build "$bandfx_root/build-python-bench" -DCMAKE_BUILD_TYPE=Release -DBANDFX_TESTS=OFF >/dev/null
PYTHONPATH="$bandfx_root/build-python-bench/python" /usr/bin/python3 python/bench/peers.py "$@"
