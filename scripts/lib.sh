# SPDX-License-Identifier: MIT
# Shared by the set-up scripts: installs the missing Debian packages of the
# lists they name (scripts/packages/*.txt by default), then configures and
# builds. Sourced, not run.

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

# bandfx_install_missing [LIST...]: installs every package of the lists that is
# not installed yet. As root it runs apt-get; otherwise it prints the command
# to run and stops.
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
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# bandfx_build DIR [cmake options...]: configure (once) and build into DIR.
bandfx_build() {
  local dir=$1
  shift
  cmake -S "$bandfx_root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)"
}
