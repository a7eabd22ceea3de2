#!/usr/bin/env bash
# What the program's main thread spends on the verbs a user runs, through
# `tamarindle convert --to jpg` against the running staged program, counted
# on the main thread's own CPU clock (/proc/PID/task/PID/schedstat, in
# nanoseconds: /proc/PID/task/PID/stat counts 10 ms ticks, the whole of a
# small job) from the verb's start until SETTLE seconds (2 by default) after
# its end, so that what the program does for it afterwards (the history's
# save comes within a second) counts too:
#   - each of LARGE (5) verbs of COUNT (10,000) small PNGs, one program;
#   - then one tiny PNG on that program (its history now holding those jobs)
#     against the same on a fresh program beside it, RUNS (7) interleaved
#     pairs: the median of the pair ratios, the least beside it, and each
#     side's median.
# Each program runs in a session bus and XDG folders of its own
# (bench/with-program.sh). The load is printed before and after.
#   bench/main-thread-bench.sh BUILD_DIR [WORK_DIR [RUNS [COUNT [LARGE]]]]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/common.sh
source "$here/common.sh"
settings='{"hasCompletedOnboarding": true}'

# The main thread's CPU seconds over the command (its output dropped) and
# SETTLE seconds after it, of the program PID.
main_thread_cost() {
  local pid=$1 before after
  shift
  before=$(cut -d' ' -f1 "/proc/$pid/task/$pid/schedstat")
  "$@" >/dev/null
  sleep "${SETTLE:-2}"
  after=$(cut -d' ' -f1 "/proc/$pid/task/$pid/schedstat")
  awk -v b="$before" -v a="$after" 'BEGIN { printf "%.4f\n", (a - b) / 1e9 }'
}

# Runs the command against the first program (its bus and folders).
on_aged() {
  env DBUS_SESSION_BUS_ADDRESS="$AGED_BUS" XDG_CONFIG_HOME="$AGED_CONFIG" XDG_DATA_HOME="$AGED_DATA" \
    XDG_CACHE_HOME="$AGED_CACHE" XDG_STATE_HOME="$AGED_STATE" XDG_RUNTIME_DIR="$AGED_RUNTIME" "$@"
}

# Inside the first program's session: the large verbs.
if [[ ${1-} == --aged ]]; then
  work=$2 runs=$3 count=$4 large=$5
  pngs="$work/small-$count"
  for ((i = 1; i <= large; i++)); do
    remove_output "$pngs/*.jpg"
    printf "%6d small PNGs to JPEG, verb %d: main thread %7.3f s CPU\n" "$count" "$i" \
      "$(main_thread_cost "$TAMARINDLE_PID" tamarindle convert --to jpg "$pngs"/*.png)"
  done
  remove_output "$pngs/*.jpg"
  echo "History.json: $(stat -c %s "$XDG_DATA_HOME/com.tamarindle.Tamarindle/History.json") bytes"
  export AGED_BUS=$DBUS_SESSION_BUS_ADDRESS AGED_PID=$TAMARINDLE_PID AGED_CONFIG=$XDG_CONFIG_HOME \
    AGED_DATA=$XDG_DATA_HOME AGED_CACHE=$XDG_CACHE_HOME AGED_STATE=$XDG_STATE_HOME AGED_RUNTIME=$XDG_RUNTIME_DIR
  unset TAMARINDLE_BENCH_SESSION
  exec "$here/with-program.sh" "$BENCH_BUILD" "$settings" "$0" --pairs "$work" "$runs"
fi

# Inside the fresh program's session, the first one's still running: the
# tiny verb on each in turn.
if [[ ${1-} == --pairs ]]; then
  work=$2 runs=$3
  mkdir -p "$work/fresh" "$work/aged"
  find "$work/fresh" "$work/aged" -name 'tiny*.jpg' -delete
  cp "$work/tiny.png" "$work/fresh/tiny.png"
  cp "$work/tiny.png" "$work/aged/tiny.png"
  # Each program's first tiny job starts what a first job starts.
  tamarindle convert --to jpg "$work/fresh/tiny.png" >/dev/null
  on_aged tamarindle convert --to jpg "$work/aged/tiny.png" >/dev/null
  figures=""
  for ((i = 0; i < runs; i++)); do
    fresh=$(main_thread_cost "$TAMARINDLE_PID" tamarindle convert --to jpg "$work/fresh/tiny.png")
    aged=$(main_thread_cost "$AGED_PID" on_aged tamarindle convert --to jpg "$work/aged/tiny.png")
    figures+="$fresh $aged"$'\n'
  done
  # The results stay until the end, as a user's do.
  find "$work/fresh" "$work/aged" -name 'tiny*.jpg' -delete
  awk '
    function median(values, n,   sorted, i, j, t) {
      for (i = 1; i <= n; i++) sorted[i] = values[i]
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (sorted[j] < sorted[i]) { t = sorted[i]; sorted[i] = sorted[j]; sorted[j] = t }
      return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
    }
    NF == 2 { n++; fresh[n] = $1; aged[n] = $2; ratio[n] = $2 / $1; if (n == 1 || ratio[n] < least) least = ratio[n] }
    END {
      printf "tiny PNG to JPEG, main thread: after the large verbs %.4f s / fresh %.4f s (medians of %d pairs)\n",
        median(aged, n), median(fresh, n), n
      printf "  pair ratio: median %.2f, least %.2f\n", median(ratio, n), least
    }' <<<"$figures"
  exit
fi

bench_folders "main-thread-bench.sh BUILD_DIR [WORK_DIR [RUNS [COUNT [LARGE]]]]" "$@"
runs="${3:-7}"
count="${4:-10000}"
large="${5:-5}"
pngs="$work/small-$count"
if [[ ! -f "$pngs/$(printf '%05d' "$count").png" ]]; then
  rm -rf "$pngs"
  mkdir -p "$pngs"
  "$ffmpeg" -v error -nostdin -f lavfi -i testsrc2=size=32x32:rate=25 -frames:v "$count" "$pngs/%05d.png"
fi
[[ -f "$work/tiny.png" ]] || cp "$pngs/00001.png" "$work/tiny.png"
echo "load: $(uptime)"
export BENCH_BUILD=$build
"$here/with-program.sh" "$build" "$settings" "$0" --aged "$work" "$runs" "$count" "$large"
echo "load: $(uptime)"
