#!/usr/bin/env bash
# Times media work as a user asks for it: the verb (`tamarindle tool
# normalizeAudio` of a 60 s stereo WAV whose short loud clicks take the
# limiting second pass, `tamarindle convert --to mp3` of a 60 s 720p
# H.264/AAC clip) asked of the staged program already running
# (bench/with-program.sh), beside the very ffmpeg command lines the program's
# worker ran for it, run bare with the same arguments. The lines are read
# once, unmeasured, from the program's own run (strace of its tree's
# execve), with the files it wrote in its staging folders written into a
# folder of the bench's own instead. RUNS interleaved pairs (7 by default),
# the median of the pairs' ratios with the lowest beside it (program_race of
# bench/common.sh): the CPU of our side is the verb's and that of the
# program's whole tree until a second after the verb. The trims (40 s of a
# 60 s MP3, of the clip) are tools of the editor, which no verb nor call of
# the program's bus interface runs: they are run as the editor's Apply hands
# them to the program, as a job of a job center with its engine worker
# (bench/job_center_tool), counted by a control group of their own in the
# same way, against their worker's lines run bare.
# The inputs are made here on first use and kept in WORK_DIR.
#   bench/media-verb-bench.sh BUILD_DIR [WORK_DIR [RUNS]]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/common.sh
source "$here/common.sh"

# Writes into SCRIPT the ffmpeg lines of the verb (after SCRIPT), run once
# under strace, each a line of its own, its staging folders' files made
# BARE's; prints the verb's output.
capture_lines() {
  local script=$1 bare=$2 trace output
  shift 2
  trace="$(mktemp)"
  trace_program "$trace"
  output="$("$@")"
  end_trace
  ffmpeg_lines "$trace" "$bare" >"$script"
  rm -f "$trace"
  [[ -s $script ]] || { echo "media-verb-bench.sh: no ffmpeg line seen for $*" >&2; exit 1; }
  echo "$output"
}

# One line: LABEL, then the verb and its arguments.
line() {
  local label=$1 name=${1// /-} output
  shift
  local script="$work/$name.lines" bare="$work/$name.bare"
  mkdir -p "$bare"
  output="$(capture_lines "$script" "$bare" "$@")"
  rm -f "$output"
  echo "$label: $(wc -l <"$script") ffmpeg line(s) of the worker, run bare:"
  sed 's/^/  /' "$script"
  RACE_CLEAN="clean_bare $bare" program_race "$label" "$output" "$runs" "$@" vs bash "$script"
  rm -rf "$bare" "$script"
}

# One tool of the editor: LABEL, TOOL, the kept range START and END in
# seconds, and the FILE, run by bench/job_center_tool in a control group of
# its own against the ffmpeg lines its worker ran, read once under strace
# and run bare, in RUNS interleaved pairs (pair_ratios).
tool_line() {
  local label=$1 tool=$2 start=$3 end=$4 file=$5 name=${1// /-} trace group figures=""
  local script="$work/$name.lines" bare="$work/$name.bare" program="$build/bench/job_center_tool"
  mkdir -p "$bare"
  trace="$(mktemp)"
  group="$(cpu_cgroup "$name")"
  # Its first job only, which runs unmeasured.
  strace -f -qq -xx -s 1000000 -e trace=execve -e signal=none -o "$trace" \
    "$program" "$group" "$tool" "$start" "$end" "$file" </dev/null >/dev/null
  ffmpeg_lines "$trace" "$bare" >"$script"
  rm -f "$trace"
  [[ -s $script ]] || { echo "media-verb-bench.sh: no ffmpeg line seen for $tool" >&2; exit 1; }
  echo "$label: $(wc -l <"$script") ffmpeg line(s) of the worker, run bare:"
  sed 's/^/  /' "$script"
  coproc JOBS { echo "$BASHPID" >"$group/cgroup.procs" && exec "$program" "$group" "$tool" "$start" "$end" "$file"; }
  ours() {
    echo run >&"${JOBS[1]}"
    local figure
    read -r figure <&"${JOBS[0]}"
    echo "engine $figure $(cut -d' ' -f1 /proc/loadavg)"
  }
  theirs() {
    clean_bare "$bare"
    echo "peer $(peer_cost bash "$script") $(cut -d' ' -f1 /proc/loadavg)"
  }
  figures="$(interleaved "$runs" ours theirs)"
  local input=${JOBS[1]}
  exec {input}>&-
  wait "$JOBS_PID" || true
  remove_cgroup "$group"
  pair_ratios "$label" <<<"$figures"
  rm -rf "$bare" "$script"
}

clean_bare() {
  rm -rf "$1"
  mkdir "$1"
}

if [[ ${1-} == --inside ]]; then
  work=$2 runs=$3
  line "normalize" tamarindle tool normalizeAudio "$work/speech-60s.wav"
  line "clip to MP3" tamarindle convert --to mp3 "$work/clip-60s.mp4"
  exit
fi

bench_folders "media-verb-bench.sh BUILD_DIR [WORK_DIR [RUNS]]" "$@"
runs="${3:-7}"
make_media_inputs
make_input speech-60s.wav -f lavfi \
  -i "aevalsrc='0.05*sin(2*PI*440*t)+if(lt(mod(t\,3)\,0.005)\,0.9*sin(2*PI*3000*t)\,0)':s=48000:c=stereo:d=60"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
echo "through the program (verb + the program's whole tree) / the worker's ffmpeg lines bare:"
"$here/with-program.sh" "$build" '{"hasCompletedOnboarding": true}' "$0" --inside "$work" "$runs"
echo "the editor's tools as one job of a job center (bench/job_center_tool, its whole tree) / the lines bare:"
tool_line "trim audio" trimAudio 10 50 "$work/song-60s.mp3"
tool_line "trim video" trimVideo 10 50 "$work/clip-60s.mp4"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
