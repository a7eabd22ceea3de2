#!/usr/bin/env bash
# Times starting the staged program, on a session bus and XDG folders of this
# run's own (offscreen), ROUNDS (5) times each, as wall and CPU seconds
# (user + system) with their medians:
#   cold start   bin/tamarindle with nothing running, until it owns its bus
#                name (the CPU is the program's own, read from /proc as the
#                name appears, so a few milliseconds after)
#   hand-off     `tamarindle FILE` with the program running, which hands the
#                file over with org.freedesktop.Application.Open
#   desktop      libexec/tamarindle FILE, the desktop program's own hand-off
#                (what `tamarindle FILE` ran before the launcher served it)
#   gdbus        a bare `gdbus call` of the same Open, the floor of any caller
# and the load average before and after; then `tamarindle FILE` against that
# `gdbus call` in 7 interleaved pairs, each side's CPU counted with the
# running program's whole tree until a second after it (program_race of
# bench/common.sh, RACE_PEER_THROUGH), the median of the pairs' ratios.
#   bench/launch-bench.sh BUILD_DIR [ROUNDS]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:?usage: launch-bench.sh BUILD_DIR [ROUNDS]}" && pwd)"
rounds=${2:-5}
if [[ -z ${TAMARINDLE_BENCH_SESSION:-} ]]; then
  export TAMARINDLE_BENCH_SESSION=1
  exec "$here/../tests/support/with-private-xdg" dbus-run-session -- "$0" "$build" "$rounds"
fi
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
program="$build/Tamarindle/bin/tamarindle"
desktop="$build/Tamarindle/libexec/tamarindle"
name=com.tamarindle.Tamarindle
work="$(mktemp -d)"
pid=
trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
ticks=$(getconf CLK_TCK)

owned() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$name" 2>/dev/null | grep -q true
}
start_program() {
  "$program" >>"$work/program.log" 2>&1 &
  pid=$!
}
stop_program() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  while owned; do sleep 0.05; done
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# "LABEL  wall W s, CPU C s" (medians) of lines "WALL CPU", and every wall.
report() {
  printf '%-11s wall %s s, CPU %s s (medians of %d; walls %s)\n' "$1" "$(cut -d' ' -f1 "$2" | median)" \
    "$(cut -d' ' -f2 "$2" | median)" "$(wc -l <"$2")" "$(cut -d' ' -f1 "$2" | tr '\n' ' ' | sed 's/ $//')"
}
# Runs the command ROUNDS times and records "WALL CPU" of each.
timed_rounds() {
  local into=$1
  shift
  : >"$into"
  for ((i = 0; i < rounds; i++)); do
    /usr/bin/time -o "$work/time" -f "%e %U %S" "$@" >/dev/null 2>>"$work/errors" || {
      echo "launch-bench.sh: $* failed:" >&2
      cat "$work/errors" >&2
      exit 1
    }
    awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$work/time" >>"$into"
  done
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
# The first start sets the program's folders up; it is not counted.
start_program
gdbus wait --session --timeout 120 "$name"
stop_program

: >"$work/cold"
for ((i = 0; i < rounds; i++)); do
  begun=$(date +%s.%N)
  start_program
  gdbus wait --session --timeout 120 "$name"
  ended=$(date +%s.%N)
  awk -v ticks="$ticks" -v b="$begun" -v e="$ended" '{ sub(/.*\) /, ""); printf "%.3f %.3f\n", e - b, ($12 + $13) / ticks }' \
    "/proc/$pid/stat" >>"$work/cold"
  stop_program
done
report "cold start" "$work/cold"

start_program
gdbus wait --session --timeout 120 "$name"
"$build/Tamarindle/Contents/Helpers/ffmpeg" -v error -nostdin -f lavfi -i color=c=red:s=16x16 -frames:v 1 "$work/a.png"
timed_rounds "$work/handoff" "$program" "$work/a.png"
report "hand-off" "$work/handoff"
timed_rounds "$work/desktop" "$desktop" "$work/a.png"
report "desktop" "$work/desktop"
timed_rounds "$work/gdbus" gdbus call --session --dest "$name" --object-path /com/tamarindle/Tamarindle \
  --method org.freedesktop.Application.Open "['file://$work/a.png']" '{}'
report "gdbus" "$work/gdbus"
stop_program
RACE_PEER_THROUGH=1 "$here/with-program.sh" "$build" '{"hasCompletedOnboarding": true}' "$here/program-race.sh" \
  "hand-off / gdbus, program counted" "$work/none" 7 "$program" "$work/a.png" vs /usr/bin/gdbus call --session \
  --dest "$name" --object-path /com/tamarindle/Tamarindle --method org.freedesktop.Application.Open \
  "['file://$work/a.png']" '{}'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
