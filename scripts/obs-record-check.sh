#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real OBS Studio program with the plug-in from the build tree
# (OBS_PLUGINS_PATH, OBS_PLUGINS_DATA_PATH), under a virtual X server (Xvfb)
# with Mesa's llvmpipe, on a profile and scene collection of its own: a media
# source plays a small clip, once without and once with the filter "Video
# Effect (bandfx)", and OBS records a few seconds of each (--startrecording).
# Not a stage of scripts/test.sh: it needs the OBS program and a display
# (scripts/packages/extra/obs-record.txt), as the desktop editors' check does.
#
#   scripts/obs-record-check.sh [--update-docs] [BUILD]
#
# BUILD (default: build) is the build folder; the module and the command-line
# host are built there. Checks:
#   recording  each recording exists, decodes, and is as long as OBS recorded
#              (from "Recording Start" in its log to the window's closing);
#   frames     each recorded frame is compared (luma PSNR) with the frame of a
#              clip it is closest to: the recording without the filter with
#              the clip, the recording with it with the library's frames of
#              the clip (`bandfx apply`) and with the clip;
#   settings   the filter comes back from the scene collection with its
#              settings, and OBS saves them back on the way out;
#   screenshot OBS's main window beside the filter's properties (the filters
#              window, opened by tests/obs-record/show-filters.lua).
# OBS runs in a network namespace of its own where it may (unshare -n), with
# its first-run wizard, WebSocket server and exit confirmation turned off in
# its own configuration. It is closed as a window manager closes a window
# (WM_DELETE_WINDOW): OBS 29 has no handler for SIGTERM (it dies, and the
# recording is left unfinished), and its SIGINT handler closes the window from
# inside the handler, which hangs when the signal comes while the main thread
# is in Xlib.
# The logs and the screenshot land in BUILD/obs-record-check/; with
# --update-docs the screenshot is copied to docs/obs/.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
update_docs=no
if [ "${1:-}" = --update-docs ]; then
  update_docs=yes
  shift
fi
build=${1:-$bandfx_root/build}
packages=$bandfx_root/scripts/packages
bandfx_install_missing "$packages/base.txt" "$packages/host.txt" "$packages/obs.txt" "$packages/extra/obs-record.txt"
cmake -S "$bandfx_root" -B "$build" -G Ninja -DBANDFX_WERROR=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target bandfx_obs bandfx_cli
fail() { echo "FAIL $*"; exit 1; }
[ -f "$build/obs/plugins/obs-bandfx.so" ] || fail "the OBS module was not built in $build (is libobs-dev installed?)"

out=$build/obs-record-check
rm -rf "$out"
mkdir -p "$out"
bandfx_scratch

# The clip: testsrc2, 320x240, 30 frames a second, 2 s, losslessly (FFV1),
# converted and tagged as BT.709 limited range, as the canvas is set: so OBS's
# conversions to RGB and back keep the luma but for rounding and the clipping
# of colours RGB cannot hold. The canvas and the output are the clip's size,
# the source drawn 1:1: nothing is scaled.
w=320 h=240 rate=30 frames=60 seconds=4
effect=swirl effect_name=Swirl strength=7000
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=${w}x$h:rate=$rate" -frames:v $frames \
  -vf "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p" -c:v ffv1 \
  -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv -y "$work/clip.mkv"
"$build/host/bandfx" apply "$effect_name" "$work/clip.mkv" "$work/library.mkv" --lossless --strength $strength -y \
  >"$out/bandfx-apply.log" 2>&1 || fail "bandfx apply did not render the clip (see $out/bandfx-apply.log)"

# luma FILE OUT: the luma planes of FILE's frames, one after another; fails
# on the first frame that does not decode.
luma() { ffmpeg -nostdin -v error -xerror -i "$1" -vf extractplanes=y -f rawvideo -y "$2"; }
luma "$work/clip.mkv" "$work/clip.y"
luma "$work/library.mkv" "$work/library.y"

# --- OBS's configuration ------------------------------------------------------

# The version this OBS is, as OBS keeps it (major << 24 | minor << 16 | patch):
# with it and FirstRun OBS takes the configuration as its own and starts no
# auto-configuration wizard.
version=$(obs --version 2>/dev/null | sed -n 's/.* \([0-9]*\)\.\([0-9]*\)\.\([0-9]*\).*/\1 \2 \3/p' | head -1)
[ -n "$version" ] || fail "obs --version names no version"
read -r major minor patch <<<"$version"

