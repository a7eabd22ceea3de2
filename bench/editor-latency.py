#!/usr/bin/python3
"""Drives the running program's video editors as a person does, and times
what the screen shows.

Run by bench/editor-latency-bench.sh inside the program's session (its own X
server, session bus and accessibility bus; TAMARINDLE_PID is the program's
process id), by Debian's python3, which has python3-pyatspi and python3-xlib.

  editor-latency.py FFMPEG FILM LABEL

FILM's frames carry their number along the top: two bands of 16 blocks, each
an eighth of the picture's height, the upper one the number's bits (the first
block the highest, white for 1), the lower one their complement, so that a
picture read halfway or not yet shown reads as no number at all. The film is
handed to the program as a file manager hands it over, the tool's tile is
clicked in the picker that opens, the playhead is set over AT-SPI, the frame
buttons are clicked by X input, and the screen is read every few milliseconds
until the number changes.
"""

import argparse
import concurrent.futures
import os
import random
import statistics
import subprocess
import sys
import threading
import time

import pyatspi

from editor_session import PATIENCE, Screen, centre, extents, find, hand_over, load, save_screen, until

# Between one shown frame and the next action: a person looks at the still.
LOOK = 0.3
POLL = 0.002


class Picture:
    """The film's picture where it stands on screen, fitted into a box."""

    def __init__(self, screen, box, aspect):
        self.screen = screen
        x, y, width, height = box
        if width / height > aspect:
            self.width, self.height = round(height * aspect), height
        else:
            self.width, self.height = width, round(width / aspect)
        self.x = x + (width - self.width) // 2
        self.y = y + (height - self.height) // 2

    def number(self):
        """The frame number painted on the picture shown, or None."""
        bands = []
        for fraction in (1 / 16, 3 / 16):
            pixels = self.screen.row(self.x, self.y + int(self.height * fraction), self.width)
            bits = 0
            for block in range(16):
                bits = bits << 1 | (pixels[int((block + 0.5) * self.width / 16)] > 127)
            bands.append(bits)
        return bands[0] if bands[0] ^ bands[1] == 0xFFFF else None


def painted_number(ffmpeg, film, seconds):
    """The number of the frame that `ffmpeg -ss SECONDS -i FILM` gives."""
    raw = subprocess.run([ffmpeg, "-v", "error", "-nostdin", "-ss", "%.6f" % seconds, "-i", film, "-frames:v", "1",
                          "-vf", "crop=iw:ih/4:0:0,scale=16:2:flags=area,format=gray", "-f", "rawvideo", "-"],
                         capture_output=True, check=True).stdout
    if len(raw) < 32:
        return None
    bits = [int(value > 127) for value in raw[:32]]
    upper = int("".join(map(str, bits[:16])), 2)
    lower = int("".join(map(str, bits[16:])), 2)
    return upper if upper ^ lower == 0xFFFF else None


