#!/usr/bin/env bash
# Times bench/editor_load beside bare ffmpeg runs of the command lines it
# prints: a trim video editor's load of a 10-minute 1080p MP4 (the still and
# eight timeline thumbnails) and a crop video editor's load of a 60 s 1080p
# MKV (the still and the playback copy). The inputs are made here on first
# use and kept in WORK_DIR for later runs (film.mp4 is the media tool
# benchmark's own); they are never committed.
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
echo "inputs in $work"

# Runs the load, then every ffmpeg line it printed, bare, in its emptied
# folder; prints both times and their ratio.
compare() {
  local label=$1
  shift
  local report folder
  report="$(EDITOR_LOAD_KEEP_WORKSPACE=1 "$tool" "$@" 2>&1)"
  folder="$(sed -n 's/^workspace: //p' <<<"$report")"
  find "$folder" -mindepth 1 -delete
  beside_bare_ffmpeg "$label" "$report" "$folder"
  rm -rf "$folder"
}

compare "trim video" trimVideo "$work/film.mp4"
compare "crop video" cropVideo "$work/film-60.mkv"
