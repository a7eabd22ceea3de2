#!/usr/bin/env bash
# Times a camera-sized photo converted as a user converts it: the verb
# `tamarindle convert --to FORMAT` asked of the staged program already running
# (bench/with-program.sh), beside the tool that does the same work alone,
# in RUNS interleaved pairs, the median of the pairs' ratios with the lowest
# beside it (program_race of bench/common.sh: the CPU of the verb and of the
# program's whole tree):
#   - a 24-megapixel JPEG to PNG beside `vips copy`;
#   - the same photo as PNG to JPEG beside `vips copy`;
#   - the PNG to WebP beside `cwebp -q 82`.
# CPU ratios are the steadier figure on a busy machine, so the load average
# is printed too. The inputs are made here on first use and kept in WORK_DIR
# for later runs, each in a folder of its own, since the verb writes its
# result beside its source.
#   bench/image-program-bench.sh BUILD_DIR [WORK_DIR [RUNS]]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/common.sh
source "$here/common.sh"

# Inside the program's session: the races through the program.
if [[ ${1-} == --through-program ]]; then
  work=$2 runs=$3
  jpeg="$work/jpeg/photo.jpg" png="$work/png/photo.png"
  program_race "JPEG 24 MP -> PNG" "$work/jpeg/photo.png" "$runs" \
    tamarindle convert --to png "$jpeg" vs /usr/bin/vips copy "$jpeg" "$work/jpeg/photo.png"
  program_race "PNG -> JPEG" "$work/png/photo.jpg" "$runs" \
    tamarindle convert --to jpg "$png" vs /usr/bin/vips copy "$png" "$work/png/photo.jpg"
  program_race "PNG -> WebP" "$work/png/photo.webp" "$runs" \
    tamarindle convert --to webp "$png" vs /usr/bin/cwebp -quiet -q 82 "$png" -o "$work/png/photo.webp"
  exit
fi

bench_folders "image-program-bench.sh BUILD_DIR [WORK_DIR [RUNS]]" "$@"
runs="${3:-3}"
if [[ ! -f "$work/png/photo.png" || ! -f "$work/jpeg/photo.jpg" ]]; then
  mkdir -p "$work/png" "$work/jpeg"
  # Smooth colour fields with fine grain, which compress about as photos do.
  colours="c0=0x3060a0:c1=0xd0a060:c2=0x206020:nb_colors=3:seed=7"
  "$ffmpeg" -v error -nostdin -f lavfi -i \
    "gradients=s=6000x4000:$colours,format=yuv444p,noise=alls=24:allf=u,gblur=sigma=0.8,format=rgb24" \
    -frames:v 1 -y "$work/png/photo.png"
  convert "$work/png/photo.png" -quality 90 "$work/jpeg/photo.jpg"
fi

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
echo "through the program (verb + program + workers + helpers) / peer:"
"$here/with-program.sh" "$build" '{"hasCompletedOnboarding": true}' "$0" --through-program "$work" "$runs"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
