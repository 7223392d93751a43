# SPDX-License-Identifier: MIT
# The Debian packages: scripts/package.sh builds and lintian-checks them, apt-get
# installs them, and then, with none of the variables that point hosts at a
# build tree, every host finds the effects: the command line, ffmpeg, melt and
# GStreamer (frei0r), the GStreamer element and the Python module (when their
# packages exist), and host programs built from the -dev package (loading the
# plug-in, or linked with it to call the C API, in C and C++). The frames
# that come out are compared byte for byte with the command line's. Last, the
# packages are purged and no file of theirs may be left. The packages are
# purged also when a check fails (the trap).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$bandfx_root"
bandfx_install_missing scripts/packages/{base,host,frei0r,packaging,packaging-test}.txt
bash scripts/package.sh

debs=(out/packages/*.deb)
packages=()
for deb in "${debs[@]}"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done
version=$(dpkg-deb -f out/packages/bandfx_*.deb Version)
installed_ones() {
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${db:Status-Status}\n' "$p" 2>/dev/null | grep -qv '^not-installed$' && echo "$p"
  done
  return 0
}
purge() {
  local left
  left=$(installed_ones)
  [ -z "$left" ] || bandfx_apt purge -y -qq $left >/dev/null
}
work=$(mktemp -d)
trap 'purge; rm -rf "$work"' EXIT
# Left over from an earlier run that could not clean up.
purge

# The packages' paths, and which of them exist before (folders such as /usr).
for deb in "${debs[@]}"; do
  dpkg-deb --fsys-tarfile "$deb" | tar -t
done | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/\?$' | sort -u >"$work/paths"
while read -r p; do [ -e "$p" ] && echo "$p"; done <"$work/paths" >"$work/existing-before"
outside=$(grep -v '^/usr\(/\|$\)' "$work/paths" || true)
[ -z "$outside" ] || { echo "FAIL packages: files outside /usr: $outside"; exit 1; }

echo "== installing: ${packages[*]}"
bandfx_apt install -y -qq --no-install-recommends "${debs[@]/#/./}" >/dev/null
for p in "${packages[@]}"; do dpkg -L "$p"; done | grep -vx '/\.' | sort -u >"$work/listed"

# Nothing may point a host at a build tree.
unset FREI0R_PATH MLT_FREI0R_PLUGIN_PATH GST_PLUGIN_PATH GST_PLUGIN_SYSTEM_PATH PYTHONPATH LD_LIBRARY_PATH
cd "$work"
has_package() { [[ " ${packages[*]} " == *" $1 "* ]]; }
fail() { echo "FAIL packages: $*"; exit 1; }

# Host programs from the -dev package: CMake's find_package(bandfx) and
# pkg-config. Each loads the installed plug-in and prints its catalogue.
cmake -S "$bandfx_root/packaging/tests/host" -B cmake-host -G Ninja >/dev/null
cmake --build cmake-host >/dev/null
./cmake-host/package_host >catalogue
pkg-config --cflags bandfx | grep -q -- '-I/usr/include/bandfx' || fail "pkg-config --cflags bandfx: $(pkg-config --cflags bandfx)"
g++ -std=c++20 $(pkg-config --cflags bandfx) -DBANDFX_PLUGIN="\"$(pkg-config --variable=plugin bandfx)\"" \
  "$bandfx_root/packaging/tests/host/host.cpp" -o pc-host $(pkg-config --libs bandfx) -ldl
./pc-host | cmp - catalogue || fail "the pkg-config host sees another catalogue than the CMake one"
echo "ok   -dev: find_package(bandfx) and pkg-config hosts load $(pkg-config --variable=plugin bandfx): $(wc -l <catalogue) effects"
# The C API's hosts, in C and C++, linked with the installed plug-in.
bash "$bandfx_root/packaging/tests/c-api/check.sh" "$work/c-api"

# The command line, its manual page and its completion.
bandfx --version | head -1 | grep -qx "bandfx $version" || fail "bandfx --version: $(bandfx --version)"
bandfx list >list
while read -r name; do grep -q "^$name  " list || fail "bandfx list lacks \"$name\""; done <catalogue
echo "ok   bandfx --version, bandfx list"
man -P cat bandfx 2>/dev/null >man.txt
grep -q 'COMMANDS' man.txt && grep -q 'bandfx apply' man.txt || fail "man bandfx shows no COMMANDS section"
echo "ok   man bandfx"

w=64 h=48 frames=3
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=${w}x$h:rate=5" -frames:v $frames -pix_fmt rgba -f rawvideo -y in.rgba
ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgba -s ${w}x$h -r 5 -i in.rgba -c:v ffv1 -y clip.mkv
ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgba -s ${w}x$h -r 5 -i in.rgba -c:v png -y clip.mov
ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgba -s ${w}x$h -i in.rgba -frames:v 1 -y picture.png
# The command line's Swirl at the default strength (5000, frei0r's 0.5): the
# reference for the frei0r hosts below.
bandfx apply swirl clip.mkv swirl.mkv --lossless --quiet
ffmpeg -nostdin -v error -i swirl.mkv -f rawvideo -pix_fmt rgba -y cli.rgba
[ "$(stat -c %s cli.rgba)" -eq $((w * h * 4 * frames)) ] || fail "bandfx apply wrote $(stat -c %s cli.rgba) bytes"
cmp -s in.rgba cli.rgba && fail "bandfx apply swirl left the clip unchanged"
echo "ok   bandfx apply swirl on a generated clip"

# bash completion: the subcommands, the options, and effect names that the
# command accepts, one for every effect of the catalogue.
# bash-completion's loader finds the file by the command's name.
complete_words() {  # complete_words WORD... : what completing the last word offers
  bash -c 'source /usr/share/bash-completion/bash_completion && _completion_loader bandfx
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _bandfx; printf "%s\n" "${COMPREPLY[@]}"' bash "$@" 2>/dev/null
}
complete_words bandfx "" | grep -qx apply || fail "completion offers no subcommand apply"
complete_words bandfx apply --st | grep -qx -- --strength || fail "completion offers no --strength"
complete_words bandfx apply "" >completed-effects
[ "$(wc -l <completed-effects)" -eq "$(wc -l <catalogue)" ] ||
  fail "completion offers $(wc -l <completed-effects) effects: $(paste -sd' ' completed-effects)"
while read -r name; do
  bandfx apply "$name" picture.png "completed-$name.png" --quiet || fail "bandfx apply refuses the completed name $name"
done <completed-effects
# A word in the catalogue's capitals completes as well ("Zo" offers zoom-blur).
while read -r name; do
  want=$(printf '%s' "$name" | tr 'A-Z ' 'a-z-')
  complete_words bandfx apply "${name:0:2}" </dev/null | grep -qx -- "$want" || fail "completing \"${name:0:2}\" offers no $want"
done <catalogue
echo "ok   bash completion: subcommands, options, $(wc -l <completed-effects) effect names the command accepts"

# frei0r: ffmpeg, melt and GStreamer's frei0r wrapper find the plug-ins where
# Debian's hosts look and give the command line's bytes. Plug-ins of the same
# name in a folder that ffmpeg searches first would be the ones tested.
for d in /usr/local/lib/frei0r-1 "$HOME/.frei0r-1/lib"; do
  [ ! -e "$d/bandfx_swirl.so" ] || fail "$d/bandfx_swirl.so hides the packaged plug-ins; remove $d/bandfx_*.so"
done
ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgba -s ${w}x$h -i in.rgba \
  -vf frei0r=filter_name=bandfx_swirl -f rawvideo -pix_fmt rgba -y ffmpeg.rgba
cmp ffmpeg.rgba cli.rgba || fail "ffmpeg's frei0r bandfx_swirl differs from bandfx apply"
echo "ok   ffmpeg -vf frei0r=filter_name=bandfx_swirl: the command line's bytes"
printf '%s\n' "description=test" width=$w height=$h progressive=1 sample_aspect_num=1 sample_aspect_den=1 \
  display_aspect_num=$w display_aspect_den=$h frame_rate_num=5 frame_rate_den=1 colorspace=601 >profile
# On a loaded machine melt now and then exits at once with status 0 and
# writes no frame; such a run is repeated.
for try in 1 2 3 4; do
  melt -quiet -profile profile clip.mov -filter frei0r.bandfx_swirl \
    -consumer avformat:melt.rgba f=rawvideo vcodec=rawvideo pix_fmt=rgba real_time=0 </dev/null >/dev/null 2>&1
  [ -s melt.rgba ] && break
done
cmp melt.rgba cli.rgba || fail "melt's frei0r.bandfx_swirl differs from bandfx apply"
echo "ok   melt -filter frei0r.bandfx_swirl: the command line's bytes"
export GST_REGISTRY=$work/registry.bin
gst-launch-1.0 -q filesrc location=in.rgba ! rawvideoparse width=$w height=$h format=rgba framerate=5/1 ! \
  frei0r-filter-bandfx-swirl ! filesink location=gst.rgba >/dev/null
cmp gst.rgba cli.rgba || fail "GStreamer's frei0r-filter-bandfx-swirl differs from bandfx apply"
echo "ok   GStreamer frei0r-filter-bandfx-swirl: the command line's bytes"

# Every effect's plug-in: one a catalogue entry, each loaded by ffmpeg,
# listed by melt and registered by GStreamer.
plugins=$(grep -o '^/usr/lib/frei0r-1/bandfx_[a-z0-9_]*\.so$' "$work/listed" | sed 's|.*/||; s|\.so$||')
[ "$(wc -w <<<"$plugins")" -eq "$(wc -l <catalogue)" ] ||
  fail "frei0r-plugins-bandfx has $(wc -w <<<"$plugins") plug-ins for $(wc -l <catalogue) effects"
melt -query filters >melt-filters 2>/dev/null </dev/null
for p in $plugins; do
  ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgba -s ${w}x$h -i in.rgba -frames:v 1 \
    -vf "frei0r=filter_name=$p" -f null - || fail "ffmpeg cannot run frei0r $p"
  grep -q "frei0r\.$p\$" melt-filters || fail "melt -query filters lacks frei0r.$p"
  gst-inspect-1.0 "frei0r-filter-${p//_/-}" >/dev/null || fail "GStreamer has no frei0r-filter-${p//_/-}"
done
echo "ok   $(wc -w <<<"$plugins") frei0r plug-ins, one an effect: run by ffmpeg, listed by melt, registered by GStreamer"

# The editors' descriptions, once the frei0r package ships them: one for
# every plug-in but those of the effects that pass frames through (no block
# in `bandfx list`), which editors do not offer (Kdenlive's hides them).
passing=" $(awk -F '  +' 'NR > 1 && $NF == "none" { print $1 }' list | tr 'A-Z ' 'a-z_' | sed 's/^/bandfx_/' | tr '\n' ' ')"
for editor in kdenlive shotcut; do
  if ! grep -q "^/usr/share/$editor/" "$work/listed"; then
    echo "skip $editor descriptions: frei0r-plugins-bandfx ships none"
    continue
  fi
  for p in $plugins; do
    if [[ $passing == *" $p "* && $editor == kdenlive ]]; then
      # Kdenlive offers any plug-in MLT finds unless a description hides it.
      grep -qs 'type="hidden"' "/usr/share/kdenlive/effects/frei0r_$p.xml" ||
        fail "kdenlive offers frei0r.$p, which passes frames through"
    elif [[ $passing == *" $p "* ]]; then
      grep -rlqs "frei0r\.$p[\"']" "/usr/share/$editor/" && fail "$editor offers frei0r.$p, which passes frames through"
    else
      grep -rlqs "frei0r\.$p[\"']" "/usr/share/$editor/" || fail "no $editor description of frei0r.$p"
    fi
  done
  echo "ok   $editor descriptions of every plug-in that changes the picture, none of the pass-throughs"
done

# The GStreamer element and the Python module.
if has_package gstreamer1.0-bandfx; then
  gst-inspect-1.0 bandfx >gst-inspect.txt || fail "gst-inspect-1.0 bandfx"
  grep -q "$version" gst-inspect.txt || fail "gst-inspect-1.0 bandfx shows no version $version"
  gst-launch-1.0 -q filesrc location=in.rgba ! rawvideoparse width=$w height=$h format=rgba framerate=5/1 ! \
    videoconvert ! bandfx effect=swirl ! videoconvert ! video/x-raw,format=RGBA ! filesink location=element.rgba >/dev/null
  cmp element.rgba cli.rgba || fail "the GStreamer element's swirl differs from bandfx apply"
  echo "ok   gst-inspect-1.0 bandfx; bandfx effect=swirl gives the command line's bytes"
  grep -q "License *MIT/X11" gst-inspect.txt || fail "gst-inspect-1.0 bandfx shows no licence MIT/X11"
  # One element and one GNOME video-effects file for every effect that
  # changes the picture (a block in `bandfx list`), none for the others.
  changing=$(awk -F '  +' 'NR > 1 && $NF ~ / bytes$/ { print $1 }' list | tr 'A-Z ' 'a-z-')
  for e in $(awk -F '  +' 'NR > 1 && $NF ~ /^(none|[0-9]+ bytes)$/ { print $1 }' list | tr 'A-Z ' 'a-z-'); do
    if grep -qxF "$e" <<<"$changing"; then
      gst-inspect-1.0 "bandfx-$e" >/dev/null || fail "GStreamer has no bandfx-$e"
      grep -qxF "PipelineDescription=bandfx-$e" "/usr/share/gnome-video-effects/bandfx-$e.effect" ||
        fail "no GNOME video effect runs bandfx-$e"
    else
      gst-inspect-1.0 "bandfx-$e" >/dev/null 2>&1 && fail "GStreamer lists bandfx-$e, which passes frames through"
      [ ! -e "/usr/share/gnome-video-effects/bandfx-$e.effect" ] || fail "GNOME lists bandfx-$e, which passes frames through"
    fi
  done
  gst-launch-1.0 -q filesrc location=in.rgba ! rawvideoparse width=$w height=$h format=rgba framerate=5/1 ! \
    videoconvert ! bandfx-swirl ! videoconvert ! video/x-raw,format=RGBA ! filesink location=per-effect.rgba >/dev/null
  cmp per-effect.rgba cli.rgba || fail "the GStreamer element bandfx-swirl differs from bandfx apply"
  for run in 1 2; do
    gst-launch-1.0 -q filesrc location=in.rgba ! rawvideoparse width=$w height=$h format=rgba framerate=5/1 ! \
      videoconvert ! bandfx-ground-glass ! filesink location=grain-$run.rgba >/dev/null
  done
  cmp grain-1.rgba grain-2.rgba || fail "two renders of bandfx-ground-glass differ"
  echo "ok   licence MIT/X11; bandfx-* and a GNOME video effect for each of the $(wc -l <<<"$changing") effects that change the picture; bandfx-swirl gives the command line's bytes; bandfx-ground-glass renders twice alike"
else
  echo "skip gst-inspect-1.0 bandfx: no gstreamer1.0-bandfx package was built"
fi
if has_package python3-bandfx; then
  # Debian's python3, for which the package is built (a python3 of pyenv or a
  # virtual environment earlier on PATH has a search path of its own).
  python3=/usr/bin/python3
  "$python3" -c "import bandfx, sys; print(bandfx.__file__); print(bandfx.__version__)" >python.txt ||
    fail "python3 -c 'import bandfx'"
  grep -q '^/usr/lib/python3/dist-packages/bandfx/' python.txt || fail "import bandfx found $(head -1 python.txt)"
  [ "$(sed -n 2p python.txt)" = "$version" ] || fail "bandfx.__version__ is $(sed -n 2p python.txt)"
  "$python3" - $w $h $frames <<'PY' || fail "bandfx.apply('Swirl', ...) differs from bandfx apply"
import sys, numpy as np, bandfx
w, h, n = map(int, sys.argv[1:])
frames = np.fromfile("in.rgba", np.uint8).reshape(n, h, w, 4)
out = np.stack([bandfx.apply("Swirl", f) for f in frames])
sys.exit(0 if out.tobytes() == open("cli.rgba", "rb").read() else 1)
PY
  echo "ok   python3 -c 'import bandfx' (from dist-packages, version $version); bandfx.apply gives the command line's bytes"
else
  echo "skip python3 -c 'import bandfx': no python3-bandfx package was built"
fi

# Purge, and nothing of ours is left.
cd "$bandfx_root"
purge
left=$(installed_ones)
[ -z "$left" ] || fail "still installed after purge: $left"
while read -r p; do
  if [ -e "$p" ] || [ -L "$p" ]; then
    grep -qxF "$p" "$work/existing-before" || echo "$p"
  fi
done <"$work/listed" >"$work/left"
[ ! -s "$work/left" ] || fail "left after purge: $(paste -sd' ' "$work/left")"
echo "ok   apt-get purge ${packages[*]}: no file left"
