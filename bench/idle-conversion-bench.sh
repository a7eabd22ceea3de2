#!/usr/bin/env bash
# Times one `tamarindle convert --to jpg` of a tiny PNG after the running
# program has been idle for IDLE seconds (15 by default), against ImageMagick's
# `convert` of the same file, interleaved, the best of RUNS each: the verb's
# wall time, and the CPU of the verb, the program and every worker and helper
# below it (bench/common.sh through_program_cost), against convert's.
#   bench/idle-conversion-bench.sh BUILD_DIR [WORK_DIR [RUNS [IDLE]]]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/common.sh
source "$here/common.sh"

if [[ ${1-} == --inside ]]; then
  work=$2 runs=$3 idle=$4
  figures=""
  # The program's results stay until the end, as a user's do ("tiny.jpg",
  # "tiny 2.jpg", ...): one removed under it changes the rows that list it,
  # which a user's next conversion does not pay for.
  find "$work" -maxdepth 1 -name 'tiny*.jpg' -delete
  for ((i = 0; i < runs; i++)); do
    sleep "$idle"
    figures+="engine $(through_program_cost tamarindle convert --to jpg "$work/tiny.png")"$'\n'
    figures+="peer $(peer_cost convert "$work/tiny.png" "$work/peer.jpg")"$'\n'
    rm -f "$work/peer.jpg"
  done
  find "$work" -maxdepth 1 -name 'tiny*.jpg' -delete
  awk -v idle="$idle" '
    function least(k, v) { if (!(k in best) || v < best[k]) best[k] = v }
    NF == 3 { least($1 " wall", $2); least($1 " cpu", $3) }
    END {
      printf "tiny PNG to JPEG after %d s idle: CPU %.3f s / %.3f s = %.2f   wall %.3f s / %.3f s = %.2f\n", idle,
        best["engine cpu"], best["peer cpu"], best["engine cpu"] / best["peer cpu"],
        best["engine wall"], best["peer wall"], best["engine wall"] / best["peer wall"]
    }' <<<"$figures"
  exit
fi

bench_folders "idle-conversion-bench.sh BUILD_DIR [WORK_DIR [RUNS [IDLE]]]" "$@"
runs="${3:-5}"
idle="${4:-15}"
convert -size 64x48 plasma:fractal "$work/tiny.png"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
"$here/with-program.sh" "$build" '{"hasCompletedOnboarding": true}' "$0" --inside "$work" "$runs" "$idle"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
