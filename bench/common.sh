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
