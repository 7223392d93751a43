#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: host_check.sh HOST PLUGIN_DIR REFERENCE_TOOL PLUGIN
#   HOST: ffmpeg, melt or gst. Runs the plug-in PLUGIN (e.g. bandfx_swirl) from
#   PLUGIN_DIR inside the real program on a few small testsrc2 frames and
#   compares the frames that come out, byte for byte, with the library called
#   directly on the same input frames (REFERENCE_TOOL apply ...): with the
#   defaults, with every parameter set to a value in 0..1, and with a NaN that
#   must be refused; GStreamer with every parameter at the two ends of 0..1
#   and at its default, one at a time.
#   bandfx_ground_glass draws its grain from a seed of the frame's time, which
#   each host passes in its own way: it is checked for the pass-through at
#   strength 0, for changing the frame exactly when the library does, and for
#   giving the same bytes when the same run is made twice.
# Exit 77 (skipped) when the host program or its frei0r support is missing.
set -euo pipefail
host=$1 plugin_dir=$(cd "$2" && pwd) ref=$3 plugin=$4
[ -f "$plugin_dir/$plugin.so" ] || { echo "no $plugin_dir/$plugin.so"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export FREI0R_PATH=$plugin_dir
frames=3

mapfile -t names < <("$ref" names "$plugin_dir/$plugin.so")
# name min max default, from the descriptor
mapfile -t ranges < <("$ref" params "$plugin")
[ "${#ranges[@]}" -eq "${#names[@]}" ] || { echo "FAIL $plugin reports ${#names[@]} parameters, its descriptor ${#ranges[@]}"; exit 1; }
# A value in 0..1 for every parameter, off its default, from the descriptor's
# type and range (multiples of 1/8, which map onto a range without rounding).
mapfile -t settings < <("$ref" settings "$plugin")
[ "${#settings[@]}" -eq "${#names[@]}" ] || { echo "FAIL $plugin: no test value for every parameter"; exit 1; }
for i in "${!names[@]}"; do
  [ "${settings[$i]%%=*}" = "${names[$i]}" ] || { echo "FAIL $plugin: parameter $i is ${names[$i]}, not ${settings[$i]%%=*}"; exit 1; }
done

# make_input W H: in_WxH.rgba, raw RGBA frames of testsrc2.
make_input() {
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=$1x$2:rate=5" -frames:v $frames -pix_fmt rgba \
    -f rawvideo -y "in_$1x$2.rgba"
}

# expect NAME W H OUT [settings...]: OUT equals the library's bytes for the
# settings (strength=..., field=...) on in_WxH.rgba.
expect() {
  local what=$1 w=$2 h=$3 out=$4
  shift 4
  "$ref" apply "$plugin" "$w" "$h" "in_${w}x$h.rgba" "ref.rgba" "$@"
  if ! cmp "ref.rgba" "$out"; then
    echo "FAIL $host $plugin $what ${w}x$h ($*): the host's frames differ from the library's"
    exit 1
  fi
  echo "ok   $host $plugin $what ${w}x$h"
}

# repeatable FIRST SECOND: two runs of the same frames gave the same bytes.
repeatable() {
  cmp "$1" "$2" || { echo "FAIL $host $plugin: two runs of the same frames differ"; exit 1; }
  echo "ok   $host $plugin the same frames twice"
}

# Ground Glass: identical at strength 0; each other run changes the frames
# exactly when the library changes the same frames.
check_random() {
  local w=$1 h=$2 zero=$3 f lib_changes=yes host_changes
  shift 3
  cmp "in_${w}x$h.rgba" "$zero" || { echo "FAIL $host $plugin strength 0 is not the pass-through"; exit 1; }
  "$ref" apply "$plugin" "$w" "$h" "in_${w}x$h.rgba" ref.rgba
  cmp -s "in_${w}x$h.rgba" ref.rgba && lib_changes=no
  for f in "$@"; do
    host_changes=yes
    cmp -s "in_${w}x$h.rgba" "$f" && host_changes=no
    [ "$lib_changes" = "$host_changes" ] ||
      { echo "FAIL $host $plugin $f: library changes frames: $lib_changes, the host's run: $host_changes"; exit 1; }
  done
  echo "ok   $host $plugin random ${w}x$h (changes frames: $lib_changes)"
}

case $host in
ffmpeg)
  command -v ffmpeg >/dev/null || exit 77
  [[ $(ffmpeg -hide_banner -filters 2>/dev/null) == *" frei0r "* ]] || exit 77
  # Debian's ffmpeg 5.1 hands frei0r plug-ins padded rows unless the width is
  # a multiple of 16, so the comparisons run at such a width.
  w=64 h=48
  make_input $w $h
  run() {  # run OUT FILTER_ARGS
    ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgba -s ${w}x$h -i "in_${w}x$h.rgba" \
      -vf "frei0r=$2" -f rawvideo -pix_fmt rgba -y "$1"
  }
  run default.rgba "filter_name=$plugin"
  positional=$(IFS='|'; echo "${settings[*]#*=}")
  # ffmpeg 5.1 looks filter_name up in every FREI0R_PATH folder (adding .so);
  # a full path as the name loads nothing unless a folder "/" is listed.
  run set.rgba "filter_name=$plugin:filter_params=$positional"
  run nan.rgba "filter_name=$plugin:filter_params=nan"
  if [ "$plugin" = bandfx_ground_glass ]; then
    run zero.rgba "filter_name=$plugin:filter_params=0"
    check_random $w $h zero.rgba default.rgba nan.rgba
    run again.rgba "filter_name=$plugin"
    repeatable default.rgba again.rgba
    exit 0
  fi
  expect defaults $w $h default.rgba
  expect "all parameters" $w $h set.rgba "${settings[@]}"
  expect "NaN refused" $w $h nan.rgba
  ;;
