# shellcheck shell=bash
# What the benchmark scripts share; sourced, never run:
#   source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
#   bench_folders "NAME.sh BUILD_DIR [WORK_DIR]" "$@"

# Sets build (BUILD_DIR, absolute), work (WORK_DIR, a fresh temporary folder
# when not given; made if missing) and ffmpeg (the build's staged helper).
bench_folders() {
  local usage=$1
  shift
  build="$(cd "${1:?usage: $usage}" && pwd)"
  work="${2:-$(mktemp -d)}"
  ffmpeg="$build/Tamarindle/Contents/Helpers/ffmpeg"
  mkdir -p "$work"
}

# Makes WORK_DIR/FILE with the staged ffmpeg and the given arguments, once:
# later runs reuse it.
make_input() {
  local file=$1
  shift
  [[ -f "$work/$file" ]] || "$ffmpeg" -v error -nostdin "$@" "$work/$file"
}

# Prints the wall time and peak memory of the command, its output dropped.
timed() {
  local label=$1
  shift
  /usr/bin/time -f "$label %e s, peak %M KB" "$@" 2>&1 >/dev/null | tail -1
}

# Runs every "ffmpeg …" line of a tool's report bare in FOLDER, and prints the
# tool's own time (the report's "seconds:" line) beside theirs and the ratio.
beside_bare_ffmpeg() {
  local label=$1 report=$2 folder=$3 seconds start end line
  seconds="$(sed -n 's/^seconds: //p' <<<"$report")"
  start=$(date +%s.%N)
  while IFS= read -r line; do
    (cd "$folder" && eval "\"$ffmpeg\" ${line#ffmpeg }" >/dev/null 2>&1)
  done < <(grep '^ffmpeg ' <<<"$report")
  end=$(date +%s.%N)
  awk -v label="$label" -v tool="$seconds" -v start="$start" -v end="$end" 'BEGIN {
    bare = end - start
    printf "%-14s tool %7.2f s   bare ffmpeg %7.2f s   ratio %.3f\n", label, tool, bare, tool / bare
  }'
}

# The CPU seconds (user + system) that the running program (TAMARINDLE_PID,
# bench/with-program.sh), every process below it (its engine workers) and the
# children it has reaped have used so far.
program_cpu() {
  python3 - "$TAMARINDLE_PID" <<'PYTHON'
import os, sys
root = int(sys.argv[1])
stats = {}
for entry in os.listdir("/proc"):
    if entry.isdigit():
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        stats[int(entry)] = (int(fields[1]), [int(x) for x in fields[11:15]])
below, found = {root}, True
while found:
    found = False
    for pid, (parent, _) in stats.items():
        if parent in below and pid not in below:
            below.add(pid)
            found = True
ticks = sum(sum(stats[pid][1][:2]) for pid in below if pid in stats) + sum(stats[root][1][2:])
print(ticks / os.sysconf("SC_CLK_TCK"))
PYTHON
}
