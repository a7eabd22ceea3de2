"""What the benches that drive the running program's windows share: X input
and pixels, the program's controls found over AT-SPI, a file handed to the
program as a file manager hands it over, and the screen saved for a look
afterwards.

Imported by the bench/editor-*.py drivers, which run inside the program's
session (its own X server, session bus and accessibility bus), by Debian's
python3, which has python3-pyatspi and python3-xlib. Screens are saved into
the folder EDITOR_SCREENS names, when set.
"""

import os
import subprocess
import sys
import time

import pyatspi
from Xlib import X, Xatom
from Xlib import display as xdisplay
from Xlib.ext import xtest
from Xlib.protocol import event as xevent

APP = "tamarindle"
# Every wait gives up after this: the machine may be busy, but not forever.
PATIENCE = 180


class Screen:
    """Pixels read from the X server, and X input sent through XTEST."""

    def __init__(self):
        self.display = xdisplay.Display()
        self.root = self.display.screen().root

    def row(self, x, y, width):
        """The brightest channel of each pixel of a row, 0-255."""
        data = self.root.get_image(x, y, width, 1, X.ZPixmap, 0xFFFFFFFF).data
        return [max(data[i], data[i + 1], data[i + 2]) for i in range(0, 4 * width, 4)]

    def point(self, x, y):
        xtest.fake_input(self.display, X.MotionNotify, x=int(x), y=int(y))
        self.display.sync()

    def click(self, button=1):
        xtest.fake_input(self.display, X.ButtonPress, button)
        xtest.fake_input(self.display, X.ButtonRelease, button)
        self.display.sync()

    def drag(self, start, end, steps=20):
        """Presses the first button at START, moves to END in steps, as a
        hand does, and lets go there."""
        self.point(*start)
        xtest.fake_input(self.display, X.ButtonPress, 1)
        self.display.sync()
        for step in range(1, steps + 1):
            time.sleep(0.02)
            self.point(start[0] + (end[0] - start[0]) * step / steps, start[1] + (end[1] - start[1]) * step / steps)
        xtest.fake_input(self.display, X.ButtonRelease, 1)
        self.display.sync()

    def windows_named(self, title):
        name_atom = self.display.intern_atom("_NET_WM_NAME")
        utf8 = self.display.intern_atom("UTF8_STRING")
        clients = self.root.get_full_property(self.display.intern_atom("_NET_CLIENT_LIST"), Xatom.WINDOW)
        found = []
        for window_id in clients.value if clients else []:
            window = self.display.create_resource_object("window", window_id)
            try:
                name = window.get_full_property(name_atom, utf8)
            except Exception:
                continue
            if name is not None and name.value.decode("utf-8", "replace") == title:
                found.append(window)
        return found

    def close(self, title):
        """Asks the window manager to close the window, as its close button does."""
        close_atom = self.display.intern_atom("_NET_CLOSE_WINDOW")
        for window in self.windows_named(title):
            message = xevent.ClientMessage(window=window, client_type=close_atom, data=(32, [0, 2, 0, 0, 0]))
            self.root.send_event(message, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.display.sync()
        until(lambda: not self.windows_named(title), "the window %r to close" % title)


def until(condition, what, patience=PATIENCE):
    deadline = time.monotonic() + patience
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            save_screen("gave-up")
            raise SystemExit("%s: gave up waiting for %s" % (os.path.basename(sys.argv[0]), what))
        time.sleep(0.05)


def showing(accessible):
    states = accessible.getState()
    return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)


def search(node, role, name, depth=0):
    if node is None or depth > 40:
        return None
    try:
        if node.getRoleName() in role and name(node.name or "") and showing(node):
            return node
        for index in range(node.childCount):
            found = search(node.getChildAtIndex(index), role, name, depth + 1)
            if found is not None:
                return found
    except Exception:
        return None  # a control that went away while it was read
    return None


def find(window, role, name, patience=PATIENCE):
    """The program's control of that role (or one of those roles) whose name
    is `name` (or, with a trailing "…", starts with it), in its window of
    that title, once it is shown."""
    roles = role if isinstance(role, tuple) else (role,)
    test = (lambda text: text.startswith(name[:-1])) if name.endswith("…") else (lambda text: text == name)

    def look():
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            if application is None or application.name != APP:
                continue
            for child in range(application.childCount):
                root = application.getChildAtIndex(child)
                if root is not None and root.name == window:
                    found = search(root, roles, test)
                    if found is not None:
                        return found
        return None

    return until(look, "%s %r in %r" % (role, name, window), patience)


def extents(accessible):
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def centre(accessible):
    x, y, width, height = extents(accessible)
    return x + width // 2, y + height // 2


def load():
    with open("/proc/loadavg") as average:
        return " ".join(average.read().split()[:3])


def hand_over(file):
    """Hands the file to the program over its bus, as a file manager does:
    its window shows the tools for it."""
    uri = "file://" + file
    until(lambda: subprocess.run(["gdbus", "call", "--session", "--dest", "com.tamarindle.Tamarindle",
                                  "--object-path", "/com/tamarindle/Tamarindle", "--method",
                                  "org.freedesktop.Application.Open", "['%s']" % uri, "{}"],
                                 capture_output=True).returncode == 0, "the program to take the file")


def save_screen(name):
    folder = os.environ.get("EDITOR_SCREENS")
    if folder:
        subprocess.run(["import", "-window", "root", os.path.join(folder, name + ".png")], check=False)
