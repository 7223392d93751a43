#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages of bandfx into out/packages/: installs what the
# build needs, builds in Release into build-package/ (no tests), packs one
# .deb per part with CPack (packaging/CMakeLists.txt) and checks each with
# lintian. Run from anywhere, as root (or with the packages already there).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$bandfx_root"

# What the packaged parts need to build; a part's list exists once it is there.
lists=()
for l in base host frei0r gst obs python packaging; do
  [ -f "scripts/packages/$l.txt" ] && lists+=("scripts/packages/$l.txt")
done
bandfx_install_missing "${lists[@]}"

# Debian's hardening flags, without its -g (CPack strips) and -O2 (the
# project's own optimisation level stays in charge).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP="-g -O2" DEB_CXXFLAGS_MAINT_STRIP="-g -O2"
cppflags=$(dpkg-buildflags --get CPPFLAGS)
# Dates in the manual page and changelogs: the last commit's, when there is one.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && stamp=$(git log -1 --format=%ct 2>/dev/null); then
  export SOURCE_DATE_EPOCH=$stamp
fi

dir="$bandfx_root/build-package"
# BANDFX_PARTS: what is packaged; the benchmark and the fuzzer are not.
bandfx_build "$dir" -DCMAKE_BUILD_TYPE=Release -DBANDFX_TESTS=OFF -DBANDFX_PACKAGE=ON \
  -DCMAKE_INSTALL_PREFIX=/usr -DBANDFX_PARTS="host;frei0r;gst;obs;python" \
  -DCMAKE_STRIP="$bandfx_root/packaging/strip.sh" \
  -DCMAKE_C_FLAGS="$cppflags $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$cppflags $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"

rm -rf "$dir/cpack"
(cd "$dir" && cpack -G DEB -B "$dir/cpack" >"$dir/cpack.log") || { cat "$dir/cpack.log"; exit 1; }
out="$bandfx_root/out/packages"
mkdir -p "$out"
rm -f "$out"/*.deb
cp "$dir"/cpack/*.deb "$out/"

# CPack calls ldconfig from the scripts of a package with shared objects under
# /usr/lib, here the frei0r plug-ins in /usr/lib/frei0r-1: plug-ins loaded by
# path, outside the linker's folders. Scripts that do nothing else go.
for deb in "$out"/*.deb; do
  tmp=$(mktemp -d)
  dpkg-deb -R "$deb" "$tmp/root"
  changed=no
  for script in postinst postrm; do
    f="$tmp/root/DEBIAN/$script"
    [ -f "$f" ] || continue
    if ! grep -qvE '^(#!/bin/sh|set -e|if \[ "\$1" = "(configure|remove)" \]; then|[[:space:]]*ldconfig|fi|)$' "$f"; then
      rm "$f"
      changed=yes
    fi
  done
  [ "$changed" = no ] || dpkg-deb --root-owner-group -Zxz -b "$tmp/root" "$deb" >/dev/null
  rm -rf "$tmp"
done

# lintian: errors and warnings fail; each tag left out is explained in
# packaging/lintian-suppressed.txt.
suppressed=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' packaging/lintian-suppressed.txt | { grep -v "^$" || true; } | paste -sd, -)
for deb in "$out"/*.deb; do
  echo "== lintian $(basename "$deb")"
  lintian --fail-on error,warning --tag-display-limit 0 ${suppressed:+--suppress-tags "$suppressed"} "$deb"
done
ls -l "$out"/*.deb
