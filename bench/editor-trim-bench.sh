#!/usr/bin/env bash
# Races the trims as a person runs them, through the editor's own window,
# against the ffmpeg lines the program's worker ran for them, run bare: the
# staged program under an X server with a window manager, a session bus and
# an accessibility bus of its own (bench/editor-trim.py drives it), 40 s kept
# of a 60 s MP3 in Trim Audio and of a 60 s 720p H.264/AAC clip in Trim
# Video. For each run the file is handed to the program, the tool's tile
# clicked, the handles dragged to 10 s and 50 s, and once the program's tree
# is idle "Apply" is clicked by X input; the CPU of the program's whole tree
# (its control group: every worker, copy and helper, ended or not) is counted
# from just before the click until a second after the job has finished in
# the program with its result written. The worker's ffmpeg lines are read
# once, unmeasured, from a first trim under strace, with the files it wrote
# in its staging folders written into a folder of the bench's own instead.
# RUNS interleaved pairs (7 by default), which side goes first alternating,
# the median of the pairs' CPU ratios with the lowest beside it and the load
# (pair_ratios of bench/common.sh). The screen with each editor set up is
# saved into BUILD_DIR/screenshots. The inputs are made on first use and kept
# in WORK_DIR; --busy N runs N busy loops beside it all.
#   bench/editor-trim-bench.sh [--busy N] BUILD_DIR [WORK_DIR [RUNS]]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/common.sh
source "$here/common.sh"

# One trim: LABEL, the editor's TOOL title and the FILE, raced in RUNS pairs.
trim() {
  local label=$1 tool=$2 file=$3 name=${1// /-} trace figures=""
  local script="$work/$name.lines" bare="$work/$name.bare"
  mkdir -p "$bare"
  coproc EDITOR { exec "$here/editor-trim.py" "$tool" "$file" 10 50; }
  echo open >&"${EDITOR[1]}"
  local reply
  read -r reply <&"${EDITOR[0]}"
  echo "$label: kept ${reply#ready }"
  trace="$(mktemp)"
  trace_program "$trace"
  echo press >&"${EDITOR[1]}"
  read -r reply <&"${EDITOR[0]}"
  end_trace
  ffmpeg_lines "$trace" "$bare" >"$script"
  rm -f "$trace"
  [[ -s $script ]] || { echo "editor-trim-bench.sh: no ffmpeg line seen for $tool" >&2; exit 1; }
  echo "$label: $(wc -l <"$script") ffmpeg line(s) of the worker, run bare:"
  sed 's/^/  /' "$script"
  ours() {
    local before after wall
    echo open >&"${EDITOR[1]}"
    read -r reply <&"${EDITOR[0]}"
    before=$(cgroup_cpu_ns "$TAMARINDLE_CGROUP")
    echo press >&"${EDITOR[1]}"
    read -r wall <&"${EDITOR[0]}"
    sleep 1
    after=$(cgroup_cpu_ns "$TAMARINDLE_CGROUP")
    echo "engine $wall $(awk -v ns="$((after - before))" 'BEGIN { printf "%.4f", ns / 1e9 }') $(cut -d' ' -f1 /proc/loadavg)"
  }
  theirs() {
    rm -rf "$bare"
    mkdir "$bare"
    echo "peer $(peer_cost bash "$script") $(cut -d' ' -f1 /proc/loadavg)"
  }
  figures="$(interleaved "$runs" ours theirs)"
  local input=${EDITOR[1]}
  exec {input}>&-
  # The driver removes the last result as it ends (bash forgets the id of
  # a coprocess that has ended).
  if [[ -n ${EDITOR_PID-} ]]; then wait "$EDITOR_PID"; fi
  pair_ratios "$label" <<<"$figures"
  rm -rf "$bare" "$script"
}

if [[ ${1-} == --inside ]]; then
  work=$2 runs=$3
  trim "trim audio" "Trim Audio" "$work/song-60s.mp3"
  trim "trim video" "Trim Video" "$work/clip-60s.mp4"
  exit
fi

busy=0
if [[ ${1-} == --busy ]]; then
  busy=$2
  shift 2
fi
bench_folders "editor-trim-bench.sh [--busy N] BUILD_DIR [WORK_DIR [RUNS]]" "$@"
runs="${3:-7}"
make_media_inputs
start_busy_loops "$busy"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
echo "through the editor (the program's whole tree from the click on Apply) / the worker's ffmpeg lines bare:"
export EDITOR_SCREENS="$build/screenshots"
mkdir -p "$EDITOR_SCREENS"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$here/../tests/support/with-x11" \
  "$here/with-program.sh" "$build" '{"hasCompletedOnboarding": true}' "$0" --inside "$work" "$runs"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
