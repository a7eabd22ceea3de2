#!/usr/bin/env bash
# Peak memory and time of bench/archive_convert beside bsdtar on ZIPs of many
# small entries: 600,000 (past the 500,000-entry limit, so the engine refuses
# it from its central directory) and 499,000 (converted and extracted whole).
# The inputs are made here with bsdtar from an mtree listing on first use and
# kept in WORK_DIR for later runs; they are never committed.
#   bench/archive-entries-bench.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_folders "archive-entries-bench.sh BUILD_DIR [WORK_DIR]" "$@"
tool="$build/bench/archive_convert"

make_zip() {
  local entries=$1 zip="$work/entries-$1.zip"
  [[ -f "$zip" ]] && return
  printf 'x' > "$work/byte"
  { echo "#mtree"
    seq 0 $((entries - 1)) | awk -v f="$work/byte" \
      '{ printf "folder%03d/file%06d.txt type=file mode=0644 time=1600000000 contents=%s\n", int($1 / 1000), $1, f }'
  } > "$work/list.mtree"
  bsdtar --format zip --options zip:compression=store -cf "$zip" "@$work/list.mtree"
  rm -f "$work/list.mtree" "$work/byte"
}

run() {
  local label=$1
  shift
  rm -rf "$work/out" "$work/out.tar" "$work/out.zip" "$work/out.rar"
  local outcome=done
  # Peak resident memory as /usr/bin/time -v reports it ("Maximum resident set size").
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/errors" ||
    outcome="failed: $(head -1 "$work/errors")"
  read -r seconds peak < <(tail -1 "$work/time")
  printf '  %-20s %8s s %10s KB  %s\n' "$label" "$seconds" "$peak" "$outcome"
}

for entries in 600000 499000; do
  make_zip "$entries"
  input="$work/entries-$entries.zip"
  echo "$entries entries ($(du -h "$input" | cut -f1)):"
  run "bsdtar -tf" bsdtar -tf "$input"
  run "bsdtar zip -> tar" bsdtar -cf "$work/out.tar" --format pax "@$input"
  run "engine zip -> tar" "$tool" "$input" "$work/out.tar"
  run "engine zip -> zip" "$tool" "$input" "$work/out.zip"
  run "engine zip -> rar" "$tool" "$input" "$work/out.rar"
  run "bsdtar extract" sh -c 'mkdir "$1" && exec bsdtar -xf "$2" -C "$1"' sh "$work/out" "$input"
  run "engine extract" "$tool" "$input" "$work/out"
done
rm -rf "$work/out" "$work/out.tar" "$work/out.zip" "$work/out.rar" "$work/time" "$work/errors"
