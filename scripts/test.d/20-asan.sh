# SPDX-License-Identifier: MIT
# The suites once more under AddressSanitizer and UndefinedBehaviorSanitizer:
# the tests labelled "core" (the test program, the dlopen host, the export
# checks and the fuzz replays), the frei0r tests with our own frei0r host (the
# real hosts cannot load sanitized plug-ins and are left out of such builds),
# the command-line host's tests, the OBS filter's callback tests, and the
# GStreamer element's harness tests
# (the module is built sanitized too; gst-launch-1.0 cannot load it and its
# pipelines are left out of such builds). Every report stops the program with an
# error (-fno-sanitize-recover=all), so any report fails the stage. Only what
# these suites need is built, at -O1.
# LeakSanitizer skips only the blocks GLib drops on purpose
# (tests/sanitizers/lsan.supp); the processes that load GLib get whole stacks
# through its frame-pointer-less code, so that those entries can match, and
# sanitizer.planted_leak checks that leaks of ours are still reported.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
dir="$bandfx_root/build-asan"
cmake -S "$bandfx_root" -B "$dir" -G Ninja -DBANDFX_SANITIZE=address,undefined \
  -DCMAKE_BUILD_TYPE=Sanitize -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g" -DCMAKE_C_FLAGS_SANITIZE="-O1 -g" >/dev/null
targets=(bandfx bandfx_tests bandfx_dlopen_host bandfx_c_api_c99 bandfx_c_api_cxx17 bandfx_fuzz_replay)
# Optional parts: their test program and the prefix of their test names.
prefixes=()
known=$(ninja -C "$dir" -t targets all)
for part in bandfx_frei0r_tests:frei0r bandfx_cli_tests:cli bandfx_gst_tests:gst bandfx_obs_tests:obs bandfx_planted_leak:sanitizer; do
  if grep -q "^${part%%:*}:" <<<"$known"; then
    targets+=("${part%%:*}")
    prefixes+=("${part##*:}")
  fi
done
cmake --build "$dir" --parallel "$(nproc)" --target "${targets[@]}"
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$bandfx_root/tests/sanitizers/lsan.supp:print_suppressions=0
cd "$dir"
ctest -L core --output-on-failure --parallel "$(nproc)"
glib=() others=()
for p in "${prefixes[@]}"; do
  case $p in gst | sanitizer) glib+=("$p") ;; *) others+=("$p") ;; esac
done
if [ ${#others[@]} -gt 0 ]; then
  ctest -R "^($(IFS='|'; echo "${others[*]}"))\." --output-on-failure --parallel "$(nproc)"
fi
if [ ${#glib[@]} -gt 0 ]; then
  ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0 \
    ctest -R "^($(IFS='|'; echo "${glib[*]}"))\." --output-on-failure --parallel "$(nproc)"
fi
