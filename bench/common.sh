# shellcheck shell=bash
# What the benchmark scripts share; sourced, never run:
#   source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
#   bench_folders "NAME.sh BUILD_DIR [WORK_DIR]" "$@"

bench_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# Sets build (BUILD_DIR, absolute), work (WORK_DIR, a fresh temporary folder
# when not given; made if missing) and ffmpeg (the build's staged helper).
bench_folders() {
  local usage=$1
  shift
  build="$(cd "${1:?usage: $usage}" && pwd)"
  work="${2:-$(mktemp -d)}"
  ffmpeg="$build/Tamarindle/Contents/Helpers/ffmpeg"
  mkdir -p "$work"
}

# Makes WORK_DIR/FILE with the staged ffmpeg and the given arguments, once:
# later runs reuse it.
make_input() {
  local file=$1
  shift
  [[ -f "$work/$file" ]] || "$ffmpeg" -v error -nostdin "$@" "$work/$file"
}

# Makes in WORK_DIR, once, the media the trims and conversions are raced on:
# a 60 s 720p H.264/AAC clip and a 60 s stereo MP3.
make_media_inputs() {
  make_input clip-60s.mp4 -f lavfi -i testsrc2=size=1280x720:rate=30:duration=60 -f lavfi -i sine=duration=60 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac
  make_input song-60s.mp3 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=60 -ac 2 -c:a libmp3lame \
    -b:a 192k
}

# Starts COUNT busy loops beside the bench, ended as the shell exits.
start_busy_loops() {
  local count=$1 i
  busy_loops=()
  for ((i = 0; i < count; i++)); do
    bash -c 'while :; do :; done' &
    busy_loops+=($!)
  done
  # shellcheck disable=SC2064
  trap 'kill "${busy_loops[@]}" 2>/dev/null || true' EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  ((count == 0)) || echo "with $count busy loops beside it"
}

# Runs the command, its output dropped and OUTPUT (the first argument)
# removed before and after, and prints "WALL CPU PEAK": seconds, user +
# system seconds, and kilobytes.
measure() {
  local output=$1
  shift
  rm -rf "$output"
  /usr/bin/time -f "%e %U %S %M" -o "$work/measured" "$@" >/dev/null 2>&1
  awk '{ printf "%s %.3f %s\n", $1, $2 + $3, $4 }' "$work/measured" | tail -1
  rm -rf "$output" "$work/measured"
}

# Prints the wall time and peak memory of the command, its output dropped.
timed() {
  local label=$1
  shift
  /usr/bin/time -f "$label %e s, peak %M KB" "$@" 2>&1 >/dev/null | tail -1
}

# Runs every "ffmpeg …" line of a tool's report bare in FOLDER, and prints the
# tool's own time (the report's "seconds:" line) beside theirs and the ratio.
beside_bare_ffmpeg() {
  local label=$1 report=$2 folder=$3 seconds start end line
  seconds="$(sed -n 's/^seconds: //p' <<<"$report")"
  start=$(date +%s.%N)
  while IFS= read -r line; do
    (cd "$folder" && eval "\"$ffmpeg\" ${line#ffmpeg }" >/dev/null 2>&1)
  done < <(grep '^ffmpeg ' <<<"$report")
  end=$(date +%s.%N)
  awk -v label="$label" -v tool="$seconds" -v start="$start" -v end="$end" 'BEGIN {
    bare = end - start
    printf "%-14s tool %7.2f s   bare ffmpeg %7.2f s   ratio %.3f\n", label, tool, bare, tool / bare
  }'
}

# The CPU seconds (user + system) that the running program (TAMARINDLE_PID,
# bench/with-program.sh) and every process below it have used so far: each
# one's own and that of the children it has reaped (a worker's helpers, a
# guard's worker), so that no process of the tree goes uncounted whether it
# still runs or has ended. In clock ticks: fine for work of seconds, too
# coarse for a small command (through_program_cost).
program_cpu() {
  local pid
  # A process's name may hold ") ", so its fields are counted after the last.
  for pid in $(program_tree | tr , ' '); do cat "/proc/$pid/stat" 2>/dev/null; done |
    awk -v tick="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); ticks += $12 + $13 + $14 + $15 } END { print ticks / tick }'
}

