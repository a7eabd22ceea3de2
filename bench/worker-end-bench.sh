#!/usr/bin/env bash
# What an engine worker's end costs a batch, and what a batch of small files
# costs against mogrify, through the real verb asked of the running program:
#   - 1,000 32x32 PNGs to JPEG with `tamarindle convert --to jpg`, clean and
#     with the program's engine workers killed (SIGKILL, as the out-of-memory
#     killer does) once a quarter of the files are saved (or half the clean
#     run's time has gone), in turn, the best of RUNS
#     each; prints both walls and their ratio, and checks that each run saved
#     every file once (no "name 2.jpg");
#   - the same clean run beside one `mogrify -format jpg` of the files, CPU of
#     the verb, the program and its workers against mogrify's, best of RUNS.
# The load average is printed before and after.
#   bench/worker-end-bench.sh BUILD_DIR [WORK_DIR [RUNS [COUNT]]]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/common.sh
source "$here/common.sh"

if [[ ${1-} == --inside ]]; then
  work=$2 runs=$3 pngs=$4
  count=$(find "$pngs" -maxdepth 1 -name '*.png' | wc -l)
  remove_results() { find "$pngs" -maxdepth 1 -name '*.jpg' -delete; }
  check_saved() {
    local saved doubled
    saved=$(find "$pngs" -maxdepth 1 -name '*.jpg' | wc -l)
    doubled=$(find "$pngs" -maxdepth 1 -name '* 2.jpg' | wc -l)
    [[ $saved == "$count" && $doubled == 0 ]] || { echo "$1: $saved saved of $count, $doubled twice" >&2; exit 1; }
  }
  # The engine workers of the running program (each below a guard the
  # program started), read from /proc at once.
  workers() {
    local stat pid guard rest
    for pid in $(pgrep -x tamarindle-engi); do
      read -r stat <"/proc/$pid/stat" 2>/dev/null || continue
      rest=${stat##*) }; rest=${rest#* }; guard=${rest%% *}
      read -r stat <"/proc/$guard/stat" 2>/dev/null || continue
      rest=${stat##*) }; rest=${rest#* }
      if [[ ${rest%% *} == "$TAMARINDLE_PID" ]]; then echo "$pid"; fi
    done
  }
  tamarindle convert --to jpg "$pngs/00001.png" >/dev/null  # the program's first job loads what it needs
  rm -f "$pngs/00001.jpg"
  best_clean= best_killed= best_cpu= best_mogrify=
  for ((run = 0; run < runs; run++)); do
    remove_results
    sync -f "$pngs"
    before=$(program_cpu)
    start=$(date +%s.%N)
    /usr/bin/time -f "%U %S" -o "$work/verb-cpu" tamarindle convert --to jpg "$pngs"/*.png >"$work/printed"
    end=$(date +%s.%N)
    after=$(program_cpu)
    check_saved clean
    [[ $(sort -u "$work/printed" | wc -l) == $(wc -l <"$work/printed") ]] || { echo "clean: printed twice" >&2; exit 1; }
    clean=$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')
    cpu=$(awk -v b="$before" -v a="$after" '{ print $1 + $2 + a - b }' "$work/verb-cpu")

    remove_results
    sync -f "$pngs"
    start=$(date +%s.%N)
    tamarindle convert --to jpg "$pngs"/*.png >"$work/printed" &
    verb=$!
    # Once a quarter of the files are saved, or half the clean run's time
    # has gone (a build that commits only at the end saves none before).
    half=$(awk -v s="$start" -v c="$clean" 'BEGIN { printf "%.3f", s + c / 2 }')
    while kill -0 "$verb" 2>/dev/null; do
      saved=$(find "$pngs" -maxdepth 1 -name '*.jpg' | wc -l)
      (( saved * 4 >= count )) && break
      awk -v h="$half" -v n="$(date +%s.%N)" 'BEGIN { exit !(n >= h) }' && break
      sleep 0.01
    done
    killed=$(workers)
    [[ -n $killed ]] && kill -KILL $killed 2>/dev/null || true
    wait "$verb"
    end=$(date +%s.%N)
    [[ -n $killed ]] || echo "(run $run: no worker to kill)" >&2
    check_saved killed
    [[ $(sort -u "$work/printed" | wc -l) == $(wc -l <"$work/printed") ]] || { echo "killed: printed twice" >&2; exit 1; }
    with_kill=$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')

    remove_results
    sync -f "$pngs"
    mogrify="$( (cd "$pngs" && /usr/bin/time -f '%U %S' mogrify -format jpg ./*.png) 2>&1 | tail -1 |
      awk '{ print $1 + $2 }')"
    least() { awk -v b="$1" -v t="$2" 'BEGIN { print (b == "" || t < b) ? t : b }'; }
    best_clean=$(least "$best_clean" "$clean")
    best_killed=$(least "$best_killed" "$with_kill")
    best_cpu=$(least "$best_cpu" "$cpu")
    best_mogrify=$(least "$best_mogrify" "$mogrify")
  done
  remove_results
  awk -v c="$best_clean" -v k="$best_killed" -v cpu="$best_cpu" -v m="$best_mogrify" 'BEGIN {
    printf "clean %.2f s, workers killed mid-batch %.2f s: ratio %.2f\n", c, k, k / c
    printf "CPU of verb + program + workers %.2f s, mogrify %.2f s: ratio %.2f\n", cpu, m, cpu / m
  }'
  exit
fi

bench_folders "worker-end-bench.sh BUILD_DIR [WORK_DIR [RUNS [COUNT]]]" "$@"
runs="${3:-3}"
count="${4:-1000}"
pngs="$work/small-$count"
if [[ ! -f "$pngs/$(printf '%05d' "$count").png" ]]; then
  rm -rf "$pngs"
  mkdir -p "$pngs"
  "$ffmpeg" -v error -nostdin -f lavfi -i testsrc2=size=32x32:rate=25 -frames:v "$count" "$pngs/%05d.png"
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
"$here/with-program.sh" "$build" '{"hasCompletedOnboarding": true}' "$0" --inside "$work" "$runs" "$pngs"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
