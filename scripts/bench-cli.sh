#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times `bandfx apply` against a plain re-encode by the ffmpeg command with the
# same encoder settings (libx264, preset medium, CRF 18, the input's pixel
# format) on the same generated clips, and prints the ratio of the two.
#   scripts/bench-cli.sh                1080p (10 s) and 4K (2 s), each in yuv420p, yuv422p and yuv420p10le; every effect
#   scripts/bench-cli.sh --quick        1080p yuv420p and yuv422p only; Swirl, Vignette and Motion Blur
#   scripts/bench-cli.sh --runs N       the best of N runs of each command, taking turns (default 3)
#   scripts/bench-cli.sh --effects "Swirl,Zoom Blur"
#   scripts/bench-cli.sh --clips "3840x2160 2 yuv420p;1920x1080 10 yuv422p10le"   size, seconds, format
# Clips and outputs go to out/bench-cli/.
#
# An effect changes what the encoder is given, and x264's time depends on the
# picture (a blurred clip takes it longer than the sharp original). The
# columns after the ratio separate the two: `content` is x264 alone on the
# effect's output against x264 alone on the input (both read as raw
# .y4m frames), and `host` = ratio / content is what is left for decoding, the
# effect, the conversions and the host itself. The last column holds the
# ratio against its goal: at most 1.05 for input in a layout the effects take
# as it is (4:2:0, 4:2:2, ...: the layouts `bandfx list` shows rendered or
# offered "as they are"), at most 1.2 where frames are converted.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$bandfx_root"

quick=0 runs=3 effects="" clip_list=""
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --runs) runs=$2; shift ;;
    --effects) effects=$2; shift ;;
    --clips) clip_list=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

bandfx_install_missing scripts/packages/base.txt scripts/packages/host.txt
bandfx_build "$bandfx_root/build-bench-cli" -DCMAKE_BUILD_TYPE=Release -DBANDFX_TESTS=OFF >/dev/null
bandfx=build-bench-cli/host/bandfx
dir=out/bench-cli
mkdir -p "$dir"

if [ -z "$effects" ]; then
  if [ $quick = 1 ]; then effects="Swirl,Vignette,Motion Blur"
  else effects=$("$bandfx" list | awk 'NR > 1 && /^$/ { exit } NR > 1 && !/^\(/ { name = substr($0, 1, 13); sub(/ +$/, "", name); print name }' | paste -sd,)
  fi
fi
# Raw frames live in memory where there is room: writing back a file of
# hundreds of megabytes slows the next command down by more than the effect.
raw=$(mktemp -d /dev/shm/bandfx-bench-cli.XXXXXX 2>/dev/null || mktemp -d "$dir/raw.XXXXXX")
trap 'rm -rf "$raw"' EXIT

IFS=, read -r -a effect_list <<<"$effects"

clips=("1920x1080 10 yuv420p" "1920x1080 10 yuv422p")
[ $quick = 1 ] || [ -n "$clip_list" ] || clips+=("1920x1080 10 yuv420p10le" "3840x2160 2 yuv420p" "3840x2160 2 yuv422p" "3840x2160 2 yuv420p10le")

[ -z "$clip_list" ] || IFS=';' read -r -a clips <<<"$clip_list"

# seconds CMD...: the wall time of one run.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
shorter() { awk -v t="$1" -v b="$2" 'BEGIN { print (b == "" || t < b) ? t : b }'; }

# best_of CMD...: the shortest wall time of $runs runs, in seconds.
best_of() {
  local best="" i t
  for ((i = 0; i < runs; i++)); do
    t=$(seconds "$@")
    best=$(shorter "$t" "$best")
  done
  printf '%.2f' "$best"
}

# The load on a shared machine drifts over minutes, so the two commands
# compared take turns, and each keeps its shortest of $runs runs.
best_bandfx="" best_plain=""
race() {  # race EFFECT CLIP PIX
  local i t
  best_bandfx="" best_plain=""
  for ((i = 0; i < runs; i++)); do
    t=$(seconds "$bandfx" apply "$1" "$2" "$raw/bandfx.mp4" --quiet -y)
    best_bandfx=$(shorter "$t" "$best_bandfx")
    t=$(seconds ffmpeg -nostdin -v error -y -i "$2" -c:v libx264 -preset medium -crf 18 -pix_fmt "$3" "$raw/ffmpeg.mp4")
    best_plain=$(shorter "$t" "$best_plain")
  done
  best_bandfx=$(printf '%.2f' "$best_bandfx") best_plain=$(printf '%.2f' "$best_plain")
}

# encode_only Y4M PIX: x264 with the same settings on raw frames, no output.
encode_only() {
  best_of ffmpeg -nostdin -v error -y -i "$1" -c:v libx264 -preset medium -crf 18 -pix_fmt "$2" -f null -
}


divide() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The layouts the effects take as they come, from the second table of `bandfx list`.
as_they_are=" $("$bandfx" list | awk 'table && /as they are/ { print $1 } /^layout / { table = 1 }' | paste -sd' ') "

# verdict RATIO HOST PIX: against the goals (1.05 for input the effects take
# as it is; 1.2 where a conversion is needed): "ok", "x264" where only the
# encoder's own time on the effect's picture is over, else "over".
verdict() {
  awk -v r="$1" -v h="$2" -v g="$(case $as_they_are in *" $3 "*) echo 1.05 ;; *) echo 1.2 ;; esac)" \
    'BEGIN { print (r <= g) ? "ok" : (h <= g) ? "x264" : "over" }'
}

printf '%-24s %-12s %9s %9s %7s %8s %6s  %s\n' clip effect bandfx_s ffmpeg_s ratio content host goal
for entry in "${clips[@]}"; do
  read -r size seconds pix <<<"$entry"
  clip="$dir/clip-$size-${seconds}s-$pix.mp4"  # a clip of another length is another clip
  [ -f "$clip" ] || ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$size:rate=25:duration=$seconds" \
    -c:v libx264 -preset veryfast -crf 18 -pix_fmt "$pix" "$clip"
  ffmpeg -nostdin -v error -y -i "$clip" -strict -1 "$raw/input.y4m"
  plain_encode=$(encode_only "$raw/input.y4m" "$pix")
  for effect in "${effect_list[@]}"; do
    race "$effect" "$clip" "$pix"
    "$bandfx" apply "$effect" "$clip" "$raw/effect.y4m" --quiet -y 2>/dev/null ||
      { echo "failed: bandfx apply $effect $clip $raw/effect.y4m" >&2; exit 1; }
    content=$(divide "$(encode_only "$raw/effect.y4m" "$pix")" "$plain_encode")
    ratio=$(divide "$best_bandfx" "$best_plain")
    host=$(divide "$ratio" "$content")
    printf '%-24s %-12s %9s %9s %7s %8s %6s  %s\n' "$size-$pix" "$effect" "$best_bandfx" "$best_plain" "$ratio" \
      "$content" "$host" "$(verdict "$ratio" "$host" "$pix")"
  done
  rm -f "$raw/input.y4m" "$raw/effect.y4m"
done
