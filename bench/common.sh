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
# bench/with-program.sh), every process below it (its engine workers) and the
# children each of them has reaped (helpers, a worker's copies) have used so
# far.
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
ticks = sum(sum(stats[pid][1]) for pid in below if pid in stats)
print(ticks / os.sysconf("SC_CLK_TCK"))
PYTHON
}

# Inside the program's session (bench/with-program.sh): the command asked of
# the running program (its output, the second argument, removed before and
# after) and, after "vs", its peer, RUNS times each in turn, once before for
# the session's first call (which starts a worker). Prints the best CPU (the
# command's own and what the program and its workers used meanwhile) and wall
# of each with the ratios.
program_race() {
  local label=$1 output=$2 runs=$3
  shift 3
  local -a ours=() theirs=()
  local side=ours argument measured figures="" before after
  for argument in "$@"; do
    if [[ $side == ours && $argument == vs ]]; then side=theirs; continue; fi
    if [[ $side == ours ]]; then ours+=("$argument"); else theirs+=("$argument"); fi
  done
  measured=$(mktemp)
  rm -rf "$output"
  "${ours[@]}" >/dev/null
  for ((i = 0; i < runs; i++)); do
    rm -rf "$output"
    before=$(program_cpu)
    /usr/bin/time -f "%e %U %S" -o "$measured" "${ours[@]}" >/dev/null
    after=$(program_cpu)
    figures+="$(awk -v b="$before" -v a="$after" '{ printf "engine %s %.2f\n", $1, $2 + $3 + a - b }' "$measured")"$'\n'
    rm -rf "$output"
    /usr/bin/time -f "%e %U %S" -o "$measured" "${theirs[@]}" >/dev/null 2>&1
    figures+="$(awk '{ printf "peer %s %.2f\n", $1, $2 + $3 }' "$measured")"$'\n'
  done
  rm -rf "$output" "$measured"
  awk -v label="$label" '
    function least(k, v) { if (!(k in best) || v < best[k]) best[k] = v }
    NF == 3 { least($1 " wall", $2); least($1 " cpu", $3) }
    END {
      printf "%-21s CPU %6.2f s / %6.2f s = %.2f   wall %6.2f s / %6.2f s = %.2f\n", label,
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
