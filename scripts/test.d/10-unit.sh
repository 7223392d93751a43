# SPDX-License-Identifier: MIT
# The main build (warnings are errors) with the tests and every part (the
# build folder may come from scripts/demo.sh, which leaves them out), and every
# CTest test in it.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
bandfx_build "$bandfx_root/build" -DBANDFX_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBANDFX_TESTS=ON -DBANDFX_PARTS=all
cd "$bandfx_root/build"
ctest --output-on-failure --parallel "$(nproc)"
