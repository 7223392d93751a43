# SPDX-License-Identifier: MIT
# Shared by the set-up scripts: installs the missing Debian packages of the
# lists they name (scripts/packages/*.txt by default), then configures and
# builds; and, for the checks that start programs under Xvfb, a scratch folder
# and the X server. Sourced, not run.

bandfx_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# bandfx_packages [LIST...]: the package names of the given lists, by default
# every scripts/packages/*.txt.
bandfx_packages() {
  local f lists=("$@")
  [ ${#lists[@]} -gt 0 ] || lists=("$bandfx_root"/scripts/packages/*.txt)
  for f in "${lists[@]}"; do
    sed -e 's/#.*//' -e 's/[[:space:]]//g' "$f" | grep -v '^$'
  done | sort -u
}

# bandfx_apt ARG...: apt-get ARG..., non-interactive, waiting (up to
# $BANDFX_APT_WAIT seconds, 20 minutes by default) for another program that
# holds the package system's locks (an unattended upgrade, an installer in
# another shell) instead of failing at once. apt-get's own wait covers dpkg's
# lock; the package lists' lock (apt-get update) is waited for here.
bandfx_apt() {
  local wait=${BANDFX_APT_WAIT:-1200} start=$SECONDS log rc
  log=$(mktemp)
  while :; do
    rc=0
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$wait" "$@" 2>"$log" || rc=$?
    if [ "$rc" -ne 0 ] && grep -q 'Could not get lock\|Unable to lock' "$log" && [ $((SECONDS - start)) -lt "$wait" ]; then
      echo "== waiting for another program's apt/dpkg lock" >&2
      sleep 5
      continue
    fi
    cat "$log" >&2
    rm -f "$log"
    return "$rc"
  done
}

# bandfx_install_missing [LIST...]: installs every package of the lists that is
# not installed yet. As root it runs apt-get; otherwise it prints the command
# to run and stops. The package lists are refreshed first when one of the
# packages is unknown to them, and once more when the install fails (lists
# that name versions the archive no longer has).
bandfx_install_missing() {
  local missing=() p
  for p in $(bandfx_packages "$@"); do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "bandfx needs these Debian packages; install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "== installing: ${missing[*]}"
  for p in "${missing[@]}"; do
    if ! apt-cache show "$p" >/dev/null 2>&1; then
      bandfx_apt update -qq
      break
    fi
  done
  if ! bandfx_apt install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
    echo "== install failed; refreshing the package lists and trying once more" >&2
    bandfx_apt update -qq
    bandfx_apt install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# bandfx_build DIR [cmake options...]: configure (once) and build into DIR.
bandfx_build() {
  local dir=$1
  shift
  cmake -S "$bandfx_root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)"
}

# bandfx_scratch: a temporary folder in $work, and $started for the process
# groups of the programs a check starts in the background; at exit the groups
# still running are killed and the folder is removed.
bandfx_scratch() {
  work=$(mktemp -d)
  started=()
  trap bandfx_scratch_end EXIT
}
bandfx_scratch_end() {
  local g
  for g in "${started[@]}"; do kill -KILL -- "-$g" 2>/dev/null || true; done
  rm -rf "$work"
}

# bandfx_xvfb SIZE DIR: a virtual X server with a screen of SIZE (1280x800)
# as $DISPLAY, in a process group of its own added to $started; its log is
# DIR/xvfb.log. Stops the check if the server does not start within 10 s.
bandfx_xvfb() {
  local dir=$2 i
  : >"$dir/display"
  setsid Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  started+=($!)
  disown $!
  for i in $(seq 100); do
    [ -s "$dir/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$dir/display" ]; then
    echo "FAIL Xvfb did not start: $(cat "$dir/xvfb.log")"
    exit 1
  fi
  export DISPLAY=:$(cat "$dir/display")
}
