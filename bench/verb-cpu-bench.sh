#!/usr/bin/env bash
# Times what a command-line verb costs of itself: the CPU of the process
# `tamarindle convert --to jpg tiny.png` alone (its start, its few messages on
# the bus, its end; not the running program's work), asked of the staged
# program already running (bench/with-program.sh), beside ImageMagick's
# `convert tiny.png tiny.jpg` doing the whole job. Each is counted by
# `perf stat -r REPS -e task-clock`, in turn, ROUNDS times, and the median of
# its rounds' means is printed. With OTHER_BUILD_DIR that build's verb is
# timed too, in the same turns and against the same program: builds are
# compared side by side, since a busy machine's figures drift from one minute
# to the next.
#   bench/verb-cpu-bench.sh BUILD_DIR [OTHER_BUILD_DIR [ROUNDS [REPS]]]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/common.sh
source "$here/common.sh"

if [[ ${1-} == --inside ]]; then
  work=$2 rounds=$3 reps=$4
  shift 4
  cd "$work"
  printf '#!/bin/sh\nrm -f %s/tiny.jpg\n' "$work" >"$work/remove-output"
  chmod +x "$work/remove-output"
  # The mean CPU in milliseconds of REPS runs of the command, its output
  # removed after each.
  mean_ms() {
    perf stat -x, -e task-clock -r "$reps" --post "$work/remove-output" -o "$work/report" -- "$@" >/dev/null
    task_clock_ms "$work/report"
  }
  # A first call starts the program's engine worker.
  tamarindle convert --to jpg tiny.png >/dev/null
  "$work/remove-output"
  figures=""
  for ((round = 0; round < rounds; round++)); do
    for verb in "$@"; do
      figures+="$verb $(mean_ms "$verb" convert --to jpg tiny.png)"$'\n'
    done
    figures+="convert $(mean_ms convert tiny.png tiny.jpg)"$'\n'
  done
  awk -v reps="$reps" '
    NF == 2 { seen[$1] = seen[$1] " " $2; if (!($1 in order)) order[$1] = ++count; names[order[$1]] = $1 }
    function median(list,    n, v, i, j, t) {
      n = split(list, v, " ")
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    END {
      for (k = 1; k <= count; k++)
        printf "%-60s %.3f ms (median of the means of %d runs:%s)\n", names[k], median(seen[names[k]]), reps, seen[names[k]]
    }' <<<"$figures"
  exit
fi

usage="verb-cpu-bench.sh BUILD_DIR [OTHER_BUILD_DIR [ROUNDS [REPS]]]"
bench_folders "$usage" "${1:-}"
verbs=("$build/Tamarindle/bin/tamarindle")
if [[ -n ${2:-} ]]; then
  verbs+=("$(cd "$2" && pwd)/Tamarindle/bin/tamarindle")
fi
rounds="${3:-10}"
reps="${4:-100}"
convert -size 8x8 xc:red "$work/tiny.png"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
"$here/with-program.sh" "$build" '{"hasCompletedOnboarding": true}' "$0" --inside "$work" "$rounds" "$reps" "${verbs[@]}"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
