#!/usr/bin/env bash
# Times many small images, and one, as a user converts them: the verb
# `tamarindle convert --to jpg` asked of the staged program already running
# (offscreen, on a session bus and XDG folders of this run's own), beside
# ImageMagick (/usr/bin/mogrify, /usr/bin/convert) on the same files, in RUNS
# interleaved pairs (7 by default), each line the median of the pairs' ratios
# with the lowest beside it (program_race of bench/common.sh). The CPU of our
# side is the verb's own and that of the program's whole tree (every engine
# worker, copy and helper) until a second after the verb:
#   - one tiny PNG on a fresh program: right after another (its worker
#     warm), and after 15 seconds of rest with the results kept and with
#     each removed (bench/idle-conversion-bench.sh), beside `convert`;
#   - for each of 1,000 and 10,000 32x32 PNGs (COUNTS): the files converted to
#     JPEG beside their originals by one verb, beside one `mogrify -format
#     jpg` of them all;
#   - the one-file lines again, after five verbs of the largest count in all
#     (more are made if the races made fewer), as after a day's use.
# Then, marked as such, the job-internal figure the program's own parts
# give: the same files as one job of a job center inside a process of its
# own (bench/job_center_convert), its wall and CPU over the job only.
# The load average is printed with each line. The PNGs are made here on
# first use and kept in WORK_DIR for later runs; the results are removed
# before and after each run.
#   bench/small-files-bench.sh BUILD_DIR [WORK_DIR [RUNS [COUNTS]]]
#   (COUNTS: a blank-separated list, "1000 10000" by default)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/common.sh
source "$here/common.sh"

# The one-file lines, with TAG after their labels.
one_file_lines() {
  local tag=$1
  RACE_WARMUP=0 program_race "tiny PNG, warm$tag" "$work/tiny*.jpg" "$runs" \
    tamarindle convert --to jpg "$work/tiny.png" vs /usr/bin/convert "$work/tiny.png" "$work/peer.jpg"
  "$here/idle-conversion-bench.sh" --inside "$work" "$runs" 15 "$tag"
}

# Inside the program's session: the races through the program.
if [[ ${1-} == --through-program ]]; then
  work=$2 runs=$3
  shift 3
  cp "$work/small-${1}/00001.png" "$work/tiny.png"
  one_file_lines ", fresh program"
  largest=0 made=0
  for count in "$@"; do
    pngs="$work/small-$count"
    program_race "$count files" "$pngs/*.jpg" "$runs" \
      tamarindle convert --to jpg "$pngs"/*.png vs /usr/bin/mogrify -format jpg "$pngs"/*.png
    if ((count >= largest)); then largest=$count made=$((runs + 1)); fi
  done
  for (( ; made < 5; made++)); do
    tamarindle convert --to jpg "$work/small-$largest"/*.png >/dev/null
    remove_output "$work/small-$largest/*.jpg"
  done
  one_file_lines ", after $made verbs of $largest files"
  rm -f "$work/tiny.png" "$work/peer.jpg"
  exit
fi

bench_folders "small-files-bench.sh BUILD_DIR [WORK_DIR [RUNS [COUNTS]]]" "$@"
runs="${3:-7}"
counts="${4:-1000 10000}"

for count in $counts; do
  pngs="$work/small-$count"
  if [[ ! -f "$pngs/$(printf '%05d' "$count").png" ]]; then
    rm -rf "$pngs"
    mkdir -p "$pngs"
    "$ffmpeg" -v error -nostdin -f lavfi -i testsrc2=size=32x32:rate=25 -frames:v "$count" "$pngs/%05d.png"
  fi
done

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
echo "through the program (verb + program + workers + helpers) / ImageMagick:"
# shellcheck disable=SC2086
"$here/with-program.sh" "$build" '{"hasCompletedOnboarding": true}' \
  "$0" --through-program "$work" "$runs" $counts

echo "job-internal (bench/job_center_convert: one job center in a process of its own, the job only):"
for count in $counts; do
  pngs="$work/small-$count"
  best=
  for ((run = 0; run < runs; run++)); do
    remove_output "$pngs/*.jpg"
    line="$("$build/bench/job_center_convert" jpg "$pngs"/*.png)"
    saved=$(sed -n 's/^files \([0-9]*\) of.*/\1/p' <<<"$line")
    [[ $saved == "$count" ]] || { echo "job center: $line" >&2; exit 1; }
    # "wall cpu" of the job
    job="$(sed -n 's/^files [0-9]* of [0-9]*, \([0-9.]*\) s,.*process \([0-9.]*\) s CPU$/\1 \2/p' <<<"$line")"
    best="$(awk -v b="$best" -v t="$job" 'BEGIN { split(b, x); split(t, y); print (b == "" || y[2] < x[2]) ? t : b }')"
  done
  remove_output "$pngs/*.jpg"
  awk -v n="$count" -v job="$best" 'BEGIN {
    split(job, j)
    printf "%6d files: job %.2f s, %.2f s CPU (%.0f files/s)\n", n, j[1], j[2], n / j[1]
  }'
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