class Workers:
    """The program's engine workers, watched over /proc every 50 ms: when each
    was first and last seen."""

    def __init__(self, program):
        self.program = program
        self.seen = {}
        self.lock = threading.Lock()
        self.stopped = threading.Event()
        threading.Thread(target=self.watch, daemon=True).start()

    def tree(self):
        parents, names = {}, {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    line = stat.read()
            except OSError:
                continue
            name, rest = line.split("(", 1)[1].rsplit(")", 1)
            parents[int(entry)] = int(rest.split()[1])
            names[int(entry)] = name
        below = {self.program}
        grown = True
        while grown:
            grown = False
            for pid, parent in parents.items():
                if parent in below and pid not in below:
                    below.add(pid)
                    grown = True
        return [pid for pid in below if names.get(pid, "").startswith("tamarindle-engi")]

    def watch(self):
        while not self.stopped.is_set():
            now = time.monotonic()
            workers = self.tree()
            with self.lock:
                for pid in workers:
                    self.seen.setdefault(pid, [now, now])[1] = now
            time.sleep(0.05)

    def alive(self):
        return len(self.tree())

    def ended_between(self, start, end):
        """Workers seen alive after `start` that had ended by `end`."""
        with self.lock:
            return sum(1 for first, last in self.seen.values() if start <= last < end - 0.1)


class SnapshotsEditor:
    """The Video Snapshots editor's controls and its still on screen."""

    def __init__(self, screen, window, aspect):
        self.screen = screen
        self.window = window
        self.slider = find(window, "slider", "Playhead position in seconds")
        self.value = self.slider.queryValue()
        self.next = find(window, "push button", "Next frame")
        self.previous = find(window, "push button", "Previous frame")
        self.add = find(window, "push button", "Add Current Frame")
        # A label showing a picture is an image to assistive technologies.
        still = find(window, ("image", "label"), "Video preview at …")
        self.picture = Picture(screen, extents(still), aspect)
        until(lambda: self.picture.number() is not None, "the first still")
        self.shown = self.picture.number()

    def position(self):
        return float(self.value.currentValue)

    def idle(self):
        """Whether the editor has the frame for its playhead: "Add Current
        Frame" waits for it."""
        self.add.clear_cache()
        return self.add.getState().contains(pyatspi.STATE_ENABLED)

    def settled(self, before):
        """Whether the editor moved its playhead and has its frame: the frame
        it shows may be the one it showed before."""
        return self.position() != before and self.idle()

    def wait_change(self, start, before):
        """Seconds from `start` until the screen shows another frame; None
        when the editor settled on the same picture."""
        deadline = start + PATIENCE
        checked = start
        # Settled at two checks in a row: the still comes a paint after the
        # editor has it.
        quiet = 0
        while True:
            number = self.picture.number()
            now = time.monotonic()
            if number is not None and number != self.shown:
                self.shown = number
                return now - start
            if now - checked > 0.25:
                checked = now
                quiet = quiet + 1 if self.settled(before) and self.picture.number() == self.shown else 0
                if quiet == 2:
                    return None
            if now > deadline:
                raise SystemExit("editor-latency: no new still within %d s" % PATIENCE)
            time.sleep(POLL)

    def move(self, seconds):
        before = self.position()
        start = time.monotonic()
        self.value.currentValue = seconds
        return self.wait_change(start, before)

    def press(self, button):
        before = self.position()
        self.screen.point(*centre(button))
        time.sleep(0.05)
        start = time.monotonic()
        self.screen.click()
        return self.wait_change(start, before)


def series(label, runs):
    """Prints the median and max of the timed runs; runs are (seconds or
    None, time asked, number shown)."""
    timed = [seconds for seconds, _, _ in runs if seconds is not None]
    unchanged = len(runs) - len(timed)
    if len(runs) == 1:
        figures = "%.3f s" % timed[0] if timed else "no new frame"
    else:
        figures = "median %.3f s, max %.3f s over %d" % (statistics.median(timed), max(timed), len(timed)) \
            if timed else "no new frame"
    print("  %-32s %s%s" % (label, figures, ", %d left the picture as it was" % unchanged if unchanged else ""))


def check(series_runs, ffmpeg, film):
    """Prints for each (label, runs, tolerance) how many shown frames are
    ffmpeg's frame for their time. Times read from the slider are in
    milliseconds: with `tolerance`, ffmpeg's frame half a millisecond either
    side counts (the second side asked only when the first does not
    match)."""
    answer = {}

    def ask(times):
        # After the timed part, four at a time.
        times = sorted(set(times) - answer.keys())
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            answer.update(zip(times, pool.map(lambda t: painted_number(ffmpeg, film, t), times)))

    def sides(seconds, tolerance):
        return [seconds + 0.0005, max(seconds - 0.0005, 0)] if tolerance else [seconds]

    runs = [(seconds, shown, tolerance) for _, series, tolerance in series_runs for _, seconds, shown in series]
    ask(sides(seconds, tolerance)[0] for seconds, _, tolerance in runs)
    ask(sides(seconds, tolerance)[-1] for seconds, shown, tolerance in runs
        if answer[sides(seconds, tolerance)[0]] != shown)
    for label, series, tolerance in series_runs:
        wrong = []
        for _, seconds, shown in series:
            answers = sorted({answer.get(t) for t in sides(seconds, tolerance)} - {None}, key=str)
            if shown not in answers:
                wrong.append("%.3f s: shown %s, ffmpeg's %s" % (seconds, shown, "/".join(map(str, answers))))
        print("  %-32s %d of %d are ffmpeg's frame for their time%s" % (
            label, len(series) - len(wrong), len(series), "; wrong: " + "; ".join(wrong) if wrong else ""))


def thumbnails_shown(screen, strip):
    """Whether all eight places of the timeline strip show a picture: the
    middle third of each, along the strip's middle, is no longer black."""
    x, y, width, _ = strip
    pixels = screen.row(x, y + 44, width)
    cell = width / 8
    for place in range(8):
        middle = pixels[int(place * cell + cell / 3):int(place * cell + 2 * cell / 3)]
        if sum(1 for value in middle if value > 40) < len(middle) / 2:
            return False
    return True


def time_thumbnails(screen, film, name):
    """Seconds from the Trim Video tile's click to eight thumbnails shown."""
    hand_over(film)
    tile = find(name, "push button", "Trim Video")
    screen.point(*centre(tile))
    time.sleep(0.1)
    start = time.monotonic()
    screen.click()
    window = "Trim Video — " + name
    strip = extents(find(window, "slider", "Video preview position"))
    found = time.monotonic() - start
    first = True
    while not thumbnails_shown(screen, strip):
        first = False
        if time.monotonic() - start > PATIENCE:
            raise SystemExit("editor-latency: the timeline showed no eight thumbnails")
        time.sleep(POLL)
    seconds = time.monotonic() - start
    save_screen("trim-video")
    screen.close(window)
    # Shown before the strip was found over AT-SPI: the figure is an upper bound.
    return seconds, first, found


def open_snapshots(screen, film, name, aspect):
    hand_over(film)
    above = find(name, "push button", "Trim Video")
    screen.point(*centre(above))
    time.sleep(0.1)
    for _ in range(10):
        screen.click(5)
        time.sleep(0.05)
    tile = find(name, "push button", "Video Snapshots")
    screen.point(*centre(tile))
    time.sleep(0.1)
    screen.click()
    return SnapshotsEditor(screen, "Video Snapshots — " + name, aspect)


def film_facts(ffmpeg, film):
    probe = subprocess.run([os.path.join(os.path.dirname(ffmpeg), "ffprobe"), "-v", "error", "-select_streams", "v:0",
                            "-show_entries", "stream=width,height,r_frame_rate:format=duration", "-of",
                            "default=noprint_wrappers=1", film], capture_output=True, text=True, check=True).stdout
    facts = dict(line.split("=", 1) for line in probe.split())
    numerator, denominator = facts["r_frame_rate"].split("/")
    return int(facts["width"]) / int(facts["height"]), float(facts["duration"]), int(numerator) / int(denominator)


def time_moves(editor, workers, duration, rate):
    """20 playhead moves to random times, each once the last still is seen."""
    moves = []
    started = time.monotonic()
    while len(moves) < 20:
        seconds = random.randrange(1000, int((duration - 1) * 1000)) / 1000
        if abs(seconds - editor.position()) < 2 / rate:
            continue
        moves.append((editor.move(seconds), seconds, editor.shown))
        time.sleep(LOOK)
    series("playhead move → still", moves)
    ended = workers.ended_between(started, time.monotonic())
    print("  %-32s %d ended, %d running" % ("workers during the moves", ended, workers.alive()))
    save_screen("video-snapshots")
    return moves


def time_steps(editor, button, label, runs=20):
    steps = []
    for _ in range(runs):
        seconds = editor.press(button)
        steps.append((seconds, editor.position(), editor.shown))
        time.sleep(LOOK)
    series(label, steps)
    return steps


def scrub(editor, workers, ffmpeg, film, duration):
    """20 moves 0.1 s apart, forward, as a hand drags the playhead: the time
    from the last move until its still is shown (or the editor settles on
    another), and the workers that ended meanwhile."""
    start = min(editor.position() + 5, duration - 10)
    times = [round(start + 0.37 * index, 3) for index in range(20)]
    expected = painted_number(ffmpeg, film, times[-1])
    started = time.monotonic()
    for index, seconds in enumerate(times):
        time.sleep(max(0, started + 0.1 * index - time.monotonic()))
        last = time.monotonic()
        editor.value.currentValue = seconds
    checked = last
    quiet = 0
    while True:
        shown = editor.picture.number()
        now = time.monotonic()
        if shown == expected or now - last > PATIENCE:
            break
        if now - checked > 0.25:
            checked = now
            settled = editor.position() == times[-1] and editor.idle() and editor.picture.number() == shown
            quiet = quiet + 1 if settled else 0
            if quiet == 2:
                break
        time.sleep(POLL)
    editor.shown = shown
    time.sleep(1)
    outcome = "last move's still after %.3f s" % (now - last) if shown == expected else \
        "settled on frame %s, ffmpeg's is %s" % (shown, expected)
    print("  %-32s %s; workers ended: %d" % ("20 moves 0.1 s apart", outcome,
                                             workers.ended_between(started, time.monotonic())))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("ffmpeg")
    parser.add_argument("film")
    parser.add_argument("label")
    arguments = parser.parse_args()
    film, ffmpeg = os.path.abspath(arguments.film), arguments.ffmpeg
    name = os.path.basename(film)
    aspect, duration, rate = film_facts(ffmpeg, film)
    random.seed(79)
    screen = Screen()
    workers = Workers(int(os.environ["TAMARINDLE_PID"]))

    print("%s (%s, %.0f s)" % (arguments.label, name, duration))
    print("  load at the start: %s" % load())
    thumbnails, at_once, found = time_thumbnails(screen, film, name)
    print("  %-32s %.3f s%s" % ("8 timeline thumbnails", thumbnails,
                               " (shown already when the strip was found over AT-SPI, %.3f s after the click)"
                               % found if at_once else ""))

    editor = open_snapshots(screen, film, name, aspect)
    time.sleep(LOOK)
    moves = time_moves(editor, workers, duration, rate)
    forward = time_steps(editor, editor.next, "\"Next frame\"")
    backward = time_steps(editor, editor.previous, "\"Previous frame\"")
    time.sleep(30)
    alone = time_steps(editor, editor.next, "left alone 30 s, \"Next frame\"", runs=1)
    time.sleep(LOOK)
    scrub(editor, workers, ffmpeg, film, duration)
    print("  load at the end: %s" % load())

    check([("moves", moves, False), ("\"Next frame\"", forward, True), ("\"Previous frame\"", backward, True),
           ("after 30 s alone", alone, True)], ffmpeg, film)
    screen.close(editor.window)
    time.sleep(2)
    print("  %-32s %d" % ("workers 2 s after it closed", workers.alive()))
    workers.stopped.set()


if __name__ == "__main__":
    sys.exit(main())
