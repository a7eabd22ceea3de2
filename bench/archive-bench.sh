#!/usr/bin/env bash
# Times bench/archive_convert beside bsdtar on the same input and prints the
# wall time and peak memory of each run. The input, a ZIP of about 2,000
# deflated text files (1 GB by default), is made here on first use and kept in
# WORK_DIR for later runs; it is never committed.
#   bench/archive-bench.sh BUILD_DIR [WORK_DIR [FILES]]
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_folders "archive-bench.sh BUILD_DIR [WORK_DIR [FILES]]" "$@"
files="${3:-2000}"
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
