#!/usr/bin/env bash
# Times many small images through the job center, and the fixed cost of one
# command-line conversion:
#   - COUNT (10,000) 32x32 PNGs converted to JPEG as one job of a job center
#     over the standard engines (bench/job_center_convert, results beside the
#     originals, the Activity section showing the job) beside `vips copy` of
#     the same files one process at a time, in files per second;
#   - one `tamarindle convert --to jpg` of a tiny PNG, asked of the staged
#     program already running (offscreen, on a session bus and XDG folders of
#     this run's own), beside the engine alone on the same file
#     (bench/image_convert), the best of RUNS each.
# The PNGs are made here on first use and kept in WORK_DIR for later runs;
# the results are removed before and after each run.
#   bench/small-files-bench.sh BUILD_DIR [WORK_DIR [COUNT [RUNS]]]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# Inside the program's session: the best of RUNS of each, in turn.
if [[ ${1-} == --one-conversion ]]; then
  build=$2 work=$3 runs=$4 png=$5
  best_of() {
    local best= start end
    for ((i = 0; i < runs; i++)); do
      rm -f "$work/tiny.jpg"
      start=$(date +%s.%N)
      "$@" >/dev/null
      end=$(date +%s.%N)
      best=$(awk -v b="$best" -v t="$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')" \
        'BEGIN { print (b == "" || t < b) ? t : b }')
    done
    rm -f "$work/tiny.jpg"
    echo "$best"
  }
  cp "$png" "$work/tiny.png"
  tamarindle convert --to jpg "$work/tiny.png" >/dev/null  # the program's first job loads what it needs
  verb=$(best_of tamarindle convert --to jpg "$work/tiny.png")
  engine=$(best_of "$build/bench/image_convert" "$work/tiny.png" "$work/tiny.jpg")
  awk -v v="$verb" -v e="$engine" \
    'BEGIN { printf "one file:    tamarindle convert %.3f s, engine alone %.3f s\n", v, e }'
  exit
fi

# shellcheck source=bench/common.sh
source "$here/common.sh"
bench_folders "small-files-bench.sh BUILD_DIR [WORK_DIR [COUNT [RUNS]]]" "$@"
count="${3:-10000}"
runs="${4:-5}"
pngs="$work/small-$count"

if [[ ! -f "$pngs/$(printf '%05d' "$count").png" ]]; then
  rm -rf "$pngs"
  mkdir -p "$pngs"
  "$ffmpeg" -v error -nostdin -f lavfi -i testsrc2=size=32x32:rate=25 -frames:v "$count" "$pngs/%05d.png"
fi
remove_results() { find "$pngs" -maxdepth 1 -name '*.jpg' -delete; }

remove_results
echo "job center:  $("$build/bench/job_center_convert" jpg "$pngs"/*.png)"
remove_results
start=$(date +%s.%N)
for png in "$pngs"/*.png; do vips copy "$png" "${png%.png}.jpg"; done
end=$(date +%s.%N)
remove_results
awk -v n="$count" -v start="$start" -v end="$end" \
  'BEGIN { printf "vips copy:   files %d, %.2f s, %.1f files/s\n", n, end - start, n / (end - start) }'

"$here/with-program.sh" "$build" '{"hasCompletedOnboarding": true}' \
  "$0" --one-conversion "$build" "$work" "$runs" "$pngs/00001.png"
