# shellcheck shell=bash
# What the benchmark scripts share; sourced, never run:
#   source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
#   bench_folders "NAME.sh BUILD_DIR [WORK_DIR]" "$@"

bench_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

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

# Runs the command, its output dropped and OUTPUT (the first argument)
# removed before and after, and prints "WALL CPU PEAK": seconds, user +
# system seconds, and kilobytes.
measure() {
  local output=$1
  shift
  rm -rf "$output"
  /usr/bin/time -f "%e %U %S %M" -o "$work/measured" "$@" >/dev/null 2>&1
  awk '{ printf "%s %.3f %s\n", $1, $2 + $3, $4 }' "$work/measured" | tail -1
  rm -rf "$output" "$work/measured"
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
# bench/with-program.sh) and every process below it have used so far: each
# one's own and that of the children it has reaped (a worker's helpers, a
# guard's worker), so that no process of the tree goes uncounted whether it
# still runs or has ended. In clock ticks: fine for work of seconds, too
# coarse for a small command (through_program_cost).
program_cpu() {
  local pid
  # A process's name may hold ") ", so its fields are counted after the last.
  for pid in $(program_tree | tr , ' '); do cat "/proc/$pid/stat" 2>/dev/null; done |
    awk -v tick="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); ticks += $12 + $13 + $14 + $15 } END { print ticks / tick }'
}

# The process ids, comma-separated, of the running program (TAMARINDLE_PID,
# bench/with-program.sh) and every process below it.
program_tree() {
  python3 - "$TAMARINDLE_PID" <<'PYTHON'
import os, sys
root = int(sys.argv[1])
parents = {}
for entry in os.listdir("/proc"):
    if entry.isdigit():
        try:
            with open(f"/proc/{entry}/stat") as f:
                parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
below, found = {root}, True
while found:
    found = False
    for pid, parent in parents.items():
        if parent in below and pid not in below:
            below.add(pid)
            found = True
print(",".join(str(pid) for pid in sorted(below)))
PYTHON
}

# The milliseconds of a `perf stat -x, -e task-clock` report (0 when the
# processes it watched never ran).
task_clock_ms() {
  awk -F, '$3 == "task-clock" { ms = ($1 ~ /^[0-9.]+$/) ? $1 : 0 } END { print ms + 0 }' "$1"
}

# Runs the command, its output dropped, and prints "WALL CPU" in seconds: its
# wall time, and the CPU (user + system) of the command and of the running
# program's whole tree (program_tree: the workers and their helpers, those
# started meanwhile included, ended or not) from the command's start until
# TREE_SETTLE seconds (0.5 by default) after its end, so that what the program
# does for the command after answering it counts too. Counted by perf's
# task-clock, the scheduler's own time: /proc's clock ticks (10 ms) round away
# the whole of a small command. Needs perf (Debian's linux-perf), run as root
# or with kernel.perf_event_paranoid at 2 or less.
through_program_cost() {
  local folder control answer perf start end status=0
  folder=$(mktemp -d)
  mkfifo "$folder/control" "$folder/answer"
  exec {control}<>"$folder/control" {answer}<>"$folder/answer"
  # Started with its counting off, and on once perf says so, so that the
  # command never runs before the count does; its notes of that go unsaid.
  perf stat -x, -e task-clock -D -1 --control "fd:$control,$answer" -p "$(program_tree)" \
    -o "$folder/tree" -- sleep infinity 2>/dev/null &
  perf=$!
  echo enable >&"$control"
  read -r -t 120 -u "$answer" _
  start=$(date +%s.%N)
  perf stat -x, -e task-clock -o "$folder/command" -- "$@" >/dev/null || status=$?
  end=$(date +%s.%N)
  sleep "${TREE_SETTLE:-0.5}"
  echo disable >&"$control"
  read -r -t 120 -u "$answer" _
  pkill -P "$perf" -x sleep
  wait "$perf" || true
  exec {control}>&- {answer}>&-
  awk -v s="$start" -v e="$end" -v tree="$(task_clock_ms "$folder/tree")" \
    -v command="$(task_clock_ms "$folder/command")" 'BEGIN { printf "%.3f %.4f\n", e - s, (tree + command) / 1000 }'
  rm -rf "$folder"
  return "$status"
}

# Runs the peer's command, its output and messages dropped, and prints "WALL
# CPU" in seconds, its CPU (its children's included) counted as
# through_program_cost counts the program's.
peer_cost() {
  local report start end status=0
  report=$(mktemp)
  start=$(date +%s.%N)
  perf stat -x, -e task-clock -o "$report" -- "$@" >/dev/null 2>&1 || status=$?
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v cpu="$(task_clock_ms "$report")" 'BEGIN { printf "%.3f %.4f\n", e - s, cpu / 1000 }'
  rm -f "$report"
  return "$status"
}

# Removes what a race wrote: OUTPUT is a path, or a folder and a file name
# pattern ("FOLDER/*.jpg") for results written beside their sources.
remove_output() {
  local output=$1
  if [[ $(basename "$output") == *'*'* ]]; then
    find "$(dirname "$output")" -maxdepth 1 -name "$(basename "$output")" -delete
    sync -f "$(dirname "$output")"  # neither side pays for the other's writes
  else
    rm -rf "$output"
  fi
}

# Inside the program's session (bench/with-program.sh): the command asked of
# the running program (its output, the second argument, removed before and
# after; see remove_output) and, after "vs", its peer, RUNS times each in
# turn, once before for the session's first call (which starts a worker).
# Prints the best CPU (the command's own and what the program and its
# workers and helpers used meanwhile: through_program_cost) and wall of each
# with the ratios. With
# RACE_PAUSE set, each run of either side comes after that many seconds of
# rest, as a user's single command after a pause does.
program_race() {
  local label=$1 output=$2 runs=$3
  shift 3
  local -a ours=() theirs=()
  local side=ours argument figures=""
  for argument in "$@"; do
    if [[ $side == ours && $argument == vs ]]; then side=theirs; continue; fi
    if [[ $side == ours ]]; then ours+=("$argument"); else theirs+=("$argument"); fi
  done
  remove_output "$output"
  "${ours[@]}" >/dev/null
  for ((i = 0; i < runs; i++)); do
    remove_output "$output"
    sleep "${RACE_PAUSE:-0}"
    figures+="engine $(through_program_cost "${ours[@]}")"$'\n'
    remove_output "$output"
    sleep "${RACE_PAUSE:-0}"
    figures+="peer $(peer_cost "${theirs[@]}")"$'\n'
  done
  remove_output "$output"
  awk -v label="$label" '
    function least(k, v) { if (!(k in best) || v < best[k]) best[k] = v }
    NF == 3 { least($1 " wall", $2); least($1 " cpu", $3) }
    END {
      printf "%-21s CPU %7.3f s / %7.3f s = %.2f   wall %7.3f s / %7.3f s = %.2f\n", label,
        best["engine cpu"], best["peer cpu"], best["engine cpu"] / best["peer cpu"],
        best["engine wall"], best["peer wall"], best["engine wall"] / best["peer wall"]
    }' <<<"$figures"
}

# program_race with the arguments after BUILD_DIR, asked of that build's
# program, started for it in a session of its own (bench/with-program.sh).
race_through_program() {
  local build=$1
  shift
  "$bench_dir/with-program.sh" "$build" '{"hasCompletedOnboarding": true}' "$bench_dir/program-race.sh" "$@"
}
