#!/usr/bin/env bash
# Times many small images through the job center beside one `mogrify`, and the
# fixed cost of one command-line conversion:
#   - for each of 1,000 and 10,000 32x32 PNGs (COUNTS): the files converted to
#     JPEG as one job of a job center over the standard engines
#     (bench/job_center_convert, results beside the originals, the Activity
#     section showing the job) and by one `mogrify -format jpg` of them all,
#     interleaved, the best of RUNS each; printed with the job's wall and CPU
#     time (every thread of the process over the job) as a ratio to
#     mogrify's (its wall and user + system time). CPU ratios are the steadier
#     figure on a busy machine, so the load average is printed too;
#   - one `tamarindle convert --to jpg` of a tiny PNG, asked of the staged
#     program already running (offscreen, on a session bus and XDG folders of
#     this run's own), beside the engine alone on the same file
#     (bench/image_convert), the best of RUNS each.
# The PNGs are made here on first use and kept in WORK_DIR for later runs;
# the results are removed before and after each run.
#   bench/small-files-bench.sh BUILD_DIR [WORK_DIR [RUNS [COUNTS]]]
#   (COUNTS: a blank-separated list, "1000 10000" by default)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# Inside the program's session: the best of RUNS of each, in turn.
if [[ ${1-} == --one-conversion ]]; then
  build=$2 work=$3 runs=$4 png=$5
  best_of() {
    local best= start end
    for ((i = 0; i < runs; i++)); do
      rm -f "$work/tiny.jpg"
      start=$(date +%s.%N)
      "$@" >/dev/null
      end=$(date +%s.%N)
      best=$(awk -v b="$best" -v t="$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')" \
        'BEGIN { print (b == "" || t < b) ? t : b }')
    done
    rm -f "$work/tiny.jpg"
    echo "$best"
  }
  cp "$png" "$work/tiny.png"
  tamarindle convert --to jpg "$work/tiny.png" >/dev/null  # the program's first job loads what it needs
  verb=$(best_of tamarindle convert --to jpg "$work/tiny.png")
  engine=$(best_of "$build/bench/image_convert" "$work/tiny.png" "$work/tiny.jpg")
  awk -v v="$verb" -v e="$engine" \
    'BEGIN { printf "one file:    tamarindle convert %.3f s, engine alone %.3f s\n", v, e }'
  exit
fi

# shellcheck source=bench/common.sh
source "$here/common.sh"
bench_folders "small-files-bench.sh BUILD_DIR [WORK_DIR [RUNS [COUNTS]]]" "$@"
runs="${3:-3}"
counts="${4:-1000 10000}"

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
for count in $counts; do
  pngs="$work/small-$count"
  if [[ ! -f "$pngs/$(printf '%05d' "$count").png" ]]; then
    rm -rf "$pngs"
    mkdir -p "$pngs"
    "$ffmpeg" -v error -nostdin -f lavfi -i testsrc2=size=32x32:rate=25 -frames:v "$count" "$pngs/%05d.png"
  fi
  remove_results() { find "$pngs" -maxdepth 1 -name '*.jpg' -delete; }

  best_job= best_mogrify=
  for ((run = 0; run < runs; run++)); do
    remove_results
    sync -f "$pngs"  # neither side pays for the other's writes
    line="$("$build/bench/job_center_convert" jpg "$pngs"/*.png)"
    saved=$(sed -n 's/^files \([0-9]*\) of.*/\1/p' <<<"$line")
    [[ $saved == "$count" ]] || { echo "job center: $line" >&2; exit 1; }
    # "wall cpu" of the job
    job="$(sed -n 's/^files [0-9]* of [0-9]*, \([0-9.]*\) s,.*process \([0-9.]*\) s CPU$/\1 \2/p' <<<"$line")"
    remove_results
    sync -f "$pngs"
    mogrify="$( (cd "$pngs" && /usr/bin/time -f '%e %U %S' mogrify -format jpg ./*.png) 2>&1 | tail -1 |
      awk '{ print $1, $2 + $3 }')"
    best_job="$(awk -v b="$best_job" -v t="$job" 'BEGIN { split(b, x); split(t, y); print (b == "" || y[2] < x[2]) ? t : b }')"
    best_mogrify="$(awk -v b="$best_mogrify" -v t="$mogrify" \
      'BEGIN { split(b, x); split(t, y); print (b == "" || y[2] < x[2]) ? t : b }')"
  done
  remove_results
  awk -v n="$count" -v job="$best_job" -v mog="$best_mogrify" 'BEGIN {
    split(job, j); split(mog, m)
    printf "%6d files: job center %.2f s, %.2f s CPU (%.0f files/s); mogrify %.2f s, %.2f s CPU; ratio wall %.2f, CPU %.2f\n",
      n, j[1], j[2], n / j[1], m[1], m[2], j[1] / m[1], j[2] / m[2]
  }'
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

"$here/with-program.sh" "$build" '{"hasCompletedOnboarding": true}' \
  "$0" --one-conversion "$build" "$work" "$runs" "$pngs/00001.png"
