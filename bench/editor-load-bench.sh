#!/usr/bin/env bash
# Times bench/editor_load beside bare ffmpeg runs of the command lines it
# prints: a trim video editor's load of a 10-minute 1080p MP4 (the still and
# eight timeline thumbnails) and a crop video editor's load of a 60 s 1080p
# MKV (the still and the playback copy). The inputs are made here on first
# use and kept in WORK_DIR for later runs (film.mp4 is the media tool
# benchmark's own); they are never committed.
#   bench/editor-load-bench.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
build="$(cd "${1:?usage: editor-load-bench.sh BUILD_DIR [WORK_DIR]}" && pwd)"
work="${2:-$(mktemp -d)}"
tool="$build/bench/editor_load"
ffmpeg="$build/Tamarindle/Contents/Helpers/ffmpeg"
mkdir -p "$work"

make_input() {
  local file=$1
  shift
  [[ -f "$work/$file" ]] || "$ffmpeg" -v error -nostdin "$@" "$work/$file"
}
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
  local report seconds folder start end
  report="$(EDITOR_LOAD_KEEP_WORKSPACE=1 "$tool" "$@" 2>&1)"
  seconds="$(sed -n 's/^seconds: //p' <<<"$report")"
  folder="$(sed -n 's/^workspace: //p' <<<"$report")"
  find "$folder" -mindepth 1 -delete
  start=$(date +%s.%N)
  while IFS= read -r line; do
    (cd "$folder" && eval "\"$ffmpeg\" ${line#ffmpeg }" >/dev/null 2>&1)
  done < <(grep '^ffmpeg ' <<<"$report")
  end=$(date +%s.%N)
  rm -rf "$folder"
  awk -v label="$label" -v tool="$seconds" -v start="$start" -v end="$end" \
    'BEGIN { bare = end - start; printf "%-12s load %7.2f s   bare ffmpeg %7.2f s   ratio %.3f\n", label, tool, bare, tool / bare }'
}

compare "trim video" trimVideo "$work/film.mp4"
compare "crop video" cropVideo "$work/film-60.mkv"
