#!/usr/bin/env bash
# Times what many submissions cost the running program's main thread: the
# staged program, started on a session bus and XDG folders of this run's own
# (offscreen) with its Activity section shown (by a conversion that fails,
# with notifications off), is asked COUNT (200) `tamarindle convert --to jpg`
# of small PNGs at once. Prints the main thread's CPU seconds over them (from
# /proc/PID/task/PID/stat); then, for COUNT more, the longest `tamarindle
# show` asked meanwhile (one after another until every conversion has ended).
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
  submit_all() {
    local pids=() failed=0
    for ((i = 1; i <= count; i++)); do
      tamarindle convert --to jpg "$pngs/$(printf '%05d' "$i").png" >/dev/null &
      pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || failed=$((failed + 1)); done
    echo "$failed"
  }
  printf 'not a picture' >"$pngs/broken.png"
  tamarindle convert --to jpg "$pngs/broken.png" 2>/dev/null && exit 1
  # First with Activity shown throughout.
  before=$(main_thread_seconds)
  failed=$(submit_all)
  after=$(main_thread_seconds)
  # Then again while `tamarindle show` (which shows Home) is asked one
  # after another.
  done_mark="$pngs/submitted"
  # The bus's own record of each ShowHome and its answer, for the program's
  # share of the wait.
  dbus-monitor --session "type='method_call',member='ShowHome'" "type='method_return'" >"$pngs/monitor" 2>/dev/null &
  monitor=$!
  sleep 0.3
  # Beside each, the same machine's floor: a call from a new process that
  # the bus answers itself.
  longer() { awk -v l="$1" -v s="$2" -v e="$3" 'BEGIN { t = e - s; print (t > l ? t : l) }'; }
  (
    longest=0 floor=0 asked=0
    while [[ ! -e $done_mark ]]; do
      start=$(date +%s.%N)
      tamarindle show
      end=$(date +%s.%N)
      longest=$(longer "$longest" "$start" "$end")
      start=$(date +%s.%N)
      gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.GetId >/dev/null
      end=$(date +%s.%N)
      floor=$(longer "$floor" "$start" "$end")
      asked=$((asked + 1))
    done
    echo "$asked $longest $floor" >"$pngs/shows"
  ) &
  shows=$!
  failed=$((failed + $(submit_all)))
  touch "$done_mark"
  wait "$shows"
  read -r asked longest floor <"$pngs/shows"
  kill "$monitor"
  wait "$monitor" 2>/dev/null || true
  answer=$(awk '
    match($0, /^method call time=[0-9.]+ sender=[^ ]+ .* serial=[0-9]+ .*member=ShowHome/) {
      split($3, t, "="); split($4, f, "="); split($7, n, "="); asked[f[2] " " n[2]] = t[2]
    }
    /^method return time=/ {
      split($3, t, "="); split($6, d, "="); split($8, r, "=")
      key = d[2] " " r[2]
      if (key in asked && t[2] - asked[key] > longest) longest = t[2] - asked[key]
    }
    END { printf "%.3f", longest }' "$pngs/monitor")
  awk -v n="$count" -v f="$failed" -v c="$(awk -v a="$before" -v b="$after" 'BEGIN { print b - a }')" \
    -v l="$longest" -v k="$asked" -v g="$floor" -v a="$answer" \
    'BEGIN { printf "%d submissions with Activity shown: main thread %.2f s CPU\n%d more, with %d shows meanwhile: longest show %.3f s, of which the program took %.3f s at most (longest bare bus call %.3f s)\n%d failed\n", n, c, n, k, l, a, g, f }'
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
