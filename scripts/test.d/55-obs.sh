# SPDX-License-Identifier: MIT
# The OBS plug-in inside libobs under Xvfb (scripts/obs-check.sh); skipped
# where the display's packages cannot be installed.
set -euo pipefail
bash "$(dirname "$0")/../obs-check.sh"