# configure CONFIG SCENES: OBS's configuration in CONFIG (XDG_CONFIG_HOME)
# with the profile and the scene collection "bandfx", whose sources are the
# JSON SCENES; recordings go to CONFIG/recordings/recording.avi.
configure() {
  local config=$1/obs-studio
  mkdir -p "$config/basic/profiles/bandfx" "$config/basic/scenes" "$1/recordings"
  cat >"$config/global.ini" <<EOF
[General]
FirstRun=true
LastVersion=$(((major << 24) | (minor << 16) | patch))
ConfirmOnExit=false
EnableAutoUpdates=false
WarnBeforeStoppingRecord=false
SysTrayEnabled=false

[Basic]
Profile=bandfx
ProfileDir=bandfx
SceneCollection=bandfx
SceneCollectionFile=bandfx

[OBSWebSocket]
FirstLoad=false
ServerEnabled=false
AlertsEnabled=false
EOF
  # Simple output mode's "Lossless" quality: Ut Video in AVI, so that what is
  # compared is what OBS drew, not what an encoder kept of it.
  cat >"$config/basic/profiles/bandfx/basic.ini" <<EOF
[General]
Name=bandfx

[Output]
Mode=Simple
FilenameFormatting=recording
OverwriteIfExists=true

[SimpleOutput]
FilePath=$1/recordings
RecQuality=Lossless

[Video]
BaseCX=$w
BaseCY=$h
OutputCX=$w
OutputCY=$h
FPSType=0
FPSCommon=$rate
ColorFormat=NV12
ColorSpace=709
ColorRange=Partial
EOF
  printf '%s\n' "$2" >"$config/basic/scenes/bandfx.json"
}

# scenes FILTERS [MODULES]: the scene collection: one scene with the clip as a
# looping media source drawn at 0,0 unscaled, FILTERS its JSON list of filters
# and MODULES the frontend modules' part (the scripts to load).
scenes() {
  cat <<EOF
{
  "name": "bandfx",
  "current_scene": "Scene",
  "current_program_scene": "Scene",
  "scene_order": [{"name": "Scene"}],
  "sources": [
    {"id": "scene", "versioned_id": "scene", "name": "Scene",
     "settings": {"id_counter": 1, "items": [{"name": "Clip", "id": 1, "visible": true, "locked": false,
       "pos": {"x": 0, "y": 0}, "scale": {"x": 1, "y": 1}, "rot": 0, "align": 5, "bounds_type": 0}]}},
    {"id": "ffmpeg_source", "versioned_id": "ffmpeg_source", "name": "Clip",
     "settings": {"is_local_file": true, "local_file": "$work/clip.mkv", "looping": true, "restart_on_activate": true},
     "filters": $1}
  ],
  "modules": {${2:-}},
  "transitions": [],
  "current_transition": "Fade",
  "transition_duration": 300
}
EOF
}
filter='[{"id": "bandfx_filter", "versioned_id": "bandfx_filter", "name": "Video Effect (bandfx)",
  "settings": {"effect": "'$effect'", "strength": '$strength'}}]'

# --- running OBS --------------------------------------------------------------

# Without a network of its own OBS would fetch its streaming services' list.
isolate=()
if unshare -n true 2>/dev/null; then
  isolate=(unshare -n)
elif unshare -rn true 2>/dev/null; then
  isolate=(unshare -rn)
else
  echo "note: no network namespace can be made here; OBS runs with the machine's network"
fi

# One X server for the runs.
bandfx_xvfb 1600x800 "$out"
# OBS on that server through Qt's X11 platform, away from the session bus
# of a desktop it may be started from.
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1
export OBS_PLUGINS_PATH=$build/obs/plugins OBS_PLUGINS_DATA_PATH=$build/obs/data

xinput() { python3 "$bandfx_root/tests/desktop/xinput.py" "$@"; }
# window TITLE: the id of the top-level window whose title starts with TITLE.
window() { xwininfo -root -tree | grep -F "\"$1" | awk '{ print $1; exit }'; }

# obs_start NAME SCENES [ARGS...]: OBS on a fresh configuration (home,
# configuration, runtime folder) with the scene collection SCENES; its log in
# $out/NAME.log, its configuration in $work/NAME/config.
obs_start() {
  local name=$1 home=$work/$1
  mkdir -p "$home/config" "$home/run"
  chmod 700 "$home/run"
  configure "$home/config" "$2"
  shift 2
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run \
    setsid timeout -k 5 120 "${isolate[@]}" obs --multi --disable-updater --collection bandfx --profile bandfx "$@" \
    >"$out/$name.log" 2>&1 </dev/null &
  started+=($!)
}

