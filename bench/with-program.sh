#!/usr/bin/env bash
# Runs COMMAND beside the staged program, which is started for it with XDG
# folders and a session bus of their own (Qt's offscreen platform unless
# QT_QPA_PLATFORM names another) and a settings store holding SETTINGS (a JSON
# object), and ended after it. The bus is configured as a desktop session's
# is, with its generous limits: the tests' own bus keeps the daemon's low
# built-in ones, meant for a handful of callers. The command finds the
# program's process id in TAMARINDLE_PID and the staged `tamarindle` first in
# PATH.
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

mkdir -p "$XDG_CONFIG_HOME/com.tamarindle.Tamarindle"
printf '%s\n' "$settings" >"$XDG_CONFIG_HOME/com.tamarindle.Tamarindle/defaults.json"
# A program asked to speak to assistive technologies registers only with an
# accessibility bus that runs as it starts.
if [[ -n ${QT_LINUX_ACCESSIBILITY_ALWAYS_ON:-} ]]; then
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress >/dev/null
fi
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$build/Tamarindle/bin/tamarindle" >"$XDG_STATE_HOME/program.log" 2>&1 &
export TAMARINDLE_PID=$!
trap 'kill "$TAMARINDLE_PID" 2>/dev/null; wait "$TAMARINDLE_PID" 2>/dev/null || true' EXIT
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