# The process ids, comma-separated, of the running program (TAMARINDLE_PID,
# bench/with-program.sh) and every process below it.
program_tree() {
  python3 - "$TAMARINDLE_PID" <<'PYTHON'
import os, sys
root = int(sys.argv[1])
parents = {}
for entry in os.listdir("/proc"):
    if entry.isdigit():
        try:
            with open(f"/proc/{entry}/stat") as f:
                parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
below, found = {root}, True
while found:
    found = False
    for pid, parent in parents.items():
        if parent in below and pid not in below:
            below.add(pid)
            found = True
print(",".join(str(pid) for pid in sorted(below)))
PYTHON
}

# Prints the ffmpeg lines of an strace log of execve (-f -xx -s 1000000),
# each a line of its own, the files of staging folders that are gone now
# made BARE's.
ffmpeg_lines() {
  local trace=$1 bare=$2
  python3 - "$trace" "$bare" <<'PYTHON'
import os, re, shlex, sys
trace, bare = sys.argv[1], sys.argv[2]
def text(hex_string):
    return bytes.fromhex(hex_string.replace("\\x", "")).decode("utf-8", "surrogateescape")
def moved(argument):
    # A file of a staging folder that is gone now: written by an earlier line.
    if argument.startswith("/") and not os.path.isdir(os.path.dirname(argument)):
        return os.path.join(bare, os.path.basename(argument))
    return argument
for line in open(trace, encoding="latin-1"):
    found = re.search(r'execve\("((?:\\x[0-9a-f]{2})*)", \[((?:"(?:\\x[0-9a-f]{2})*"(?:, )?)*)\]', line)
    if not found or not line.rstrip().endswith("= 0"):
        continue
    program = text(found.group(1))
    if os.path.basename(program) != "ffmpeg":
        continue
    arguments = [text(a) for a in re.findall(r'"((?:\\x[0-9a-f]{2})*)"', found.group(2))]
    print(" ".join(shlex.quote(a) for a in [program] + [moved(a) for a in arguments[1:]]))
PYTHON
}

# Starts strace on the running program's whole tree (TAMARINDLE_PID,
# bench/with-program.sh, every process below it and those they start), its
# execve calls logged into TRACE (-xx, whole arguments) for ffmpeg_lines, and
# returns once every process of the tree is traced. end_trace ends it.
trace_program() {
  local trace=$1 pid
  # shellcheck disable=SC2046
  strace -f -qq -xx -s 1000000 -e trace=execve -e signal=none -o "$trace" $(program_tree | tr , '\n' | sed 's/^/-p /') &
  program_tracer=$!
  # A process that has ended (or is a zombie) is never traced.
  for pid in $(program_tree | tr , ' '); do
    until awk '$1 == "State:" && $2 == "Z" { done = 1 } $1 == "TracerPid:" && $2 != 0 { done = 1 }
               END { exit !done }' "/proc/$pid/status" 2>/dev/null || [[ ! -e /proc/$pid ]]; do
      sleep 0.05
    done
  done
}

end_trace() {
  kill -INT "$program_tracer"
  wait "$program_tracer" || true
}

# The milliseconds of a `perf stat -x, -e task-clock` report (0 when the
# processes it watched never ran).
task_clock_ms() {
  awk -F, '$3 == "task-clock" { ms = ($1 ~ /^[0-9.]+$/) ? $1 : 0 } END { print ms + 0 }' "$1"
}

# Makes a control group of its own, NAME, for counting CPU, and prints its
# folder: the kernel counts there, exactly, the CPU of every process moved
# into it and of all they start, ended or still running. Under cgroup v1's
# cpuacct hierarchy where it is mounted, else beneath this shell's own cgroup
# v2. Needs the right to make one (root, or a delegated cgroup v2).
cpu_cgroup() {
  local name="tamarindle-bench-$$-$1" base
  local v2
  v2="$(awk '$3 == "cgroup2" { print $2; exit }' /proc/self/mounts)$(sed -n 's/^0:://p' /proc/self/cgroup)"
  for base in /sys/fs/cgroup/cpuacct "$v2"; do
    [[ -d $base ]] || continue
    if [[ -d $base/$name ]] || mkdir "$base/$name" 2>/dev/null; then
      echo "$base/$name"
      return
    fi
  done
  echo "cpu_cgroup: cannot make a control group to count CPU in (run as root)" >&2
  return 1
}

