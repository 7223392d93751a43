# SPDX-License-Identifier: MIT
# A bounded run of the frame fuzzer: libFuzzer with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, starting from the committed seed corpus.
# BANDFX_FUZZ_SECONDS sets the length (default 60); docs/safety.md tells how to run it
# longer by hand.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
dir="$bandfx_root/build-fuzz"
CC=clang-14 CXX=clang++-14 cmake -S "$bandfx_root" -B "$dir" -G Ninja -DBANDFX_TESTS=OFF \
  -DBANDFX_SANITIZE=address,undefined \
  -DCMAKE_BUILD_TYPE=Sanitize -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g" -DCMAKE_C_FLAGS_SANITIZE="-O1 -g" >/dev/null
cmake --build "$dir" --parallel "$(nproc)" --target bandfx_fuzz
# New inputs go to a scratch folder; the committed corpus is only read.
work="$dir/fuzz-corpus"
mkdir -p "$work"
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log="$dir/fuzz.log"
if ! "$dir/fuzz/bandfx_fuzz" -max_total_time="${BANDFX_FUZZ_SECONDS:-60}" -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$dir/" "$work" "$bandfx_root/fuzz/corpus" >"$log" 2>&1; then
  cat "$log"
  echo "fuzz: fault found; the input is saved in $dir (replay it with bandfx_fuzz_replay FILE)"
  exit 1
fi
grep -E 'INITED|DONE|^stat::' "$log"
echo "fuzz: no fault found"
