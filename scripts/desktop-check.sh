#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The desktop editors with bandfx, each started for real under a virtual X
# server (Xvfb, 1280x800): Pitivi and GStreamer Editing Services with the
# GStreamer element, Kdenlive and Shotcut with the frei0r plug-ins and their
# descriptions. Not a stage of scripts/test.sh: the editors are large
# (scripts/packages/extra/desktop.txt) and starting them takes minutes.
#
#   scripts/desktop-check.sh [--update-docs]
#
# It builds what it needs from the tree into build-desktop/ and points the
# programs at the build (GST_PLUGIN_PATH, FREI0R_PATH, XDG_DATA_DIRS, a copy of
# Shotcut's folders), so nothing is installed for it but the editors. Every
# program runs with a home, configuration and temporary folder of its own.
# Checks:
#   GES       a project (.xges) with the element renders with ges-launch-1.0 to
#             frames that match the library's, not the clip's;
#   GNOME     the video-effects files sit beside the stock ones under their
#             own names, and each one's pipeline runs;
#   Pitivi    its effect library lists every effect element of the plug-in
#             (a Pitivi plug-in, tests/desktop/pitivi/, writes the list);
#   Kdenlive  finds every description, and reports no plug-in of ours missing
#             (it does when FREI0R_PATH is wrong: checked too);
#   Shotcut   adds a filter for every description (its log names each), and
#             a filter added through its Filters panel saves the stock presets,
#             each of which melt renders to the library's frames;
#   projects  a Kdenlive and a Shotcut project with a keyframed strength render
#             with melt to the library's frames at each frame's strength.
# The editors are driven with XTEST clicks and keys (tests/desktop/xinput.py)
# at the places their windows have at 1280x800 (Kdenlive 22.12, Shotcut 22.12)
# to show an effect and its parameters for the screenshots.
# The logs and screenshots land in build-desktop/desktop-check/; with
# --update-docs the screenshots are copied to docs/desktop/.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$bandfx_root"
update_docs=no
[ "${1:-}" = --update-docs ] && update_docs=yes

bandfx_install_missing
bandfx_install_missing "$bandfx_root/scripts/packages/extra/desktop.txt"

build=$bandfx_root/build-desktop
out=$build/desktop-check
cmake -S "$bandfx_root" -B "$build" -G Ninja -DBANDFX_WERROR=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target gstbandfx bandfx_gnome_effects bandfx_frei0r_plugins \
  bandfx_frei0r_descriptions bandfx_frei0r_reference
ref=$build/tests/frei0r/bandfx_frei0r_reference
share=$build/share
rm -rf "$out"
mkdir -p "$out"
bandfx_scratch
fail() { echo "FAIL $*"; exit 1; }