melt)
  command -v melt >/dev/null || exit 77
  [[ $'\n'$(melt -query filters 2>/dev/null)$'\n' == *"frei0r.$plugin"$'\n'* ]] ||
    { echo "melt does not list frei0r.$plugin"; exit 1; }
  # Any width works here: 64x48, and 100x60 and 36x22 whose rows ffmpeg would pad.
  for size in 64x48 100x60 36x22; do
    w=${size%x*} h=${size#*x}
    make_input $w $h
    # melt reads the frames losslessly from PNG in a MOV and writes raw RGBA.
    ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgba -s $size -r 5 -i "in_$size.rgba" -c:v png -y "in_$size.mov"
    printf '%s\n' "description=test $size" width=$w height=$h progressive=1 sample_aspect_num=1 \
      sample_aspect_den=1 display_aspect_num=$w display_aspect_den=$h frame_rate_num=5 frame_rate_den=1 \
      colorspace=601 >"profile_$size"
    # real_time=0: the consumer never drops a frame, however loaded the machine.
    # On a loaded machine melt now and then exits at once with status 0 and
    # writes no frame at all (seen with and without any filter), or, more
    # rarely, never ends (once in a full test run, not again in some 3,000
    # runs); such a run is repeated, and a run that does not end in 20 s is
    # killed first. Runs that write frames are compared byte for byte below.
    run() {  # run OUT [-filter ... | nothing]
      local out=$1 try status
      shift
      for try in 1 2 3 4; do
        rm -f "$out"
        status=0
        timeout -k 5 20 melt -quiet -profile "profile_$size" "in_$size.mov" "$@" \
          -consumer "avformat:$out" f=rawvideo vcodec=rawvideo pix_fmt=rgba real_time=0 </dev/null >/dev/null 2>&1 ||
          status=$?
        if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
          echo "note: melt did not end in 20 s (try $try), running it again"
          continue
        fi
        [ "$status" -eq 0 ] || { echo "FAIL melt exited with status $status"; exit 1; }
        [ -s "$out" ] && return 0
        echo "note: melt wrote no frame (try $try), running it again"
      done
    }
    run plain.rgba
    cmp "in_$size.rgba" plain.rgba || { echo "FAIL melt alters frames without any filter at $size"; exit 1; }
    run default.rgba -filter "frei0r.$plugin"
    run set.rgba -filter "frei0r.$plugin" "${settings[@]}"
    run nan.rgba -filter "frei0r.$plugin" strength=nan
    if [ "$plugin" = bandfx_ground_glass ]; then
      run zero.rgba -filter "frei0r.$plugin" strength=0
      check_random $w $h zero.rgba default.rgba nan.rgba
      run again.rgba -filter "frei0r.$plugin"
      repeatable default.rgba again.rgba
      continue
    fi
    expect defaults $w $h default.rgba
    expect "all parameters" $w $h set.rgba "${settings[@]}"
    expect "NaN refused" $w $h nan.rgba
  done
  ;;
gst)
  command -v gst-launch-1.0 >/dev/null || exit 77
  export GST_REGISTRY=$work/registry.bin
  element=frei0r-filter-${plugin//_/-}
  gst-inspect-1.0 "$element" >/dev/null 2>&1 || { echo "GStreamer has no $element"; exit 77; }
  w=64 h=48
  make_input $w $h
  run() {  # run OUT [property=value ...]
    local out=$1
    shift
    gst-launch-1.0 -q filesrc location="in_${w}x$h.rgba" ! \
      rawvideoparse width=$w height=$h format=rgba framerate=5/1 ! "$element" "$@" ! \
      filesink location="$out" >/dev/null
  }
  run default.rgba
  if [ "$plugin" = bandfx_ground_glass ]; then
    run zero.rgba strength=0
    check_random $w $h zero.rgba default.rgba
    run again.rgba
    repeatable default.rgba again.rgba
    exit 0
  fi
  expect defaults $w $h default.rgba
  # Every parameter at 0, at its default and at 1: GStreamer takes each (it
  # refuses values outside 0..1) and the frames are the library's for the
  # block the parameter's map gives.
  for row in "${ranges[@]}"; do
    read -r n _ _ dflt <<<"$row"
    for x in 0 "$dflt" 1; do
      run one.rgba "${n//_/-}=$x"
      expect "$n=$x" $w $h one.rgba "$n=$x"
    done
  done
  ;;
*)
  echo "unknown host $host"
  exit 2
  ;;
esac
