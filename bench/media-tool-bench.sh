#!/usr/bin/env bash
# Times bench/media_tool beside bare ffmpeg runs of the command lines it
# prints: trim video (40 s of a 60 s 720p clip), normalize (a 10-minute
# stereo WAV with peaks for the limiter pass), the waveform (a one-hour MP3),
# split video (the 720p clip into four), change speed (the 720p clip at 2×),
# snapshots (20 frames of a 10-minute 1080p clip), join videos (20 s clips of
# 1080p H.264, 720p VP9 and 480p MPEG-4) and audio to video (the one-hour MP3
# with a cover on a 1080p frame). The inputs are made here on first use and
# kept in WORK_DIR for later runs; they are never committed.
#   bench/media-tool-bench.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_folders "media-tool-bench.sh BUILD_DIR [WORK_DIR]" "$@"
tool="$build/bench/media_tool"

make_input clip.mp4 -f lavfi -i testsrc2=size=1280x720:rate=30:duration=60 -f lavfi -i sine=duration=60 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac
make_input speech.wav -f lavfi \
  -i "aevalsrc='0.05*sin(2*PI*440*t)+if(lt(mod(t\,3)\,0.005)\,0.9*sin(2*PI*3000*t)\,0)':s=48000:c=stereo:d=600"
make_input hour.mp3 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=3600 -ac 2 -c:a libmp3lame -b:a 192k
make_input film.mp4 -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=600 -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p
make_input join-1080.mp4 -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=20 -f lavfi -i sine=duration=20 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac
make_input join-720.webm -f lavfi -i testsrc2=size=1280x720:rate=25:duration=20 -f lavfi -i sine=duration=20 \
  -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus
make_input join-480.mkv -f lavfi -i testsrc2=size=854x480:rate=30000/1001:duration=20 -f lavfi \
  -i sine=duration=20:sample_rate=44100 -c:v mpeg4 -q:v 4 -c:a libmp3lame
make_input cover.png -f lavfi -i testsrc2=size=1200x1200 -frames:v 1 -update 1
echo "inputs in $work"

# Runs the tool, then every ffmpeg line it printed, bare, in the workspace
# that the tool kept (its side files included, its result moved out); prints
# both times and their ratio.
compare() {
  local label=$1 out=$2
  shift 2
  rm -rf "$out"
  local report workspace
  report="$(MEDIA_TOOL_KEEP_WORKSPACE=1 "$tool" "$@" 2>&1)"
  workspace="$(sed -n 's/^workspace: //p' <<<"$report")"
  # The tools that write several files write them into "output" there.
  mkdir -p "$workspace/output"
  # In the workspace, where the tool runs ffmpeg.
  beside_bare_ffmpeg "$label" "$report" "$workspace"
  rm -rf "$workspace" "$out"
}

compare "trim video" "$work/trimmed.mp4" trimVideo "$work/trimmed.mp4" "$work/clip.mp4" start=10 end=50
compare "normalize" "$work/normalized.wav" normalizeAudio "$work/normalized.wav" "$work/speech.wav"
compare "waveform" "-" waveformPeaks - "$work/hour.mp3"
compare "split video" "$work/parts" splitVideo "$work/parts" "$work/clip.mp4" times=15,30,45
compare "speed 2x" "$work/fast.mp4" changeVideoSpeed "$work/fast.mp4" "$work/clip.mp4" speed=2
compare "snapshots" "$work/frames" videoSnapshots "$work/frames" "$work/film.mp4" \
  times=10,40,70,100,130,160,190,220,250,280,310,340,370,400,430,460,490,520,550,580
compare "join videos" "$work/joined.mp4" joinVideos "$work/joined.mp4" "$work/join-1080.mp4" "$work/join-720.webm" \
  "$work/join-480.mkv"
compare "audio to video" "$work/hour.mp4" audioToVideo "$work/hour.mp4" "$work/hour.mp3" cover="$work/cover.png"
