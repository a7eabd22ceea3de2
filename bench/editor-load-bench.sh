#!/usr/bin/env bash
# Times bench/editor_load, the tool editor's load with its preview work and
# libmpv's player, beside bare ffmpeg runs of the command lines it prints: a
# trim video editor's load of a 10-minute 1080p MP4 (the still and eight
# timeline thumbnails) and a crop video editor's load of a 60 s 1080p MKV
# (the still). Then the time to the first frame of a trim video editor for a
# 2-minute 1080p MKV beside the same film as MP4, with what a playback copy
# of the MKV would cost. The inputs are made here on first use and kept in
# WORK_DIR for later runs (film.mp4 is the media tool benchmark's own); they
# are never committed.
#   bench/editor-load-bench.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_folders "editor-load-bench.sh BUILD_DIR [WORK_DIR]" "$@"
tool="$build/bench/editor_load"

make_input film.mp4 -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=600 -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p
make_input film-60.mkv -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=60 -f lavfi -i sine=duration=60 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a libopus
make_input film-120.mkv -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=120 -f lavfi -i sine=duration=120 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a libopus
make_input film-120.mp4 -i "$work/film-120.mkv" -c:v copy -c:a aac
echo "inputs in $work"

# Runs the load, then every ffmpeg line it printed, bare, in a fresh folder
# of the workspace's name; prints both times and their ratio.
compare() {
  local label=$1
  shift
  local report folder
  report="$("$tool" "$@" 2>&1)"
  folder="$(sed -n 's/^workspace: //p' <<<"$report")"
  rm -rf "$folder"
  mkdir -p "$folder"
  beside_bare_ffmpeg "$label" "$report" "$folder"
  rm -rf "$folder"
}

compare "trim video" trimVideo "$work/film.mp4"
compare "crop video" cropVideo "$work/film-60.mkv"

# The first frame of a trim video editor, from the start of its load.
first_frame() {
  local report
  report="$("$tool" trimVideo "$1" 2>&1)"
  sed -n 's/^first frame: //p' <<<"$report" | tr -d '\n'
  printf ' s (thumbnails done %s s, playback copy: %s)' "$(sed -n 's/^thumbnails: //p' <<<"$report")" \
    "$(sed -n 's/^playback copy: //p' <<<"$report")"
}
echo "trim video, 2-minute 1080p film, first frame shown:"
echo "  MP4 $(first_frame "$work/film-120.mp4")"
echo "  MKV $(first_frame "$work/film-120.mkv")"
# What the MKV's playback copy, made before any preview until now, costs.
proxy_seconds="$("$build/bench/media_tool" makePlaybackProxy - "$work/film-120.mkv" 2>&1 |
  sed -n 's/^seconds: //p')"
echo "  (a playback copy of the MKV would take ${proxy_seconds:-?} s)"
