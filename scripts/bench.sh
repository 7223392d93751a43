#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures every effect against the pass-through copy and the OpenCV peers,
# and in the library's own layouts (YUV422P, YUV444P, NV12, YUYV422 and the
# words of 10-bit 4:2:0 and 4:2:2 and 16-bit RGBA at 1080p on one thread)
# against the formats they are compared with.
#   scripts/bench.sh            full matrix (1080p and 2160p, 1..all cores)
#   scripts/bench.sh --quick    1080p on one, eight and all cores; 4K on one and all
# Extra arguments go to the benchmark (e.g. --benchmark_filter=Swirl).
# Prints the table, writes out/bench/bench-results.csv and draws from it a
# chart per format and frame size, out/bench/chart-FORMAT-WxH.png.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$bandfx_root"
bandfx_install_missing scripts/packages/base.txt scripts/packages/extra/bench.txt
bandfx_build "$bandfx_root/build-bench" -DCMAKE_BUILD_TYPE=Release -DBANDFX_TESTS=OFF -DBANDFX_PARTS=bench
mkdir -p out/bench
build-bench/bench/bandfx_bench --csv out/bench/bench-results.csv \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_min_time=0.1 "$@"
# Debian's matplotlib is a module of Debian's own interpreter.
/usr/bin/python3 bench/chart.py out/bench/bench-results.csv out/bench
