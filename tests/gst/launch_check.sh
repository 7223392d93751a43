#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# gst-launch-1.0 runs the elements from the plug-in folder: gst-inspect-1.0
# finds them under the licence MIT/X11, and for every format of bytes offered
# the output frames of
#   videotestsrc ! FORMAT ! videoconvert ! bandfx effect=EFFECT ... ! filesink
# equal the library on the frames it got (the same source converted to the
# format the effect's rule answers, which the element must have negotiated);
# every format of 10-, 12- and 16-bit words links with no converter, each
# effect in turn, and its frames equal the library's; each per-effect
# element's frames equal the library too, on I420 and I420_10LE, and two runs
# of one that draws grain give the same bytes.
# usage: launch_check.sh PLUGIN_DIR REFERENCE_TOOL
set -euo pipefail
plugin_dir=$1 reference=$2
command -v gst-launch-1.0 >/dev/null || { echo "no gst-launch-1.0"; exit 77; }
export GST_PLUGIN_PATH_1_0=$plugin_dir
export GST_REGISTRY_1_0=$(mktemp -d)/registry.bin
work=$(mktemp -d)
trap 'rm -rf "$work" "$(dirname "$GST_REGISTRY_1_0")"' EXIT

gst-inspect-1.0 bandfx >"$work/inspect.txt"
grep -q "Filename *$plugin_dir/libgstbandfx.so" "$work/inspect.txt"
grep -q "License *MIT/X11" "$work/inspect.txt"

# An odd size cut into two bands; frames that differ from one another.
size="width=641,height=361"
src="videotestsrc num-buffers=2 pattern=zone-plate kx2=20 ky2=20 kt=1"
threads=(1 3 8)
seed=20261224
failed=0
i=0
for effect in $("$reference" --effects); do
  for format in $("$reference" --formats); do
    n=${threads[$((i++ % 3))]}
    log=$(gst-launch-1.0 -v $src ! video/x-raw,format=$format,$size ! videoconvert \
      ! bandfx name=fx effect=$effect strength=7000 n-threads=$n seed=$seed ! filesink location="$work/out.raw" 2>&1)
    work_format=$(sed -n 's/.*fx.GstPad:sink: caps = .*format=(string)\([A-Za-z0-9_]*\).*/\1/p' <<<"$log" | head -1)
    if [ -z "$work_format" ]; then
      echo "$log"
      echo "$effect from $format: not negotiated"
      failed=1
      continue
    fi
    gst-launch-1.0 -q $src ! video/x-raw,format=$format,$size ! videoconvert \
      ! video/x-raw,format=$work_format ! filesink location="$work/in.raw"
    echo -n "$effect from $format (works in $work_format, $n threads): "
    "$reference" "$effect" 7000 $seed "$work_format" 641 361 "$work/in.raw" "$work/out.raw" || failed=1
  done
done
# Words straight from the source: the element takes them as they are.
effects=($("$reference" --effects))
for format in $("$reference" --deep-formats); do
  effect=${effects[$((i++ % ${#effects[@]}))]}
  if ! log=$(gst-launch-1.0 $src ! video/x-raw,format=$format,$size \
      ! bandfx effect=$effect strength=7000 seed=$seed ! filesink location="$work/out.raw" 2>&1); then
    echo "$log"
    echo "$effect on $format with no converter: not run"
    failed=1
    continue
  fi
  gst-launch-1.0 -q $src ! video/x-raw,format=$format,$size ! filesink location="$work/in.raw"
  echo -n "$effect on $format with no converter: "
  "$reference" "$effect" 7000 $seed "$format" 641 361 "$work/in.raw" "$work/out.raw" || failed=1
done
# Each per-effect element at its defaults but the strength, on I420 and on
# 10-bit words.
while read -r element effect element_seed; do
  gst-inspect-1.0 "$element" >/dev/null || { echo "gst-inspect-1.0 finds no $element"; failed=1; continue; }
  for format in I420 I420_10LE; do
    for run in 1 2; do
      gst-launch-1.0 -q $src ! video/x-raw,format=$format,$size ! $element strength=7000 \
        ! filesink location="$work/out-$run.raw"
    done
    gst-launch-1.0 -q $src ! video/x-raw,format=$format,$size ! filesink location="$work/in.raw"
    echo -n "$element on $format: "
    "$reference" "$effect" 7000 "$element_seed" $format 641 361 "$work/in.raw" "$work/out-1.raw" || failed=1
    if [ "$element_seed" != 0 ] && ! cmp -s "$work/out-1.raw" "$work/out-2.raw"; then
      echo "$element on $format: two runs differ"
      failed=1
    fi
  done
done < <("$reference" --elements)
exit $failed
