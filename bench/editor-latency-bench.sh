#!/usr/bin/env bash
# Times the video editors as a person meets them, through the real program
# under an X server, a session bus and an accessibility bus of its own, for
# each film: the eight timeline thumbnails of Trim Video after its tile's
# click; in Video Snapshots the median and max of 20 playhead moves (set over
# AT-SPI), 20 "Next frame" and 20 "Previous frame" clicks, each until the
# screen shows the new frame; "Next frame" after 30 s left alone; 20 moves
# 0.1 s apart and the last one's still; the engine workers that ended; the
# load; and whether each frame shown is ffmpeg's for its time
# (bench/editor-latency.py). The films carry their frame number painted
# along their top; they are made here on first use and kept in WORK_DIR:
#   h264-25    1080p H.264, 25 fps, 2 s keyframe groups, 10 min
#   h264-30    1080p H.264, 30 fps, 250-frame groups, 10 min
#   hevc-2160  2160p HEVC, 30 fps, 30 s
# --quick makes the 10-minute films 1 minute long; --films picks some by
# name (comma-separated); --busy N runs N busy loops beside it all.
#   bench/editor-latency-bench.sh [--quick] [--films LIST] [--busy N] BUILD_DIR [WORK_DIR]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/common.sh
source "$here/common.sh"

long=600
films=h264-25,h264-30,hevc-2160
busy=0
while [[ ${1-} == --* ]]; do
  case $1 in
    --quick) long=60; shift ;;
    --films) films=$2; shift 2 ;;
    --busy) busy=$2; shift 2 ;;
    *) echo "editor-latency-bench.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
bench_folders "editor-latency-bench.sh [--quick] [--films LIST] [--busy N] BUILD_DIR [WORK_DIR]" "$@"

# Makes NAME.mp4 of SIZE at RATE for SECONDS, encoded with the arguments
# that follow: testsrc2's moving picture under two bands of 16 blocks, the
# frame's number in binary and its complement. Written under another name
# first: a film cut short by an interrupted run is never taken for whole.
make_film() {
  local name=$1 size=$2 rate=$3 seconds=$4
  shift 4
  [[ -f $work/$name.mp4 ]] && return
  local bits="255*bitand(floor(N/pow(2\,15-X))\,1)"
  local number="color=black:size=16x2:rate=$rate:duration=$seconds,format=gray"
  number+=",geq=lum='$bits*(1-Y)+(255-$bits)*Y',scale=${size%x*}:${size#*x}/4:flags=neighbor"
  rm -f "$work/$name.partial.mp4"
  make_input "$name.partial.mp4" -f lavfi -i "testsrc2=size=$size:rate=$rate:duration=$seconds" -f lavfi \
    -i "$number" -filter_complex "[0][1]overlay=0:0,format=yuv420p" -an "$@"
  mv "$work/$name.partial.mp4" "$work/$name.mp4"
}

declare -a names labels
for film in ${films//,/ }; do
  case $film in
    h264-25)
      make_film "h264-25-$long" 1920x1080 25 "$long" -c:v libx264 -preset veryfast -g 50 -keyint_min 50 \
        -sc_threshold 0
      names+=("h264-25-$long.mp4") labels+=("1080p H.264 25 fps, 2 s keyframe groups") ;;
    h264-30)
      make_film "h264-30-$long" 1920x1080 30 "$long" -c:v libx264 -preset veryfast -g 250
      names+=("h264-30-$long.mp4") labels+=("1080p H.264 30 fps, 250-frame groups") ;;
    hevc-2160)
      make_film hevc-2160-30 3840x2160 30 30 -c:v libx265 -preset superfast -x265-params log-level=error \
        -tag:v hvc1
      names+=("hevc-2160-30.mp4") labels+=("2160p HEVC 30 fps") ;;
    *) echo "editor-latency-bench.sh: no film named $film" >&2; exit 2 ;;
  esac
done
echo "films in $work; $(nproc) processors"

start_busy_loops "$busy"

# The screens seen along the way, for a look afterwards.
export EDITOR_SCREENS="$work/screens"
mkdir -p "$EDITOR_SCREENS"
for i in "${!names[@]}"; do
  # A fresh program for each film: the first open pays what a user's does.
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$here/../tests/support/with-x11" \
    "$here/with-program.sh" "$build" '{"hasCompletedOnboarding": true}' \
    "$here/editor-latency.py" "$ffmpeg" "$work/${names[$i]}" "${labels[$i]}"
done
