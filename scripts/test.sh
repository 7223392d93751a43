#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every test of bandfx: installs what is missing of every list in
# scripts/packages/ (the main job's and the tests'; stages install their own
# extras from scripts/packages/extra/), then runs the stages in scripts/test.d
# in order (each stage is one script). Run from the checkout's root.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$bandfx_root"
bandfx_install_missing
for stage in scripts/test.d/*.sh; do
  echo "== test stage: $(basename "$stage" .sh)"
  started=$SECONDS
  bash "$stage"
  echo "== test stage $(basename "$stage" .sh) passed in $((SECONDS - started)) s"
done
echo "== all test stages passed"
