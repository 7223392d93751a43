# SPDX-License-Identifier: MIT
# The core suite under ThreadSanitizer: the band tests and the stress test run
# effects on many threads at once, and the dlopen host runs bands on threads as
# an application does. The whole suite is run rather than a selection by name,
# so that no threaded test is left out, less two parts that run on one thread
# only: the fuzz replays and the sweeps of fast paths against plain ones
# (Catalogue/Equivalence), which the other stages run. The frei0r tests with
# our own frei0r host run too, and the OBS filter's callback tests (settings
# changed on one thread while frames are filtered on another). The
# command-line host's tests do not: FFmpeg's decoders run threads of their
# own in code built without ThreadSanitizer, which it then misreads as races.
# Any report fails.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
dir="$bandfx_root/build-tsan"
cmake -S "$bandfx_root" -B "$dir" -G Ninja -DBANDFX_SANITIZE=thread \
  -DCMAKE_BUILD_TYPE=Sanitize -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g" -DCMAKE_C_FLAGS_SANITIZE="-O1 -g" >/dev/null
targets=(bandfx bandfx_tests bandfx_dlopen_host bandfx_c_api_c99 bandfx_c_api_cxx17)
frei0r=no
known=$(ninja -C "$dir" -t targets all)
if grep -q '^bandfx_frei0r_tests:' <<<"$known"; then
  targets+=(bandfx_frei0r_tests)
  frei0r=yes
fi
obs=no
if grep -q '^bandfx_obs_tests:' <<<"$known"; then
  targets+=(bandfx_obs_tests)
  obs=yes
fi
cmake --build "$dir" --parallel "$(nproc)" --target "${targets[@]}"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:exitcode=66
cd "$dir"
ctest -L core -E '^(fuzz|Catalogue/Equivalence)\.' --output-on-failure --parallel "$(nproc)"
if [ "$frei0r" = yes ]; then
  ctest -R '^frei0r\.' --output-on-failure --parallel "$(nproc)"
fi
if [ "$obs" = yes ]; then
  ctest -R '^obs\.' --output-on-failure --parallel "$(nproc)"
fi
