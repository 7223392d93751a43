# The in-process suites (CTest label "core": the test program, our dlopen host,
# the export checks and the fuzz replays) once more under AddressSanitizer and
# UndefinedBehaviorSanitizer. Every report stops the program with an error
# (-fno-sanitize-recover=all), so any report fails the stage. Only what these
# suites need is built, at -O1.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
dir="$bandfx_root/build-asan"
cmake -S "$bandfx_root" -B "$dir" -G Ninja -DBANDFX_SANITIZE=address,undefined \
  -DCMAKE_BUILD_TYPE=Sanitize -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g" -DCMAKE_C_FLAGS_SANITIZE="-O1 -g" >/dev/null
cmake --build "$dir" --parallel "$(nproc)" --target bandfx bandfx_tests bandfx_dlopen_host bandfx_fuzz_replay
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$dir"
ctest -L core --output-on-failure --parallel "$(nproc)"
