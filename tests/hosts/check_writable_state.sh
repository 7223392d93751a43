#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: check_writable_state.sh path/to/libbandfx.so
# The library keeps no writable state but what its effects are meant to keep:
# the Ground Glass generator (per-thread state, its seeding counter and salt),
# Sketch's luma tables should they ever be built at run time, and the work
# memory a thread keeps between frames of a repacked layout. (The seams
# through which tests replace the draws and the scratch allocation are weak
# hooks that only the test program defines.)
# Every object symbol of our own in a section that stays writable after loading
# (.data, .bss and their thread-local kin) must be one of those, and the
# relocated constant tables (.data.rel.ro, the catalogue) must be covered by
# the read-only-after-relocation segment.
set -euo pipefail
lib=$1

# Demangled names of the state the effects keep, as extended regular expressions.
allowed='^bandfx::.*(sketch|luma)'                                # Sketch
allowed+='|^(guard variable for )?bandfx::.*(g_threads_seeded|process_salt|t_state)'  # Ground Glass generator
allowed+='|^bandfx::\(anonymous namespace\)::kept$'                 # repacked layouts' work memory
# What the C and C++ toolchain puts into every shared object, and libgcc's CPU
# model that __builtin_cpu_supports reads (filled once when the object loads).
toolchain='^(completed\.[0-9]+|__tls_guard|__dso_handle|__TMC_END__|DW\.ref\..*|__bss_start|_edata|_end|__cpu_model|__cpu_features2)$'

bad=0
count=0
while IFS=$'\t' read -r left right; do
  section=$(awk '{print $NF}' <<<"$left")
  name=$(sed -E 's/^[0-9a-f]+[[:space:]]+//' <<<"$right")
  case "$section" in .data|.bss|.tdata|.tbss) ;; *) continue ;; esac
  [[ "$name" =~ $toolchain ]] && continue
  count=$((count + 1))
  if [[ "$name" =~ $allowed ]]; then
    echo "state kept on purpose: $section $name"
  else
    echo "unexpected writable state: $section $name"
    bad=1
  fi
done < <(objdump -t -C -w "$lib" | grep -E '^[0-9a-f]+ ' | grep -v -E '[[:space:]]\.[a-z.]+$')

# .data.rel.ro must lie inside GNU_RELRO.
read -r ro_start ro_size < <(readelf -S -W "$lib" | awk '$2 == ".data.rel.ro" {print $4, $6}') || true
if [ -n "${ro_start:-}" ]; then
  read -r relro_start relro_size < <(readelf -l -W "$lib" | awk '$1 == "GNU_RELRO" {print $3, $6}')
  if [ -z "${relro_start:-}" ] ||
     (( 0x$ro_start < relro_start || 0x$ro_start + 0x$ro_size > relro_start + relro_size )); then
    echo ".data.rel.ro is not covered by GNU_RELRO: constant tables would stay writable"
    bad=1
  fi
fi
echo "writable objects of our own: $count"
exit $bad
