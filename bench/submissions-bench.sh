#!/usr/bin/env bash
# Times what many submissions cost the running program's main thread: the
# staged program, started on a session bus and XDG folders of this run's own
# (offscreen) with its Activity section shown (by a conversion that fails,
# with notifications off), is asked COUNT (200) `tamarindle convert --to jpg`
# of small PNGs at once. Prints the main thread's CPU seconds over the whole
# run (from /proc/PID/task/PID/stat) and the longest `tamarindle show` asked
# meanwhile (one after another until every conversion has ended).
#   bench/submissions-bench.sh BUILD_DIR [WORK_DIR [COUNT]]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

main_thread_seconds() {
  awk -v ticks="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); print ($12 + $13) / ticks }' \
    "/proc/$TAMARINDLE_PID/task/$TAMARINDLE_PID/stat"
}

# Inside the program's session.
if [[ ${1-} == --submit ]]; then
  pngs=$2 count=$3
  printf 'not a picture' >"$pngs/broken.png"
  tamarindle convert --to jpg "$pngs/broken.png" 2>/dev/null && exit 1
  before=$(main_thread_seconds)
  pids=()
  for ((i = 1; i <= count; i++)); do
    tamarindle convert --to jpg "$pngs/$(printf '%05d' "$i").png" >/dev/null &
    pids+=($!)
  done
  longest=0 asked=0
  while pgrep -f "tamarindle convert --to jpg $pngs/" >/dev/null; do
    start=$(date +%s.%N)
    tamarindle show
    end=$(date +%s.%N)
    longest=$(awk -v l="$longest" -v s="$start" -v e="$end" 'BEGIN { t = e - s; print (t > l ? t : l) }')
    asked=$((asked + 1))
  done
  failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=$((failed + 1)); done
  after=$(main_thread_seconds)
  awk -v n="$count" -v f="$failed" -v c="$(awk -v a="$before" -v b="$after" 'BEGIN { print b - a }')" \
    -v l="$longest" -v k="$asked" \
    'BEGIN { printf "%d submissions (%d failed): main thread %.2f s CPU; longest of %d shows %.3f s\n", n, f, c, k, l }'
  exit
fi

# shellcheck source=bench/common.sh
source "$here/common.sh"
bench_folders "submissions-bench.sh BUILD_DIR [WORK_DIR [COUNT]]" "$@"
count="${3:-200}"
pngs="$work/submissions-$count"
rm -rf "$pngs"
mkdir -p "$pngs"
"$ffmpeg" -v error -nostdin -f lavfi -i testsrc2=size=32x32:rate=25 -frames:v "$count" "$pngs/%05d.png"
"$here/with-program.sh" "$build" '{"hasCompletedOnboarding": true, "notifyWhenDone": false}' \
  "$0" --submit "$pngs" "$count"
rm -rf "$pngs"
