# SPDX-License-Identifier: MIT
# The page `bandfx demo` writes, opened in headless Chromium: it loads without
# console errors, every picture loads, and every slider changes the picture
# (tests/page/check_demo_page.py). Chromium is installed here, not by
# scripts/test.sh, so that a machine without it skips this stage only.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
list="$bandfx_root/scripts/packages/extra/browser.txt"
if ! (bandfx_install_missing "$list"); then
  echo "demo page: SKIPPED, Chromium cannot be installed here (needs: $(bandfx_packages "$list" | tr '\n' ' '))"
  exit 0
fi
bandfx_build "$bandfx_root/build"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bandfx_root/build/host/bandfx" demo --out "$work/demo"
# Debian's Selenium is a module of Debian's own interpreter.
/usr/bin/python3 "$bandfx_root/tests/page/check_demo_page.py" "$work/demo/index.html"
