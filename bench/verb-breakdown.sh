#!/usr/bin/env bash
# Where a verb's CPU goes, process by process: the verb asked of the staged
# program already running (bench/with-program.sh), once unmeasured and then
# RUNS times under `perf record` of the program's whole tree (every thread
# of it, and every process it starts meanwhile), sampled at 999 Hz, so that
# a sample is about a millisecond. Prints the milliseconds per verb of each
# part: the program itself, the resident engine workers, the request's copy
# forked from one (and, of that, what reading media facts took: the
# in-process reader's opening of a file), the guards its helpers start
# through, and each helper by name; beside them the verb's own CPU (perf
# stat). Use it to see what a line's extra over its peer is made of; the
# figures of the lines themselves are the races' (program_race), as sampling
# costs a little of its own. Needs perf with the right to watch the
# program's processes (root, or perf_event_paranoid at most 1).
# RESULT is what the verb writes (removed after each run; see
# remove_output of bench/common.sh).
#   bench/verb-breakdown.sh BUILD_DIR RUNS RESULT VERB…
#   bench/verb-breakdown.sh build 5 ~/clip.mp3 tamarindle convert --to mp3 ~/clip.mp4
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/common.sh
source "$here/common.sh"

if [[ ${1-} == --inside ]]; then
  runs=$2 output=$3 data=$4
  shift 4
  remove_output "$output"
  "$@" >/dev/null
  remove_output "$output"
  perf record -q -F 999 --call-graph dwarf,8192 -o "$data" -p "$(program_tree)" 2>/dev/null &
  recorder=$!
  # perf has attached once its file has a header.
  until [[ -s $data ]]; do sleep 0.05; done
  verb_ms=0
  for ((i = 0; i < runs; i++)); do
    ms=$(perf stat -x, -e task-clock "$@" 2>&1 >/dev/null | awk -F, '$3 == "task-clock" { print $1 }')
    verb_ms=$(awk -v a="$verb_ms" -v b="${ms:-0}" 'BEGIN { print a + b }')
    # What the program does for the verb after answering it counts too, as
    # the races count it (TREE_SETTLE of bench/common.sh).
    sleep "${TREE_SETTLE:-1}"
    remove_output "$output"
  done
  kill -INT "$recorder"
  wait "$recorder" || true
  echo "$verb_ms" >"$data.verb"
  echo "$TAMARINDLE_PID" >"$data.program"
  exit
fi

build="$(cd "${1:?usage: verb-breakdown.sh BUILD_DIR RUNS RESULT VERB…}" && pwd)"
runs=${2:?usage: verb-breakdown.sh BUILD_DIR RUNS RESULT VERB…}
output=${3:?usage: verb-breakdown.sh BUILD_DIR RUNS RESULT VERB…}
shift 3
data="$(mktemp -d)/perf.data"
[[ -n ${KEEP_DATA:-} ]] && echo "data: $data"
trap '[[ -n ${KEEP_DATA:-} ]] || rm -rf "$(dirname "$data")"' EXIT
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
"$here/with-program.sh" "$build" '{"hasCompletedOnboarding": true}' "$0" --inside "$runs" "$output" "$data" "$@"
# The samples come on standard input: the reckoning is handed over as text.
read -r -d '' breakdown <<'PYTHON' || true
import collections, re, sys
program, runs, verb_ms = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
parent, name, born = {}, {}, set()
samples = collections.Counter()
facts = collections.Counter()  # samples inside the in-process media reader
current = None
def close():
    global current
    if current:
        pid, frames = current
        samples[pid] += 1
        if any("MediaInput::MediaInput" in frame for frame in frames):
            facts[pid] += 1
    current = None
for line in sys.stdin:
    fork = re.search(r"PERF_RECORD_FORK\((\d+):(\d+)\):\((\d+):(\d+)\)", line)
    if fork:
        if fork.group(1) == fork.group(2):  # a process, not a thread
            parent[int(fork.group(1))] = int(fork.group(3))
            born.add(int(fork.group(1)))
        continue
    comm = re.search(r"PERF_RECORD_COMM(?: exec)?: (.*?):(\d+)/(\d+)", line)
    if comm:
        if comm.group(2) == comm.group(3):
            name[int(comm.group(2))] = comm.group(1)
        continue
    if "PERF_RECORD" in line:
        continue
    if not line.strip():
        close()
    elif not line[0].isspace():
        close()
        head = re.match(r"\s*(.*?)\s+(\d+)(?:/(\d+))?\s", line)
        if head:
            current = (int(head.group(2)), [])
            name.setdefault(current[0], head.group(1))
    elif current:
        current[1].append(line)
close()

def role(pid):
    if pid == program:
        return "the program"
    if pid not in born:
        return "resident workers and their guards"
    label = name.get(pid, "?")
    if label.startswith("tamarindle-engi"):
        return "request copies"
    if label.startswith("tamarindle-guar"):
        return "helpers' guards"
    return "helper " + label
parts = collections.Counter()
for pid, count in samples.items():
    parts[role(pid)] += count
copy_facts = sum(count for pid, count in facts.items() if role(pid) == "request copies")
scale = 1000 / 999 / runs
print(f"{'the verb (client)':<40} {verb_ms / runs:8.1f} ms")
for label, count in sorted(parts.items(), key=lambda item: -item[1]):
    print(f"{label:<40} {count * scale:8.1f} ms")
    if label == "request copies" and copy_facts:
        print(f"{'  of which reading media facts':<40} {copy_facts * scale:8.1f} ms")
print(f"{'all (perf samples + the verb)':<40} {sum(parts.values()) * scale + verb_ms / runs:8.1f} ms per verb, {runs} runs")
PYTHON
perf script -i "$data" -F comm,pid,tid,time,ip,sym --show-task-events 2>/dev/null |
  python3 -c "$breakdown" "$(cat "$data.program")" "$runs" "$(cat "$data.verb")"