# obs_wait NAME LINE SECONDS: waits for LINE (a fixed string) in OBS's log.
obs_wait() {
  local i
  for i in $(seq $(($3 * 10))); do
    grep -qF -- "$2" "$out/$1.log" && return 0
    kill -0 "${started[-1]}" 2>/dev/null || fail "$1: OBS ended before its log said \"$2\" (see $out/$1.log)"
    sleep 0.1
  done
  fail "$1: OBS's log did not say \"$2\" within $3 s (see $out/$1.log)"
}

# obs_close NAME: closes OBS's main window and waits for OBS to end. OBS
# must not have opened its wizard (as it does without FirstRun and
# LastVersion).
obs_close() {
  local main i
  main=$(window "OBS ")
  [ -n "$main" ] || fail "$1: OBS has no main window"
  [ -z "$(window "Auto-Configuration Wizard")" ] || fail "$1: OBS opened its auto-configuration wizard"
  xinput "close:$main"
  for i in $(seq 200); do
    if ! kill -0 "${started[-1]}" 2>/dev/null; then
      wait "${started[-1]}" || fail "$1: OBS ended with status $? (see $out/$1.log)"
      unset 'started[-1]'
      return 0
    fi
    sleep 0.1
  done
  fail "$1: OBS did not end within 20 s of its window's closing (see $out/$1.log)"
}

# --- the recordings -----------------------------------------------------------

# record NAME FILTERS: OBS records $seconds s of the scene with FILTERS on
# the clip; the luma of the recording lands in $work/NAME.y.
record() {
  local name=$1 file=$work/$1/config/recordings/recording.avi start length duration recorded
  obs_start "$name" "$(scenes "$2")" --startrecording
  obs_wait "$name" "==== Recording Start" 60
  start=$(date +%s.%N)
  sleep $seconds
  length=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
  obs_close "$name"
  grep -qF "Output 'simple_ffmpeg_output': stopping" "$out/$name.log" || fail "$name: OBS did not stop its recording"
  [ -s "$file" ] || fail "$name: no recording in $file"
  cp "$file" "$out/$name.avi"
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")
  duration=$(printf %.2f "$duration")
  luma "$file" "$work/$name.y" 2>"$out/$name-decode.log" || fail "$name: the recording does not decode (see $out/$name-decode.log)"
  recorded=$(($(stat -c %s "$work/$name.y") / (w * h)))
  # OBS stops the recording on the way out: up to a second after the window
  # was asked to close; the start is seen in the log a tenth of a second late.
  awk -v d="$duration" -v l="$length" -v n="$recorded" -v r=$rate \
    'BEGIN { exit !(d >= l - 0.5 && d <= l + 1.0 && n >= (d - 0.1) * r && n <= (d + 0.1) * r) }' ||
    fail "$name: the recording is $duration s long and decodes to $recorded frames, for $length s recorded"
  echo "ok   $name: OBS recorded $duration s ($recorded frames, $rate a second) in $length s between the start and the close"
}

# compare NAME CLIPS...: the frames of recording NAME against their closest
# frames of each of CLIPS (compare.py's lines, one per clip: "CLIP worst=..").
compare() {
  local name=$1
  shift
  python3 "$bandfx_root/tests/obs-record/compare.py" $w $h "$work/$name.y" "$@" >"$out/$name-compare.txt"
}
field() { sed -n "s#^$1 .*\b$2=\([0-9.]*\).*#\1#p" "$3"; }

start_time=$SECONDS
record plain "[]"
compare plain "$work/clip.y"
record filtered "$filter"
compare filtered "$work/library.y" "$work/clip.y"
grep -qF "    - source: 'Clip' (ffmpeg_source)" "$out/plain.log" || fail "plain: OBS did not load the scene"
grep -qF "        - filter: 'Video Effect (bandfx)' (bandfx_filter)" "$out/filtered.log" ||
  fail "filtered: OBS did not load the filter on the source"
! grep -qF "[bandfx]" "$out/filtered.log" || fail "filtered: the filter logged: $(grep -F "[bandfx]" "$out/filtered.log")"

