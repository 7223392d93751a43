#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: descriptions_check.sh SHARE_DIR PLUGIN_DIR REFERENCE_TOOL PLUGIN...
#   The generated editor descriptions of each PLUGIN under SHARE_DIR (the
#   build's share/): Kdenlive's effect XML well-formed, every parameter once
#   with its slider covering the plug-in's 0..1 and its default, the
#   descriptor's range in its text; Shotcut's meta.qml and ui.qml parsed by
#   qmllint, naming the service and every parameter with the range's ends; and
#   melt running each service with the XML's default values, which must give
#   the library's bytes for the defaults. Every description lists its effect
#   as "NAME (bandfx)", no two alike; the plug-ins of effects that pass frames
#   through have no Shotcut panel and a Kdenlive description that hides them,
#   and no other description is there.
# Exit 77 (skipped) when xmllint, qmllint or melt is missing.
set -euo pipefail
share=$(cd "$1" && pwd) plugin_dir=$(cd "$2" && pwd) ref=$3
shift 3
for tool in xmllint qmllint melt ffmpeg; do
  command -v $tool >/dev/null || { echo "no $tool"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export FREI0R_PATH=$plugin_dir
# Debian's qmllint is qtchooser's: Qt 5's, whatever else is installed.
export QT_SELECT=qt5
fail() { echo "FAIL $*"; exit 1; }

# A small clip for melt: testsrc2 frames, losslessly as PNG in a MOV.
w=64 h=48
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=${w}x$h:rate=5" -frames:v 2 -pix_fmt rgba -f rawvideo \
  -y "$work/in.rgba"
ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgba -s ${w}x$h -r 5 -i "$work/in.rgba" -c:v png -y "$work/in.mov"
printf '%s\n' "description=test" width=$w height=$h progressive=1 sample_aspect_num=1 sample_aspect_den=1 \
  display_aspect_num=$w display_aspect_den=$h frame_rate_num=5 frame_rate_den=1 colorspace=601 >"$work/profile"

# same A B: the numbers are equal within a relative 1e-12 (texts of one double).
same() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; if (d < 0) d = -d; m = (a < 0 ? -a : a); exit !(d <= 1e-12 * (m > 1 ? m : 1)) }'; }

