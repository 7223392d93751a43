# The main build (warnings are errors) and every CTest test in it.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
bandfx_build "$bandfx_root/build" -DBANDFX_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cd "$bandfx_root/build"
ctest --output-on-failure --parallel "$(nproc)"
