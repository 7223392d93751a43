# The threaded tests under ThreadSanitizer: every test of the core suite whose
# name says it runs threads (Thread, Stress, Concurrent), and the dlopen host,
# which runs bands on threads as an application does. Any report fails.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
dir="$bandfx_root/build-tsan"
cmake -S "$bandfx_root" -B "$dir" -G Ninja -DBANDFX_SANITIZE=thread \
  -DCMAKE_BUILD_TYPE=Sanitize -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g" -DCMAKE_C_FLAGS_SANITIZE="-O1 -g" >/dev/null
cmake --build "$dir" --parallel "$(nproc)" --target bandfx bandfx_tests bandfx_dlopen_host
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:exitcode=66
cd "$dir"
ctest -L core -R 'Thread|Stress|Concurren|host\.dlopen' --output-on-failure --parallel "$(nproc)"
