#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: planted_leak_check.sh PROGRAM
# Runs the program that leaks on purpose (planted_leak.cpp) under the options
# and suppressions of the sanitizer stage (the environment it is given) and
# fails unless LeakSanitizer stops it and reports each planted leak: the
# block from new, the block from g_malloc and the element's instance.
set -uo pipefail
out=$("$1" 2>&1)
status=$?
fail() { echo "FAIL planted leak: $1"; echo "$out"; exit 1; }
[ "$status" -ne 3 ] || fail "our plug-in has no element to leak"
[ "$status" -ne 0 ] || fail "the program ended without a leak report (ASAN_OPTIONS=${ASAN_OPTIONS-}, LSAN_OPTIONS=${LSAN_OPTIONS-})"
grep -q 'LeakSanitizer: detected memory leaks' <<<"$out" || fail "no LeakSanitizer report (status $status)"
grep -q 'leak of 1234 byte(s) in 1 object' <<<"$out" || fail "the block from new is not reported"
grep -q 'leak of 4321 byte(s) in 1 object' <<<"$out" || fail "the block from g_malloc is not reported"
# The instance is the element's class size; its stack passes through GObject.
grep -q 'g_type_create_instance' <<<"$out" || fail "the element's instance is not reported"
echo "ok   every planted leak reported"
