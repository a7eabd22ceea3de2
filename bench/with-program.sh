#!/usr/bin/env bash
# Runs COMMAND beside the staged program, which is started for it with XDG
# folders and a session bus of their own (Qt's offscreen platform unless
# QT_QPA_PLATFORM names another) and a settings store holding SETTINGS (a JSON
# object), and ended after it. The bus is configured as a desktop session's
# is, with its generous limits: the tests' own bus keeps the daemon's low
# built-in ones, meant for a handful of callers. The program runs in a
# control group of its own, which counts the CPU of its whole tree
# (bench/common.sh cpu_cgroup). The command finds the program's process id in
# TAMARINDLE_PID, that control group's folder in TAMARINDLE_CGROUP, one for
# the commands it counts in TAMARINDLE_COMMAND_CGROUP, and the staged
# `tamarindle` first in PATH.
#   bench/with-program.sh BUILD_DIR SETTINGS COMMAND…
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:?usage: with-program.sh BUILD_DIR SETTINGS COMMAND…}" && pwd)"
settings=${2:?usage: with-program.sh BUILD_DIR SETTINGS COMMAND…}
shift 2
if [[ -z ${TAMARINDLE_BENCH_SESSION:-} ]]; then
  export TAMARINDLE_BENCH_SESSION=1
  exec "$here/../tests/support/with-private-xdg" \
    dbus-run-session -- "$0" "$build" "$settings" "$@"
fi

# shellcheck source=bench/common.sh
source "$here/common.sh"
mkdir -p "$XDG_CONFIG_HOME/com.tamarindle.Tamarindle"
printf '%s\n' "$settings" >"$XDG_CONFIG_HOME/com.tamarindle.Tamarindle/defaults.json"
TAMARINDLE_CGROUP="$(cpu_cgroup program)"
TAMARINDLE_COMMAND_CGROUP="$(cpu_cgroup command)"
export TAMARINDLE_CGROUP TAMARINDLE_COMMAND_CGROUP
(echo "$BASHPID" >"$TAMARINDLE_CGROUP/cgroup.procs" &&
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" exec "$build/Tamarindle/bin/tamarindle") \
  >"$XDG_STATE_HOME/program.log" 2>&1 &
export TAMARINDLE_PID=$!
ended() {
  kill "$TAMARINDLE_PID" 2>/dev/null
  wait "$TAMARINDLE_PID" 2>/dev/null || true
  # What the program started ends with it (its guards see to that).
  for ((i = 0; i < 100; i++)); do
    [[ -s $TAMARINDLE_CGROUP/cgroup.procs ]] || break
    sleep 0.1
  done
  remove_cgroup "$TAMARINDLE_CGROUP"
  remove_cgroup "$TAMARINDLE_COMMAND_CGROUP"
}
trap ended EXIT
owned() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner com.tamarindle.Tamarindle 2>/dev/null | grep -q true
}
for ((i = 0; i < 600; i++)); do
  owned && break
  sleep 0.1
done
owned || { echo "with-program.sh: the program did not start" >&2; exit 1; }
export PATH="$build/Tamarindle/bin:$PATH"
"$@"
