#!/usr/bin/env bash
# Times what the media tools cost beyond the ffmpeg work itself: trim audio
# (40 s of a 60 s MP3), trim video (40 s of a 60 s 720p H.264/AAC clip) and
# normalize (a 60 s stereo WAV whose short loud clicks take the limiting
# second pass), each beside the ffmpeg lines that the tool ran, run bare as
# processes of their own with the same arguments:
#   whole process: bench/media_tool --quiet, start and end included (the
#   source's probe, ffprobe's list of its formats, the tool's ffmpeg runs,
#   the check of the result, each helper started through the guard);
#   second call: the tool's second call in one process (media_tool --again),
#   as a long-lived engine process makes every call after its first.
# RUNS rounds, each side in turn so that both meet the same load; prints the
# best CPU time (user + system, the helpers included) and wall time of each
# side, the ratios (tool / bare ffmpeg) and the 1-minute load average over
# the rounds (mean, lowest-highest). The inputs are made here on first use
# and kept in WORK_DIR for later runs; they are never committed.
#   bench/media-tools-bench.sh BUILD_DIR [WORK_DIR [RUNS]]
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_folders "media-tools-bench.sh BUILD_DIR [WORK_DIR [RUNS]]" "$@"
runs="${3:-5}"
tool="$build/bench/media_tool"
ffprobe="$build/Tamarindle/Contents/Helpers/ffprobe"

make_input clip-60s.mp4 -f lavfi -i testsrc2=size=1280x720:rate=30:duration=60 -f lavfi -i sine=duration=60 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac
make_input song-60s.mp3 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=60 -ac 2 -c:a libmp3lame \
  -b:a 192k
make_input speech-60s.wav -f lavfi \
  -i "aevalsrc='0.05*sin(2*PI*440*t)+if(lt(mod(t\,3)\,0.005)\,0.9*sin(2*PI*3000*t)\,0)':s=48000:c=stereo:d=60"
echo "inputs in $work; runs: $runs each, best of each figure; tool / bare ffmpeg"

load() { cut -d' ' -f1 /proc/loadavg; }

# Prints "WALL CPU" of the "ffmpeg …" lines of a tool's report, each run bare
# as a process of its own in FOLDER, where the tool ran them; what they
# wrote there ("output…") is removed after.
bare_lines() {
  local report=$1 folder=$2 line
  rm -f "$work/measured"
  while IFS= read -r line; do
    (cd "$folder" && eval "/usr/bin/time -a -f '%e %U %S' -o '$work/measured' \"$ffmpeg\" ${line#ffmpeg }" \
      >/dev/null 2>&1)
  done < <(grep '^ffmpeg ' <<<"$report")
  awk '{ wall += $1; cpu += $2 + $3 } END { printf "%.3f %.3f\n", wall, cpu }' "$work/measured"
  rm -rf "$folder"/output* "$work/measured"
}

# Runs the tool (TOOL OUT ARGUMENTS... after the label) once to read its
# ffmpeg lines and keep the workspace they run in, then RUNS rounds of: the
# tool as a whole process, the bare lines, the tool's two calls in one
# process; prints the best figures of each.
race() {
  local label=$1 name=$2 out=$3
  shift 3
  local report workspace figures="" i
  rm -rf "$out"
  report="$(MEDIA_TOOL_KEEP_WORKSPACE=1 "$tool" "$name" "$out" "$@" 2>&1)"
  workspace="$(sed -n 's/^workspace: //p' <<<"$report")"
  rm -rf "$out"
  for ((i = 0; i < runs; i++)); do
    figures+="load $(load)"$'\n'
    figures+="whole $(measure "$out" "$tool" --quiet "$name" "$out" "$@")"$'\n'
    figures+="bare $(bare_lines "$report" "$workspace")"$'\n'
    rm -rf "$out"
    figures+="$("$tool" --again "$name" "$out" "$@" | awk '$1 == "first" || $1 == "again" { print $1, $2, $3 }')"
    figures+=$'\n'
    rm -rf "$out"
  done
  rm -rf "$workspace"
  awk -v label="$label" -v lines="$(grep -c '^ffmpeg ' <<<"$report")" '
    function least(side, k, v) { if (!((side, k) in best) || v < best[side, k]) best[side, k] = v }
    function line(name, side) {
      printf "%-11s %-13s CPU %6.2f s / %6.2f s = %.2f   wall %6.2f s / %6.2f s = %.2f\n", label, name,
        best[side, "cpu"], best["bare", "cpu"], best[side, "cpu"] / best["bare", "cpu"],
        best[side, "wall"], best["bare", "wall"], best[side, "wall"] / best["bare", "wall"]
      label = ""
    }
    $1 == "load" { sum += $2; n++; if (n == 1 || $2 < low) low = $2; if (n == 1 || $2 > high) high = $2; next }
    NF >= 3 { least($1, "wall", $2); least($1, "cpu", $3) }
    END {
      line("whole process", "whole")
      line("second call", "again")
      printf "%-11s %d ffmpeg line%s bare; load %.1f (%.1f-%.1f)\n", "", lines, lines == 1 ? "" : "s",
        sum / n, low, high
    }' <<<"$figures"
}

# The unit of the fixed costs: one start of ffprobe that reads no file.
start_cpu=""
for ((i = 0; i < runs; i++)); do
  cpu=$(measure "$work/none" "$ffprobe" -v error -version | cut -d' ' -f2)
  start_cpu=$(awk -v a="$cpu" -v b="$start_cpu" 'BEGIN { print (b == "" || a < b) ? a : b }')
done
echo "one ffprobe start (-version): CPU $start_cpu s at load $(load)"

race "trim audio" trimAudio "$work/trimmed.mp3" "$work/song-60s.mp3" start=10 end=50
race "trim video" trimVideo "$work/trimmed.mp4" "$work/clip-60s.mp4" start=10 end=50
race "normalize" normalizeAudio "$work/normalized.wav" "$work/speech-60s.wav"