# The GStreamer element the GES project and Pitivi use, and its settings in
# ges-launch's words: the effect's own element where the plug-in has one,
# else the generic element with the effect named.
plugin=bandfx_swirl  # the same effect in frei0r, the reference tool's name
export GST_PLUGIN_PATH=$build/gst GST_REGISTRY=$work/registry.bin FREI0R_PATH=$build/frei0r-1
element=${plugin//_/-} element_settings=()
if ! gst-inspect-1.0 "$element" >/dev/null 2>&1; then
  element=bandfx element_settings=(set-effect "${plugin#bandfx_}")
fi
gst-inspect-1.0 "$element" >/dev/null || fail "GStreamer does not find $element in $build/gst"

# The clip every program opens: testsrc2, 320x240, 10 frames a second, 3 s,
# losslessly as PNG in a MOV, and its frames as raw RGBA.
w=320 h=240 frames=30
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=${w}x$h:rate=10" -frames:v $frames -c:v png -y "$work/clip.mov"
ffmpeg -nostdin -v error -i "$work/clip.mov" -pix_fmt rgba -f rawvideo -y "$work/clip.rgba"
printf '%s\n' "description=${w}x$h 10 fps" width=$w height=$h progressive=1 sample_aspect_num=1 sample_aspect_den=1 \
  display_aspect_num=4 display_aspect_den=3 frame_rate_num=10 frame_rate_den=1 colorspace=601 >"$work/profile"

# --- running a program on a screen of its own ---------------------------------

# session NAME: a fresh home, configuration, data, cache and temporary folder
# (Kdenlive keeps its "crashed last time" lock in the temporary folder), and a
# fresh Xvfb as $DISPLAY.
session() {
  local home=$work/$1
  rm -rf "$home"
  mkdir -p "$home/config" "$home/data" "$home/cache" "$home/tmp" "$home/run"
  chmod 700 "$home/run"
  export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    XDG_RUNTIME_DIR=$home/run TMPDIR=$home/tmp
  bandfx_xvfb 1280x800 "$home"
}

# end_session: ends the program and the X server of the session.
end_session() {
  local g
  for g in "${started[@]}"; do kill -TERM -- "-$g" 2>/dev/null || true; done
  sleep 1
  for g in "${started[@]}"; do kill -KILL -- "-$g" 2>/dev/null || true; done
  started=()
  # melt's Qt parts abort on a display that has gone.
  unset DISPLAY
}

# start LOG SECONDS COMMAND...: runs COMMAND in the background in a process
# group of its own, its output to LOG, ended after SECONDS at the latest.
start() {
  local log=$1 limit=$2
  shift 2
  setsid timeout -k 5 "$limit" "$@" >"$log" 2>&1 </dev/null &
  started+=($!)
  # Editors killed at the end may crash on the way out: not reported here.
  disown $!
}

# finished SECONDS: waits until the last program started has ended.
finished() {
  local i
  for i in $(seq $(($1 * 2))); do
    kill -0 "${started[-1]}" 2>/dev/null || return 0
    sleep 0.5
  done
  return 1
}

# wait_window TITLE SECONDS: waits for a top-level window whose title matches
# TITLE (a grep pattern); fails if none shows in time.
wait_window() {
  local i
  for i in $(seq $((${2} * 2))); do
    xwininfo -root -tree 2>/dev/null | grep -q -- "$1" && return 0
    sleep 0.5
  done
  return 1
}

# shot NAME [TITLE]: a screenshot into $out/NAME.png: of the whole screen, or
# of the part the window whose title matches TITLE covers.
shot() {
  local geometry=
  [ $# -lt 2 ] || geometry=$(xwininfo -root -tree | grep -- "$2" | grep -o '[0-9]*x[0-9]*+[0-9]*+[0-9]*' | head -1)
  import -window root ${geometry:+-crop "$geometry"} "$out/$1.png"
}

xinput() { python3 "$bandfx_root/tests/desktop/xinput.py" "$@"; }

# follows_keyframes WHAT RENDER: the RGBA frames in RENDER are the library's
# frames of $plugin for the clip, frame i at strength i/(frames-1), as the
# projects' keyframes (0 at the first frame, 1 at the last) give.
follows_keyframes() {
  local what=$1 render=$2 i size=$((w * h * 4)) strength
  [ "$(stat -c %s "$render")" -eq $((size * frames)) ] || fail "$what: $render does not hold $frames frames"
  for i in $(seq 0 $((frames - 1))); do
    dd if="$work/clip.rgba" of="$work/in.frame" bs=$size skip="$i" count=1 status=none
    dd if="$render" of="$work/out.frame" bs=$size skip="$i" count=1 status=none
    strength=$(awk -v i="$i" -v n=$((frames - 1)) 'BEGIN { printf "%.17g", i / n }')
    "$ref" apply "$plugin" $w $h "$work/in.frame" "$work/ref.frame" strength="$strength"
    cmp -s "$work/ref.frame" "$work/out.frame" || fail "$what: frame $i is not the library's at strength $strength"
  done
  cmp -s -n $size "$work/clip.rgba" "$render" || fail "$what: the first frame (strength 0) is not the clip's"
  echo "ok   $what: melt renders $frames frames, each the library's at its keyframed strength"
}

# project TEMPLATE OUT: an editor's project from its template, with the clip
# (@CLIP@) and $plugin's parameters but the strength at their defaults (the
# comment @DEFAULTS@), as the editors save a new filter.
project() {
  local defaults n dflt
  defaults=$("$ref" params "$plugin" | while read -r n _ _ dflt; do
    [ "$n" = strength ] || printf '<property name="%s">%s</property>' "$n" "$dflt"
  done)
  sed -e "s#@CLIP@#$work/clip.mov#g" -e "s#<!-- @DEFAULTS@.*-->#$defaults#" "$bandfx_root/$1" >"$2"
  grep -q "name=\"strength\"" "$2" || fail "$1 sets no keyframes of the strength"
}

# melt_render OUT MELT_ARGS...: melt renders MELT_ARGS (a project, or a clip
# and a filter) to raw RGBA in OUT. On a loaded machine melt now and then
# exits at once writing no frame (see tests/frei0r/host_check.sh): such a run
# is made once more.
melt_render() {
  local out=$1 try
  shift
  for try in 1 2; do
    rm -f "$out"
    timeout -k 5 60 melt -quiet -profile "$work/profile" "$@" \
      -consumer "avformat:$out" f=rawvideo vcodec=rawvideo pix_fmt=rgba real_time=0 </dev/null >/dev/null 2>&1 || true
    [ -s "$out" ] && return 0
  done
  fail "melt wrote no frame of $*"
}

# The described effects: their plug-ins and the names the editors show.
mapfile -t described < <(cd "$share/shotcut/qml/filters" && ls)
[ "${#described[@]}" -gt 0 ] || fail "no descriptions in $share"

# --- GES: a project with the element, rendered by ges-launch-1.0 --------------

ges_check() {
  local project=$out/ges-project.xges psnr
  timeout -k 5 60 ges-launch-1.0 -t video \
    --video-caps "video/x-raw,width=(int)$w,height=(int)$h,framerate=(fraction)10/1" \
    +clip "file://$work/clip.mov" +effect "$element" "${element_settings[@]}" --save-only "$project" \
    >"$out/ges-save.log" 2>&1 || fail "GES: ges-launch-1.0 could not write the project (see $out/ges-save.log)"
  grep -q "asset-id='$element'" "$project" || fail "GES: the project does not use $element"
  rm -f "$work/ges.mkv"
  timeout -k 5 120 ges-launch-1.0 -l "$project" -o "file://$work/ges.mkv" -f "video/x-matroska:video/x-raw,format=I420" \
    >"$out/ges-render.log" 2>&1 || fail "GES: ges-launch-1.0 could not render $project (see $out/ges-render.log)"
  ffmpeg -nostdin -v error -i "$work/ges.mkv" -pix_fmt rgba -f rawvideo -y "$work/ges.rgba"
  [ "$(stat -c %s "$work/ges.rgba")" -eq "$(stat -c %s "$work/clip.rgba")" ] || fail "GES: the render has not $frames frames"
  "$ref" apply "$plugin" $w $h "$work/clip.rgba" "$work/ges-ref.rgba"
  # The render is 4:2:0 and GES picks the format the element works on: the
  # lumas are compared, the worst frame's PSNR against the library's frames
  # and, to tell that the effect shows, the clip's against the same.
  luma_psnr() {
    ffmpeg -nostdin -v info -f rawvideo -pix_fmt rgba -s ${w}x$h -i "$1" -f rawvideo -pix_fmt rgba -s ${w}x$h \
      -i "$work/ges-ref.rgba" -lavfi "[0]format=gray[a];[1]format=gray[b];[a][b]psnr" -f null - 2>&1 |
      sed -n 's/.*PSNR y:[0-9.inf]* average:[0-9.inf]* min:\([0-9.inf]*\) .*/\1/p'
  }
  psnr=$(luma_psnr "$work/ges.rgba") clip_psnr=$(luma_psnr "$work/clip.rgba")
  awk -v p="$psnr" -v c="$clip_psnr" 'BEGIN { exit !((p == "inf" || p + 0 >= 30) && c != "inf" && c + 0 < 20) }' ||
    fail "GES: the render's luma is $psnr dB from the library's frames (at least 30 wanted), the clip's $clip_psnr dB"
  echo "ok   GES: $element in a project renders with ges-launch-1.0 to the library's frames ($psnr dB, the clip $clip_psnr dB)"
}

# --- GNOME's video effects ------------------------------------------------------

# As GNOME programs (Cheese and others) use the key files: each file of ours
# beside the stock ones in /usr/share/gnome-video-effects, a name none of the
# stock effects has, and its pipeline run between a camera-like source and a
# sink, as those programs insert it.
gnome_check() {
  local stock=/usr/share/gnome-video-effects f name pipeline n=0
  [ -d "$stock" ] || fail "GNOME: $stock is missing (package gnome-video-effects)"
  for f in "$share"/gnome-video-effects/*.effect; do
    [ ! -e "$stock/$(basename "$f")" ] || fail "GNOME: $(basename "$f") has the name of a stock effect file"
    name=$(sed -n 's/^Name=//p' "$f")
    pipeline=$(sed -n 's/^PipelineDescription=//p' "$f")
    [ -n "$name" ] && [ -n "$pipeline" ] || fail "GNOME: $f has no Name or PipelineDescription"
    ! grep -qx "Name=$name" "$stock"/*.effect || fail "GNOME: \"$name\" is the name of a stock effect"
    # shellcheck disable=SC2086 # the description is a pipeline, split as gst-launch splits it
    timeout -k 5 60 gst-launch-1.0 -q videotestsrc num-buffers=3 ! video/x-raw,width=$w,height=$h ! videoconvert ! \
      $pipeline ! videoconvert ! fakesink >"$out/gnome-$(basename "$f" .effect).log" 2>&1 ||
      fail "GNOME: the pipeline of $(basename "$f") does not run (see $out/gnome-$(basename "$f" .effect).log)"
    n=$((n + 1))
  done
  [ "$n" -eq "${#described[@]}" ] || fail "GNOME: $n effect files for ${#described[@]} described effects"
  echo "ok   GNOME: the $n effect files of ours sit beside the stock ones under names of their own, and each pipeline runs"
}

# --- Pitivi --------------------------------------------------------------------

pitivi_check() {
  local try expected listed e
  # The plug-in's effect elements, as GStreamer lists them.
  mapfile -t expected < <(gst-inspect-1.0 "$build/gst/libgstbandfx.so" | sed -n 's/^  \([a-z0-9-]*\): .*/\1/p' |
    while read -r e; do [[ $(gst-inspect-1.0 "$e") =~ Klass\ +[^$'\n']*Effect[^$'\n']*Video ]] && echo "$e"; done)
  [ "${#expected[@]}" -gt 0 ] || fail "Pitivi: the plug-in bandfx lists no effect element"
  for try in 1 2; do
    session pitivi
    mkdir -p "$XDG_CONFIG_HOME/pitivi" "$XDG_DATA_HOME/pitivi/plugins"
    cp -r "$bandfx_root/tests/desktop/pitivi" "$XDG_DATA_HOME/pitivi/plugins/bandfx_check"
    # The check plug-in on, no proxies made of the clip, the window the screen.
    printf '%s\n' "[plugins]" "active-plugins =" "	bandfx_check" "" "[proxy]" "proxying-strategy = nothing" "" \
      "[main-window]" "x = 0" "y = 0" "width = 1280" "height = 800" "vpane-position = 520" \
      "hpane-position = 400" "main-hpane-position = 820" >"$XDG_CONFIG_HOME/pitivi/pitivi.conf"
    : >"$out/pitivi-check.log"
    # The plug-in quits Pitivi when it is done.
    BANDFX_PITIVI_LOG=$out/pitivi-check.log BANDFX_PITIVI_SHOTS=$out \
      start "$out/pitivi.log" 120 dbus-run-session -- pitivi "$out/ges-project.xges"
    finished 125 || true
    end_session
    grep -q '^done$' "$out/pitivi-check.log" && break
    echo "note: Pitivi did not finish its steps (try $try)"
  done
  grep -q '^done$' "$out/pitivi-check.log" || fail "Pitivi: the check plug-in did not finish (see $out/pitivi*.log)"
  for e in "${expected[@]}"; do
    listed=$(sed -n "s/^effect $e | \(.*\) | .*/\1/p" "$out/pitivi-check.log")
    [ -n "$listed" ] || fail "Pitivi: its effect library does not list $e"
    echo "ok   Pitivi lists $e as \"$listed\""
  done
  grep -q "^clip .* effects $element\$" "$out/pitivi-check.log" || fail "Pitivi: the project's clip has no $element"
  # GStreamer's frei0r plug-in (gst-plugins-bad) registers every frei0r
  # plug-in in FREI0R_PATH or /usr/lib/frei0r-1 as an element, ours too.
  listed=$(grep -c '^wrapper ' "$out/pitivi-check.log" || true)
  [ "$listed" -eq 0 ] || echo "note: Pitivi also lists $listed frei0r wrappers of our plug-ins (frei0r-filter-bandfx-*)"
  echo "ok   Pitivi opens the project with $element on its clip (screenshots pitivi-library.png, pitivi-effect.png)"
}

# --- Kdenlive ------------------------------------------------------------------

# kdenlive_run NAME FREI0R_DIR PROJECT [STEPS...]: Kdenlive in
# dbus-run-session with the build's descriptions in XDG_DATA_DIRS and
# FREI0R_DIR's plug-ins, on PROJECT (or a new one if PROJECT is ""); once the
# window shows, the xinput.py STEPS run and a screenshot NAME.png is taken
# after them. Its output goes to NAME.log.
kdenlive_run() {
  local name=$1 dir=$2 project=$3 title=' Kdenlive":' try
  shift 3
  if [ -n "$project" ]; then
    title=${project##*/}
    title=${title%.kdenlive}
  fi
  for try in 1 2; do
    session kdenlive
    # The window the screen (Kdenlive keeps its size per screen size).
    printf '%s\n' "[MainWindow]" "1280x800 screen: Height=800" "1280x800 screen: Width=1280" \
      "1280x800 screen: XPosition=0" "1280x800 screen: YPosition=0" "" "[version]" "version=22.12.3" \
      >"$XDG_CONFIG_HOME/kdenliverc"
    XDG_DATA_DIRS=$share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share} FREI0R_PATH=$dir \
      start "$out/$name.log" 180 dbus-run-session -- kdenlive ${project:+"$project"}
    if wait_window "$title" 90; then
      sleep 5  # the project's clip and thumbnails load after the window shows
      [ $# -eq 0 ] || xinput "$@"
      shot "$name"
      end_session
      return 0
    fi
    end_session
    echo "note: Kdenlive's window did not show (try $try)"
  done
  fail "Kdenlive did not open the project (see $out/$name.log)"
}

kdenlive_check() {
  local p missing
  project tests/desktop/kdenlive-project.kdenlive "$out/kdenlive-project.kdenlive"
  melt_render "$work/kdenlive.rgba" "$out/kdenlive-project.kdenlive"
  follows_keyframes "Kdenlive project" "$work/kdenlive.rgba"
  # Without our plug-ins Kdenlive must name each described one as missing:
  # so it did read the descriptions, and the run with them shows the rest.
  mkdir -p "$work/no-plugins"
  kdenlive_run kdenlive-without-plugins "$work/no-plugins" ""
  for p in "${described[@]}"; do
    grep -q "plugin not available: \"frei0r.$p\"" "$out/kdenlive-without-plugins.log" ||
      fail "Kdenlive: without the plug-ins it does not report frei0r.$p missing: it did not read its description"
  done
  # The effect list searched for "bandfx", the clip selected, the playhead at
  # frame 20, the "Effects" layout (the effect list and the clip's effect
  # stack side by side).
  kdenlive_run kdenlive "$FREI0R_PATH" "$out/kdenlive-project.kdenlive" click:500,113 type:bandfx wait:1 click:177,636 wait:1 \
    $(printf 'key:Right %.0s' $(seq 20)) wait:1 click:1192,18 wait:3
  missing=$(grep -o 'plugin not available: "frei0r.bandfx[a-z0-9_]*"' "$out/kdenlive.log" || true)
  [ -z "$missing" ] || fail "Kdenlive: $missing"
  echo "ok   Kdenlive finds the ${#described[@]} descriptions and every plug-in of theirs (screenshot kdenlive.png)"
}

# --- Shotcut -------------------------------------------------------------------

shotcut_check() {
  local app=$work/shotcut-app d p name try
  project tests/desktop/shotcut-project.mlt "$out/shotcut-project.mlt"
  melt_render "$work/shotcut.rgba" "$out/shotcut-project.mlt"
  follows_keyframes "Shotcut project" "$work/shotcut.rgba"
  # Shotcut reads its filters from the share/shotcut/ beside its program only:
  # a copy of the program beside a folder of links to its own files and ours.
  mkdir -p "$app/bin" "$app/share/shotcut/qml/filters"
  cp /usr/bin/shotcut "$app/bin/"
  for d in /usr/share/shotcut/*; do [ "${d##*/}" = qml ] || ln -s "$d" "$app/share/shotcut/"; done
  for d in /usr/share/shotcut/qml/*; do [ "${d##*/}" = filters ] || ln -s "$d" "$app/share/shotcut/qml/"; done
  for d in /usr/share/shotcut/qml/filters/* "$share"/shotcut/qml/filters/*; do
    ln -s "$d" "$app/share/shotcut/qml/filters/"
  done
  for try in 1 2; do
    session shotcut
    mkdir -p "$work/shotcut-data"
    start "$out/shotcut.log" 120 "$app/bin/shotcut" --noupgrade --appdata "$work/shotcut-data" "$out/shotcut-project.mlt"
    if wait_window "shotcut-project.mlt - Shotcut" 60; then
      sleep 5
      # The clip selected, the playhead at frame 20, the Filters panel shown.
      xinput click:155,550 wait:1 $(printf 'key:Right %.0s' $(seq 20)) click:103,397 wait:3
      shot shotcut "shotcut-project.mlt - Shotcut"
      # A new filter of the effect added through the Filters panel's "+" and
      # its search: Shotcut saves its stock presets then.
      xinput click:21,367 wait:2 "type:$(sed -n "s/^    name: qsTr('\([A-Za-z0-9 ]*\) (bandfx)')$/\1/p" \
        "$share/shotcut/qml/filters/$plugin/meta.qml")" wait:1 click:100,206 wait:3
      end_session
      break
    fi
    end_session
    echo "note: Shotcut's window did not show (try $try)"
  done
  cp "$work/shotcut-data/shotcut-log.txt" "$out/shotcut-log.txt" 2>/dev/null || fail "Shotcut wrote no log"
  for p in "${described[@]}"; do
    name=$(sed -n "s/^    name: qsTr('\(.*\)')$/\1/p" "$share/shotcut/qml/filters/$p/meta.qml")
    grep -qF "added filter \"$name\"" "$out/shotcut-log.txt" || fail "Shotcut did not add the filter \"$name\" ($p)"
  done
  echo "ok   Shotcut adds the ${#described[@]} filters, \"$name\" and the others (screenshot shotcut.png)"
  shotcut_presets "$work/shotcut-data/presets/$plugin"
}

# shotcut_presets DIR: the presets Shotcut saved for a new filter of $plugin,
# each file a YAML map of the filter's properties: besides "(defaults)" at
# least two, each rendered by melt to the library's frames for its settings,
# "(defaults)" being the plug-in's defaults.
shotcut_presets() {
  local dir=$1 f settings count=0 n lo hi dflt
  [ -f "$dir/(defaults)" ] || fail "Shotcut saved no presets for a new $plugin filter (in $dir)"
  mkdir -p "$out/shotcut-presets"
  cp "$dir"/* "$out/shotcut-presets/"
  while read -r n lo hi dflt; do
    grep -qx "$n: $dflt" "$dir/(defaults)" || fail "Shotcut's defaults preset of $plugin has no $n: $dflt"
  done < <("$ref" params "$plugin")
  for f in "$dir"/*; do
    mapfile -t settings < <(sed -n 's/^\([a-z_0-9]*\): \(.*\)$/\1=\2/p' "$f")
    [ "${#settings[@]}" -eq "$("$ref" params "$plugin" | wc -l)" ] || fail "Shotcut's preset ${f##*/} does not set every parameter"
    melt_render "$work/preset.rgba" "$work/clip.mov" -filter "frei0r.$plugin" "${settings[@]}"
    "$ref" apply "$plugin" $w $h "$work/clip.rgba" "$work/preset-ref.rgba" "${settings[@]}"
    cmp -s "$work/preset-ref.rgba" "$work/preset.rgba" || fail "Shotcut's preset ${f##*/} of $plugin: melt's frames are not the library's"
    [ "${f##*/}" = "(defaults)" ] || count=$((count + 1))
  done
  [ "$count" -ge 2 ] || fail "Shotcut offers $count presets of $plugin besides its defaults"
  echo "ok   Shotcut's presets of $plugin: $(cd "$dir" && ls | tr '\n' ' ')each rendered by melt to the library's frames"
}

start_time=$SECONDS
ges_check
gnome_check
pitivi_check
kdenlive_check
shotcut_check
if [ "$update_docs" = yes ]; then
  mkdir -p "$bandfx_root/docs/desktop"
  for f in pitivi-effect kdenlive shotcut; do cp "$out/$f.png" "$bandfx_root/docs/desktop/$f.png"; done
  echo "== screenshots copied to docs/desktop/"
fi
echo "== desktop checks passed in $((SECONDS - start_time)) s; logs and screenshots in $out"
