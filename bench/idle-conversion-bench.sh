#!/usr/bin/env bash
# Times one `tamarindle convert --to jpg` of a tiny PNG after the running
# program has been idle for IDLE seconds (15 by default), against
# ImageMagick's /usr/bin/convert of the same file after as long a rest, in
# RUNS interleaved pairs (7 by default): the median of the pairs' ratios of
# CPU and of wall time with the lowest beside it (bench/common.sh
# program_race), the CPU of our side being the verb's own and that of the
# program's whole tree until a second after the verb. Twice: with the
# program's results kept, as a user's are ("tiny.jpg", "tiny 2.jpg", ...),
# and with each removed before the next verb.
#   bench/idle-conversion-bench.sh BUILD_DIR [WORK_DIR [RUNS [IDLE]]]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/common.sh
source "$here/common.sh"

# The one-file lines, inside the program's session, on the program as it is:
# the tiny PNG in WORK_DIR converted after IDLE seconds of rest.
if [[ ${1-} == --inside ]]; then
  work=$2 runs=$3 idle=$4 tag=${5:-}
  RACE_WARMUP=0 RACE_PAUSE=$idle RACE_KEEP=1 program_race "tiny PNG after $idle s, kept$tag" "$work/tiny*.jpg" \
    "$runs" tamarindle convert --to jpg "$work/tiny.png" vs /usr/bin/convert "$work/tiny.png" "$work/peer.jpg"
  RACE_WARMUP=0 RACE_PAUSE=$idle program_race "tiny PNG after $idle s, removed$tag" "$work/tiny*.jpg" \
    "$runs" tamarindle convert --to jpg "$work/tiny.png" vs /usr/bin/convert "$work/tiny.png" "$work/peer.jpg"
  rm -f "$work/peer.jpg"
  exit
fi

bench_folders "idle-conversion-bench.sh BUILD_DIR [WORK_DIR [RUNS [IDLE]]]" "$@"
runs="${3:-7}"
idle="${4:-15}"
/usr/bin/convert -size 64x48 plasma:fractal "$work/tiny.png"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
echo "through the program (verb + the program's whole tree) / /usr/bin/convert, a fresh program:"
"$here/with-program.sh" "$build" '{"hasCompletedOnboarding": true}' "$0" --inside "$work" "$runs" "$idle"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
