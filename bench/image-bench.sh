#!/usr/bin/env bash
# Times bench/image_convert (ImageEngine::convert with the balanced settings)
# beside the tools that do the same work alone, on a 12-megapixel photo-like
# image, and prints the wall time of each run and the ratio to its yardstick:
#   JPEG -> HEIC beside heif-enc -q 82 (at most 1.2 times);
#   PNG -> WebP beside cwebp -q 82, which encodes with the same settings (at
#   most 1.0 times).
# The inputs are made here on first use and kept in WORK_DIR for later runs;
# they are never committed.
#   bench/image-bench.sh BUILD_DIR [WORK_DIR [RUNS]]
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_folders "image-bench.sh BUILD_DIR [WORK_DIR [RUNS]]" "$@"
runs="${3:-3}"
tool="$build/bench/image_convert"
png="$work/photo.png"
jpeg="$work/photo.jpg"

if [[ ! -f "$png" || ! -f "$jpeg" ]]; then
  # Smooth colour fields with fine grain, which compress about as photos do.
  colours="c0=0x3060a0:c1=0xd0a060:c2=0x206020:nb_colors=3:seed=7"
  ffmpeg -v error -f lavfi -i \
    "gradients=s=4000x3000:$colours,format=yuv444p,noise=alls=24:allf=u,gblur=sigma=0.8,format=rgb24" \
    -frames:v 1 -y "$png"
  convert "$png" -quality 90 "$jpeg"
fi
echo "inputs: $(identify -format '%wx%h' "$png") in $work"

# The wall time of one run of the command, in seconds, its output (the
# first argument) removed before and after.
seconds() {
  local output=$1
  shift
  rm -rf "$output"
  /usr/bin/time -f %e -o "$work/seconds" "$@" >/dev/null 2>&1
  tail -1 "$work/seconds"
  rm -rf "$output" "$work/seconds"
}

smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

# Runs the engine's command and its yardstick (after "--") RUNS times each,
# in turn, so that both meet the same load on a shared machine, and prints
# the best time of each and their ratio.
race() {
  local label=$1 limit=$2 output=$3
  shift 3
  local -a ours=() theirs=()
  local side=ours
  for argument in "$@"; do
    if [[ $argument == -- ]]; then side=theirs; continue; fi
    if [[ $side == ours ]]; then ours+=("$argument"); else theirs+=("$argument"); fi
  done
  local engine= yardstick=
  for ((i = 0; i < runs; i++)); do
    engine=$(smaller "$(seconds "$output" "${ours[@]}")" "$engine")
    yardstick=$(smaller "$(seconds "$output" "${theirs[@]}")" "$yardstick")
  done
  awk -v l="$label" -v o="$engine" -v t="$yardstick" -v m="$limit" 'BEGIN {
    r = o / t
    printf "%-14s engine %6.2f s  yardstick %6.2f s  ratio %.2f (at most %.1f)%s\n", l, o, t, r, m,
      r <= m ? "" : "  SLOW"
  }'
}

out="$work/out"
race "JPEG -> HEIC" 1.2 "$out.heic" "$tool" "$jpeg" "$out.heic" -- heif-enc -q 82 -o "$out.heic" "$jpeg"
race "PNG -> WebP" 1.0 "$out.webp" "$tool" "$png" "$out.webp" -- cwebp -quiet -q 82 "$png" -o "$out.webp"
