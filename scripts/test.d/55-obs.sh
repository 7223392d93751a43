# SPDX-License-Identifier: MIT
# The OBS plug-in inside libobs under Xvfb (scripts/obs-check.sh).
set -euo pipefail
bash "$(dirname "$0")/../obs-check.sh"