# Without the filter, the recorded frames are the clip's but for OBS's
# conversions (YUV to RGB on the GPU, RGB to NV12 for the output), which
# change the luma where a colour is clipped: at least 40 dB (46 measured).
# With it, every frame within 38 dB of the library's frames (42 measured: the
# swirled clip has more edges in colour, so more clipping) and under 20 dB
# from the clip's (8 measured). Rendered at strength 6990 instead of 7000, the
# library's own frames are 28.5 dB from them. Each recording must show at
# least half of the clip's frames: the source played and each frame went
# through the filter, not one frame held.
plain_worst=$(field "$work/clip.y" worst "$out/plain-compare.txt")
filtered_worst=$(field "$work/library.y" worst "$out/filtered-compare.txt")
clip_best=$(field "$work/clip.y" best "$out/filtered-compare.txt")
# The first line of each: the clip the recording should show.
for name in plain filtered; do
  read -r clip _ <"$out/$name-compare.txt"
  distinct=$(field "$clip" distinct "$out/$name-compare.txt") black=$(field "$clip" black "$out/$name-compare.txt")
  [ "$distinct" -ge $((frames / 2)) ] || fail "$name: the recorded frames show $distinct of the clip's $frames frames"
  [ "$black" -le $rate ] || fail "$name: $black black frames before the clip shows"
done
awk -v p="$plain_worst" 'BEGIN { exit !(p >= 40) }' ||
  fail "plain: the worst recorded frame is $plain_worst dB from the clip's closest frame (at least 40 wanted)"
echo "ok   plain: every recorded frame has at least $plain_worst dB (luma PSNR) against its closest frame of the clip"
awk -v f="$filtered_worst" -v c="$clip_best" 'BEGIN { exit !(f >= 38 && c < 20) }' ||
  fail "filtered: the worst recorded frame is $filtered_worst dB from the library's frames (at least 38 wanted), the nearest $clip_best dB from the clip's (under 20 wanted)"
echo "ok   filtered: every recorded frame has at least $filtered_worst dB against its closest of the library's $effect_name frames, at most $clip_best dB against the clip's"

# --- the settings and the screenshot ------------------------------------------

# OBS loads the scene collection with the script, which opens the filters
# window; the windows are placed side by side for the screenshot.
script=$bandfx_root/tests/obs-record/show-filters.lua
obs_start shot "$(scenes "$filter" '"scripts-tool": [{"path": "'"$script"'", "settings": {}}]')"
obs_wait shot "filters window opened" 60
grep -q "filter bandfx_filter .*\"effect\":\"$effect\".*\"strength\":$strength" "$out/shot.log" ||
  grep -q "filter bandfx_filter .*\"strength\":$strength.*\"effect\":\"$effect\"" "$out/shot.log" ||
  fail "shot: the filter did not come back from the scene collection with effect $effect and strength $strength"
for _ in $(seq 50); do
  [ -n "$(window "Filters for 'Clip'")" ] && break
  sleep 0.1
done
[ -n "$(window "Filters for 'Clip'")" ] || fail "shot: OBS shows no filters window"
xinput "place:$(window "OBS "),0,0,900,800" "place:$(window "Filters for 'Clip'"),739,37,861,726" wait:3
import -window root "$out/obs-filter.png"
obs_close shot
# OBS saves the scene collection on the way out: the filter with its settings.
python3 - "$work/shot/config/obs-studio/basic/scenes/bandfx.json" "$effect" "$strength" <<'EOF' ||
import json, sys
sources = {s["name"]: s for s in json.load(open(sys.argv[1]))["sources"]}
settings = [f["settings"] for f in sources["Clip"].get("filters", []) if f["id"] == "bandfx_filter"]
sys.exit(not (settings and settings[0].get("effect") == sys.argv[2] and settings[0].get("strength") == int(sys.argv[3])))
EOF
  fail "shot: the scene collection OBS saved does not hold the filter with its settings"
echo "ok   settings: the filter loads from the scene collection with effect $effect and strength $strength, and OBS saves them back"
echo "ok   screenshot obs-filter.png: OBS's main window and the filter's properties"

if [ "$update_docs" = yes ]; then
  mkdir -p "$bandfx_root/docs/obs"
  cp "$out/obs-filter.png" "$bandfx_root/docs/obs/obs-filter.png"
  echo "== screenshot copied to docs/obs/"
fi
echo "== OBS recording checks passed in $((SECONDS - start_time)) s; logs, recordings and screenshot in $out"