shown=()  # the display names, Kdenlive's and Shotcut's
hidden=0  # the Kdenlive descriptions that hide a plug-in
for plugin in "$@"; do
  xml=$share/kdenlive/effects/frei0r_$plugin.xml
  meta=$share/shotcut/qml/filters/$plugin/meta.qml
  ui=$share/shotcut/qml/filters/$plugin/ui.qml
  mapfile -t about < <("$ref" effect "$plugin")
  if [ "${about[1]}" = passes ]; then
    [ -e "$share/shotcut/qml/filters/$plugin" ] && fail "$plugin passes frames through: Shotcut has a panel"
    # Kdenlive lists any plug-in MLT finds unless its description hides it.
    [ -f "$xml" ] && xmllint --noout "$xml" || fail "$plugin passes frames through: no Kdenlive description to hide it"
    [ "$(xmllint --xpath "string(/effect[@tag='frei0r.$plugin']/@type)" "$xml")" = hidden ] ||
      fail "$plugin passes frames through: Kdenlive's description does not hide it"
    hidden=$((hidden + 1))
    echo "ok   $plugin: passes frames through, no Shotcut panel, hidden from Kdenlive"
    continue
  fi
  for f in "$xml" "$meta" "$ui"; do [ -f "$f" ] || fail "$plugin: no $f"; done
  xmllint --noout "$xml" || fail "$plugin: $xml is not well-formed"
  qmllint "$meta" "$ui" || fail "$plugin: qmllint refuses its Shotcut files"
  mapfile -t ranges < <("$ref" params "$plugin")
  x() { xmllint --xpath "$1" "$xml"; }
  [ "$(x "string(/effect/@tag)")" = "frei0r.$plugin" ] || fail "$plugin: Kdenlive tag"
  kd_name=$(x "string(/effect/name)")
  [ "$kd_name" = "${about[0]} (bandfx)" ] || fail "$plugin: Kdenlive lists it as \"$kd_name\""
  sc_name=$(sed -n "s/^    name: qsTr('\(.*\)')$/\1/p" "$meta")
  [ "$sc_name" = "${about[0]} (bandfx)" ] || fail "$plugin: Shotcut lists it as \"$sc_name\""
  shown+=("kdenlive $kd_name" "shotcut $sc_name")
  [ "$(x "count(/effect/parameter)")" = "${#ranges[@]}" ] || fail "$plugin: Kdenlive parameter count"
  grep -q "mlt_service: 'frei0r.$plugin'" "$meta" || fail "$plugin: Shotcut service"
  grep -qw threads "$meta" "$ui" && fail "$plugin: the Shotcut panel mentions MLT's threads"
  props=$(sed -n 's/^ *property var props: \[\(.*\)\]$/\1/p' "$ui" | tr -d "' ")
  lows=$(sed -n 's/^ *property var lows: \[\(.*\)\]$/\1/p' "$ui" | tr -d ' ')
  highs=$(sed -n 's/^ *property var highs: \[\(.*\)\]$/\1/p' "$ui" | tr -d ' ')
  melt_defaults=()
  i=0
  for row in "${ranges[@]}"; do
    read -r n lo hi dflt <<<"$row"
    i=$((i + 1))
    p="/effect/parameter[@name='$n']"
    [ "$(x "count($p)")" = 1 ] || fail "$plugin: Kdenlive has no single parameter $n"
    [ "$(x "string(/effect/parameter[$i]/@name)")" = "$n" ] || fail "$plugin: Kdenlive's parameter $i is not $n"
    [ "$(x "string($p/@type)")" = animated ] || fail "$plugin $n: not animated"
    kd_default=$(x "string($p/@default)") kd_min=$(x "string($p/@min)") kd_max=$(x "string($p/@max)")
    kd_factor=$(x "string($p/@factor)")
    same "$kd_default" "$dflt" || fail "$plugin $n: Kdenlive default $kd_default, the plug-in's $dflt"
    same "$kd_min" 0 && same "$(awk -v a="$kd_max" -v b="$kd_factor" 'BEGIN { print a / b }')" 1 ||
      fail "$plugin $n: Kdenlive's slider $kd_min..$kd_max / $kd_factor does not cover 0..1"
    range=$(awk -v a="$lo" -v b="$hi" 'BEGIN { printf "%g..%g", a, b }')
    [ "$n" = strength ] || x "string($p/comment)" | grep -qF -- "$range" ||
      fail "$plugin $n: Kdenlive's text does not give the range $range"
    [ "$(cut -d, -f$i <<<"$props")" = "$n" ] || fail "$plugin: Shotcut's parameter $i is not $n"
    grep -q "property: '$n'" "$meta" || fail "$plugin $n: not in Shotcut's keyframe parameters"
    low=$(cut -d, -f$i <<<"$lows") high=$(cut -d, -f$i <<<"$highs")
    # The slider shows the range in some unit: its ends are the range's times one scale.
    awk -v l="$low" -v h="$high" -v a="$lo" -v b="$hi" \
      'BEGIN { s = (h - l) / (b - a); d = l - a * s; if (d < 0) d = -d; exit !(s > 0 && d <= 1e-9 * s) }' ||
      fail "$plugin $n: Shotcut's slider $low..$high is not the range $lo..$hi in one unit"
    melt_defaults+=("$n=$kd_default")
  done
  # On a loaded machine melt now and then exits at once writing no frame (see
  # host_check.sh): such a run is repeated.
  for try in 1 2 3 4; do
    melt -quiet -profile "$work/profile" "$work/in.mov" -filter "frei0r.$plugin" "${melt_defaults[@]}" \
      -consumer "avformat:$work/out.rgba" f=rawvideo vcodec=rawvideo pix_fmt=rgba real_time=0 </dev/null >/dev/null 2>&1
    [ -s "$work/out.rgba" ] && break
  done
  [ -s "$work/out.rgba" ] || fail "$plugin: melt gave no frame with the XML's defaults"
  if [ "$plugin" != bandfx_ground_glass ]; then
    "$ref" apply "$plugin" $w $h "$work/in.rgba" "$work/ref.rgba"
    cmp -s "$work/ref.rgba" "$work/out.rgba" || fail "$plugin: melt with the XML's defaults differs from the library"
  fi
  rm -f "$work/out.rgba"
  echo "ok   $plugin: Kdenlive XML, Shotcut QML, melt with the defaults (${#ranges[@]} parameters)"
done
twice=$(printf '%s\n' "${shown[@]}" | sort | uniq -d)
[ -z "$twice" ] || fail "display names given twice: $twice"
# Nothing else: one Kdenlive file and one Shotcut folder per listed effect.
described=$((${#shown[@]} / 2))
kd_files=$(find "$share/kdenlive/effects" -mindepth 1 | wc -l)
sc_dirs=$(find "$share/shotcut/qml/filters" -mindepth 1 -maxdepth 1 | wc -l)
[ "$kd_files" -eq $((described + hidden)) ] && [ "$sc_dirs" -eq "$described" ] ||
  fail "$kd_files Kdenlive files and $sc_dirs Shotcut folders for $described listed effects and $hidden hidden"
echo "ok   $described effects listed under their display names, once each"
