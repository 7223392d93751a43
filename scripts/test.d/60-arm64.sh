# SPDX-License-Identifier: MIT
# The library for 64-bit ARM: cross-built, its core tests under qemu, its bytes
# against the x86-64 library's.
set -euo pipefail
bash "$(dirname "$0")/../cross-arm64.sh"