# The CPU nanoseconds (user + system) the processes of the control group
# (cpu_cgroup) have used so far.
cgroup_cpu_ns() {
  if [[ -f $1/cpuacct.usage ]]; then
    cat "$1/cpuacct.usage"
  else
    awk '$1 == "usage_usec" { print $2 * 1000 }' "$1/cpu.stat"
  fi
}

# Runs the command in the control group, its output dropped.
in_cgroup() {
  local group=$1
  shift
  (echo "$BASHPID" >"$group/cgroup.procs" && exec "$@") >/dev/null
}

# Removes the control group once its processes are gone. Never fails.
remove_cgroup() {
  rmdir "$1" 2>/dev/null || true
}

# The control group that commands are counted in (peer_cost,
# through_program_cost), made on first use and removed as the shell exits.
command_cgroup() {
  if [[ -z ${TAMARINDLE_COMMAND_CGROUP:-} ]]; then
    TAMARINDLE_COMMAND_CGROUP="$(cpu_cgroup command)"
    # shellcheck disable=SC2064
    trap "remove_cgroup '$TAMARINDLE_COMMAND_CGROUP'" EXIT
  fi
}

# Runs the command, its output dropped, and prints "WALL CPU" in seconds: its
# wall time, and the CPU (user + system) of the command and of the running
# program's whole tree (the control group bench/with-program.sh starts it in,
# TAMARINDLE_CGROUP: every worker, copy and helper, those started meanwhile
# included, ended or not) from the command's start until TREE_SETTLE seconds
# (1 by default) after its end, so that what the program does for the
# command after answering it counts too.
through_program_cost() {
  local before after start end status=0
  command_cgroup
  before=$(($(cgroup_cpu_ns "$TAMARINDLE_CGROUP") + $(cgroup_cpu_ns "$TAMARINDLE_COMMAND_CGROUP")))
  start=$(date +%s.%N)
  in_cgroup "$TAMARINDLE_COMMAND_CGROUP" "$@" || status=$?
  end=$(date +%s.%N)
  sleep "${TREE_SETTLE:-1}"
  after=$(($(cgroup_cpu_ns "$TAMARINDLE_CGROUP") + $(cgroup_cpu_ns "$TAMARINDLE_COMMAND_CGROUP")))
  awk -v s="$start" -v e="$end" -v ns="$((after - before))" 'BEGIN { printf "%.3f %.4f\n", e - s, ns / 1e9 }'
  return "$status"
}

# Runs the peer's command, its output dropped, and prints "WALL CPU" in
# seconds, its CPU (its children's included) counted as through_program_cost
# counts the program's.
peer_cost() {
  local before after start end status=0
  command_cgroup
  before=$(cgroup_cpu_ns "$TAMARINDLE_COMMAND_CGROUP")
  start=$(date +%s.%N)
  in_cgroup "$TAMARINDLE_COMMAND_CGROUP" "$@" 2>/dev/null || status=$?
  end=$(date +%s.%N)
  after=$(cgroup_cpu_ns "$TAMARINDLE_COMMAND_CGROUP")
  awk -v s="$start" -v e="$end" -v ns="$((after - before))" 'BEGIN { printf "%.3f %.4f\n", e - s, ns / 1e9 }'
  return "$status"
}

