#!/usr/bin/env bash
# Times bench/archive_convert beside bsdtar on the same input and prints the
# wall time and peak memory of each run, then extracts the input with both,
# interleaved RUNS times (3 by default), and prints the median wall and CPU
# seconds of each and their ratio (engine / bsdtar). The input, a ZIP of about
# 2,000 deflated text files (1 GB by default), is made here on first use and
# kept in WORK_DIR for later runs; it is never committed. Last, the extraction
# as users ask for it, of the running program (bench/with-program.sh, with
# program_race), beside bsdtar; both write the archive's one folder, "files",
# into WORK_DIR.
#   bench/archive-bench.sh BUILD_DIR [WORK_DIR [FILES [RUNS]]]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/common.sh
source "$here/common.sh"
bench_folders "archive-bench.sh BUILD_DIR [WORK_DIR [FILES]]" "$@"
files="${3:-2000}"
runs="${4:-3}"
tool="$build/bench/archive_convert"
input="$work/input.zip"

if [[ ! -f "$input" ]]; then
  mkdir -p "$work/files"
  for i in $(seq -w 1 "$files"); do
    # Base64 of random bytes deflates to about three quarters: ~500 KB a file.
    head -c 495000 /dev/urandom | base64 -w 76 > "$work/files/f$i.txt"
  done
  (cd "$work" && bsdtar --format zip -cf input.zip files)
  rm -rf "$work/files"
fi
echo "input: $(du -h "$input" | cut -f1) in $work"

run() {
  local label=$1
  shift
  rm -rf "$work/out" "$work/out.tar" "$work/out.tar.gz"
  timed "$label" "$@"
}

run "bsdtar  zip -> tar     " bsdtar -cf "$work/out.tar" --format pax "@$input"
run "engine  zip -> tar     " "$tool" "$input" "$work/out.tar"
run "bsdtar  zip -> tar.gz  " bsdtar -czf "$work/out.tar.gz" --format pax "@$input"
run "engine  zip -> tar.gz  " "$tool" "$input" "$work/out.tar.gz"
run "bsdtar  extract        " sh -c 'mkdir "$1" && exec bsdtar -xf "$2" -C "$1"' sh "$work/out" "$input"
run "engine  extract        " "$tool" "$input" "$work/out"
rm -rf "$work/out" "$work/out.tar" "$work/out.tar.gz"

# One extraction's "wall user system" seconds.
extract_times() {
  rm -rf "$work/out"
  /usr/bin/time -f "%e %U %S" "$@" 2>&1 >/dev/null | tail -1
}
: >"$work/extract-times"
for _ in $(seq "$runs"); do
  echo "bsdtar $(extract_times sh -c 'mkdir "$1" && exec bsdtar -xf "$2" -C "$1"' sh "$work/out" "$input")" \
    >>"$work/extract-times"
  echo "engine $(extract_times "$tool" "$input" "$work/out")" >>"$work/extract-times"
done
rm -rf "$work/out"
awk -v runs="$runs" '
  function median(list, n,   sorted, i, j, t) {
    for (i = 1; i <= n; i++) sorted[i] = list[i]
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (sorted[j] < sorted[i]) { t = sorted[i]; sorted[i] = sorted[j]; sorted[j] = t }
    return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
  }
  { n[$1]++; wall[$1, n[$1]] = $2; cpu[$1, n[$1]] = $3 + $4; sys[$1, n[$1]] = $4 }
  END {
    for (who in n) {
      for (i = 1; i <= n[who]; i++) { w[i] = wall[who, i]; c[i] = cpu[who, i]; s[i] = sys[who, i] }
      mw[who] = median(w, n[who]); mc[who] = median(c, n[who]); ms[who] = median(s, n[who])
    }
    printf "extract, median of %d: bsdtar wall %.2f s cpu %.2f s (sys %.2f)   engine wall %.2f s cpu %.2f s (sys %.2f)\n",
      runs, mw["bsdtar"], mc["bsdtar"], ms["bsdtar"], mw["engine"], mc["engine"], ms["engine"]
    printf "extract ratio engine/bsdtar: wall %.2f  cpu %.2f\n", mw["engine"] / mw["bsdtar"], mc["engine"] / mc["bsdtar"]
  }' "$work/extract-times"

race_through_program "$build" "extract program" \
  "$work/files" "$runs" tamarindle tool extractArchive "$input" vs /usr/bin/bsdtar -xf "$input" -C "$work"
