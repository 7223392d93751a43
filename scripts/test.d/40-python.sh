# SPDX-License-Identifier: MIT
# The Python module as installed: `cmake --install` into a staging tree, then
# Debian's python3 imports it from there, away from the checkout. (The module's
# pytest suite runs as the CTest test python_module in the unit stage.)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
bandfx_install_missing "$bandfx_root/scripts/packages/python.txt"
bandfx_build "$bandfx_root/build" -DBANDFX_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
ls "$bandfx_root"/build/python/bandfx/_bandfx.*.so >/dev/null

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$bandfx_root/build" --component python >/dev/null
package=$(cd "$stage" && find . -path '*/dist-packages/bandfx' -type d | sed 's/^\.//')
[ -n "$package" ] && [ -f "$stage$package/__init__.pyi" ] && [ -f "$stage$package/py.typed" ] &&
  [ -f "$stage$package/dask.py" ] && [ -f "$stage$package/dask.pyi" ]
site=$(dirname "$package")
# The install directory is one Debian's python3 searches by itself.
/usr/bin/python3 -c "import sys; sys.exit('$site' not in sys.path)" ||
  { echo "$site is not on /usr/bin/python3's path" >&2; exit 1; }
cd /
PYTHONPATH="$stage$site" /usr/bin/python3 -c "
import bandfx, bandfx.dask, numpy as np
assert bandfx.__file__.startswith('$stage') and bandfx.dask.__file__.startswith('$stage'), bandfx.__file__
words = bandfx.apply('Swirl', np.zeros((720, 640), np.uint16), order='yuv420p10')
assert words.dtype == np.uint16 and words.shape == (720, 640), (words.dtype, words.shape)
print('installed module:', bandfx.apply('Swirl', np.zeros((480, 640, 3), np.uint8)).shape,
      bandfx.dask.apply('Swirl', np.zeros((2, 48, 64, 3), np.uint8)).compute(scheduler='sync').shape, words.dtype)"