# Reads "SIDE WALL CPU LOAD" lines of interleaved pairs, ours ("engine")
# first or second in each, and prints LABEL with the median of the pairs'
# ratios (ours / the peer's) of CPU and of wall time, the lowest beside it,
# each side's median, and the 1-minute load average over the pairs.
pair_ratios() {
  awk -v label="$1" '
    function median(list, n,    v, i, j, t) {
      for (i = 1; i <= n; i++) v[i] = list[i]
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    function least(list, n,    i, m) { m = list[1]; for (i = 2; i <= n; i++) if (list[i] < m) m = list[i]; return m }
    NF == 4 {
      k = ++seen[$1]; wall[$1, k] = $2; cpu[$1, k] = $3
      if (!load_n++ || $4 < low) low = $4
      if ($4 > high) high = $4
    }
    END {
      n = seen["engine"] < seen["peer"] ? seen["engine"] : seen["peer"]
      for (i = 1; i <= n; i++) {
        rc[i] = cpu["engine", i] / cpu["peer", i]; rw[i] = wall["engine", i] / wall["peer", i]
        ec[i] = cpu["engine", i]; pc[i] = cpu["peer", i]; ew[i] = wall["engine", i]; pw[i] = wall["peer", i]
      }
      printf "%-34s CPU %5.2f× (min %4.2f×) %8.3f s / %8.3f s   wall %5.2f× (min %4.2f×) %7.3f s / %7.3f s   %d pairs, load %.1f-%.1f\n",
        label, median(rc, n), least(rc, n), median(ec, n), median(pc, n),
        median(rw, n), least(rw, n), median(ew, n), median(pw, n), n, low, high
    }'
}

# Removes what a race wrote: OUTPUT is a path, or a folder and a file name
# pattern ("FOLDER/*.jpg") for results written beside their sources.
remove_output() {
  local output=$1
  if [[ $(basename "$output") == *'*'* ]]; then
    find "$(dirname "$output")" -maxdepth 1 -name "$(basename "$output")" -delete
    sync -f "$(dirname "$output")"  # neither side pays for the other's writes
  else
    rm -rf "$output"
  fi
}

# Inside the program's session (bench/with-program.sh): the command asked of
# the running program (its output, the second argument, removed before and
# after; see remove_output) and, after "vs", its peer, in RUNS interleaved
# pairs, which of the two goes first alternating from pair to pair. Prints
# the pairs' ratios (pair_ratios): the CPU of ours is the command's own and
# what the program and its workers and helpers used meanwhile
# (through_program_cost), the peer's its own (peer_cost). Unless RACE_WARMUP
# is 0, ours runs once before, unmeasured, as the session's first call
# (which starts a worker). With RACE_PAUSE set, each run of either side comes
# after that many seconds of rest, as a user's single command after a pause
# does. With RACE_KEEP=1 the program's results stay until the end, as a
# user's do (the peer then writes its own file, which it overwrites). With
# RACE_CLEAN set, that command runs, unmeasured, before each run of either
# side. With RACE_PEER_THROUGH=1 the peer asks the running program too, and
# is counted as ours is.
# Runs the functions OURS and THEIRS RUNS times each, which of the two goes
# first alternating, each in a subshell of its own, and prints the line each
# run prints.
interleaved() {
  # Names of their own: bash lets the functions see these, and the callers'
  # own variables are called ours and theirs.
  local interleaved_runs=$1 interleaved_ours=$2 interleaved_theirs=$3 interleaved_run
  for ((interleaved_run = 0; interleaved_run < interleaved_runs; interleaved_run++)); do
    if ((interleaved_run % 2 == 0)); then
      echo "$("$interleaved_ours")"
      echo "$("$interleaved_theirs")"
    else
      echo "$("$interleaved_theirs")"
      echo "$("$interleaved_ours")"
    fi
  done
}

program_race() {
  local label=$1 output=$2 runs=$3
  shift 3
  local -a ours=() theirs=()
  local side=ours argument figures=""
  for argument in "$@"; do
    if [[ $side == ours && $argument == vs ]]; then side=theirs; continue; fi
    if [[ $side == ours ]]; then ours+=("$argument"); else theirs+=("$argument"); fi
  done
  run_ours() {
    [[ ${RACE_KEEP:-0} == 1 ]] || remove_output "$output"
    ${RACE_CLEAN:-:}
    sleep "${RACE_PAUSE:-0}"
    echo "engine $(through_program_cost "${ours[@]}") $(cut -d' ' -f1 /proc/loadavg)"
  }
  run_theirs() {
    [[ ${RACE_KEEP:-0} == 1 ]] || remove_output "$output"
    ${RACE_CLEAN:-:}
    sleep "${RACE_PAUSE:-0}"
    local cost=peer_cost
    [[ ${RACE_PEER_THROUGH:-0} == 1 ]] && cost=through_program_cost
    echo "peer $($cost "${theirs[@]}") $(cut -d' ' -f1 /proc/loadavg)"
  }
  remove_output "$output"
  if [[ ${RACE_WARMUP:-1} != 0 ]]; then "${ours[@]}" >/dev/null; fi
  figures="$(interleaved "$runs" run_ours run_theirs)"
  remove_output "$output"
  pair_ratios "$label" <<<"$figures"
}

# program_race with the arguments after BUILD_DIR, asked of that build's
# program, started for it in a session of its own (bench/with-program.sh).
race_through_program() {
  local build=$1
  shift
  "$bench_dir/with-program.sh" "$build" '{"hasCompletedOnboarding": true}' "$bench_dir/program-race.sh" "$@"
}
