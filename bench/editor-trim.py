#!/usr/bin/python3
"""Runs a trim as a person does, through the running program's editor, once
for each line read on the standard input.

Run by bench/editor-trim-bench.sh inside the program's session (its own X
server, session bus and accessibility bus; XDG_STATE_HOME/program.log is the
program's log), by Debian's python3, which has python3-pyatspi and
python3-xlib.

  editor-trim.py TOOL FILE START END

TOOL is the editor's title ("Trim Audio", "Trim Video"). On "open", FILE is
handed to the program as a file manager hands it over, the tool's tile is
clicked in the picker that opens, the editor's handles are dragged by X
input to START and END seconds and stepped over AT-SPI to within 0.005 s,
the screen is saved, and once the program's tree has been idle for a moment,
"ready START END" is printed with the range set. On "press", "Apply" is
clicked by X input, and once the job has finished in the program (its log
says so) with its result beside FILE, the seconds from the click are
printed; the result is removed at the next "open" or at the end.
"""

import argparse
import os
import re
import sys
import time

import pyatspi

from editor_session import Screen, centre, extents, find, hand_over, save_screen, until

# Closer than this, the handles are stepped; a step is 0.01 s.
STEP = 0.01


def cgroup_seconds():
    """The CPU seconds the program's whole tree has used so far."""
    folder = os.environ["TAMARINDLE_CGROUP"]
    try:
        with open(os.path.join(folder, "cpuacct.usage")) as usage:
            return int(usage.read()) / 1e9
    except FileNotFoundError:
        with open(os.path.join(folder, "cpu.stat")) as stat:
            fields = dict(line.split() for line in stat)
        return int(fields["usage_usec"]) / 1e6


def wait_idle():
    """Until the program's tree uses under 2 % of a processor over half a
    second: the editor's preview work before the press is not the trim's."""
    def quiet():
        before = cgroup_seconds()
        time.sleep(0.5)
        return cgroup_seconds() - before < 0.01
    until(quiet, "the program to settle")


class Log:
    """The program's log, for the lines of the jobs that finished."""

    def __init__(self):
        self.path = os.path.join(os.environ["XDG_STATE_HOME"], "program.log")

    def finished(self):
        with open(self.path, encoding="utf-8", errors="replace") as log:
            return re.findall(r"^jobs: Finished \S+: (\S+)$", log.read(), re.MULTILINE)


def handle_value(handle):
    handle.clear_cache()
    return float(handle.queryValue().currentValue)


def step(handle, target):
    """Steps the handle over AT-SPI until it is within half a step of the
    target."""
    action = handle.queryAction()
    names = {action.getName(index).lower(): index for index in range(action.nActions)}
    for _ in range(200):
        value = handle_value(handle)
        if abs(value - target) <= STEP / 2:
            return value
        action.doAction(names["increase" if value < target else "decrease"])
        until(lambda: handle_value(handle) != value, "the handle to take a step")
    raise SystemExit("editor-trim: the handle did not come to %.2f s" % target)


def set_bound(screen, handle, strip, duration, target):
    """Drags the handle to the target, as a hand does, then steps it there."""
    width = extents(strip)[2]
    for _ in range(3):
        value = handle_value(handle)
        if abs(value - target) < 0.2:
            break
        x, y = centre(handle)
        screen.drag((x, y), (x + (target - value) * width / duration, y))
        time.sleep(0.2)
    return step(handle, target)


class Editor:
    def __init__(self, tool, file, start, end):
        self.tool, self.file, self.start, self.end = tool, file, start, end
        self.name = os.path.basename(file)
        self.window = "%s — %s" % (tool, self.name)
        self.screen = Screen()
        self.log = Log()
        self.opened = 0
        self.result = None

    def open(self):
        # Removed only now: what the program does once it is gone is not the
        # trim's either.
        if self.result:
            os.remove(self.result)
            self.result = None
        hand_over(self.file)
        tile = find(self.name, "push button", self.tool)
        self.screen.point(*centre(tile))
        time.sleep(0.1)
        self.screen.click()
        self.apply = find(self.window, "push button", "Apply")
        until(lambda: self.apply.getState().contains(pyatspi.STATE_ENABLED), "the editor to load")
        strip = find(self.window, "slider", "Playback position" if self.tool == "Trim Audio"
                     else "Video preview position")
        end_handle = find(self.window, "slider", "Trim end")
        # The editor opens with the whole file kept.
        duration = handle_value(end_handle)
        # The end first: the start may not pass it.
        end = set_bound(self.screen, end_handle, strip, duration, self.end)
        start = set_bound(self.screen, find(self.window, "slider", "Trim start"), strip, duration, self.start)
        self.opened += 1
        save_screen("%s-%d" % (self.tool.lower().replace(" ", "-"), self.opened))
        wait_idle()
        self.before = set(os.listdir(os.path.dirname(self.file)))
        self.screen.point(*centre(self.apply))
        return start, end

    def press(self):
        finished = len(self.log.finished())
        folder = os.path.dirname(self.file)
        begun = time.monotonic()
        self.screen.click()

        def made():
            # Its result is named after FILE; another trim's may still be
            # on its way out.
            stem = os.path.splitext(self.name)[0]
            return {name for name in set(os.listdir(folder)) - self.before if name.startswith(stem)}

        def done():
            states = self.log.finished()
            return len(states) > finished and (states[finished] != "succeeded" or made())
        until(done, "the trim to finish")
        seconds = time.monotonic() - begun
        state = self.log.finished()[finished]
        made = made()
        if state != "succeeded" or len(made) != 1:
            raise SystemExit("editor-trim: the trim ended %s, making %s" % (state, sorted(made) or "nothing"))
        self.result = os.path.join(folder, made.pop())
        return seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("file")
    parser.add_argument("start", type=float)
    parser.add_argument("end", type=float)
    arguments = parser.parse_args()
    editor = Editor(arguments.tool, os.path.abspath(arguments.file), arguments.start, arguments.end)
    for line in sys.stdin:
        if line.strip() == "open":
            print("ready %.3f %.3f" % editor.open(), flush=True)
        elif line.strip() == "press":
            print("%.3f" % editor.press(), flush=True)
        else:
            raise SystemExit("editor-trim: unknown request %r" % line.strip())
    if editor.result:
        os.remove(editor.result)


if __name__ == "__main__":
    sys.exit(main())
