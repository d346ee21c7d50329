#!/usr/bin/python3
"""The program's key through the shortcut portal, against KDE's real portal
(Plasma 5.27's xdg-desktop-portal-kde and kglobalaccel5, on a private
headless KWin): each key bound in turn, each fired through KGlobalAccel's
D-Bus interface as the desktop does for a key press, the program's key
pressed once for each, never for a shortcut of an earlier binding, and
never for an Activated that another connection of the session forges for
the program's own session and shortcut.

Usage: portal_shortcuts_test.py PROBE (tests/linux/portal_probe.cpp)."""
import os
import re
import select
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from kwin_session import KWinSession  # noqa: E402

# The probe's key name, the shortcut id and the trigger the portal reports.
KEYS = [
    ("print", "capture-print", "Print"),
    ("f12", "capture-f12", "F12"),
    ("home", "capture-home", "Home"),
]
# KDE's portal names the group of a program without an app id after its
# session token: the token itself on Plasma 5, "token_" and the token on Plasma 6.
COMPONENTS = ("/component/vistrel", "/component/token_vistrel")
WAIT = 30.0


def fail(text, kwin=None):
    print("FAIL: " + text)
    if kwin:
        print(kwin.log("kde")[-1500:])
    sys.exit(1)


class Lines:
    """The probe's output, read from its descriptor (no reader's buffer to
    hide a line from select) with a bounded wait for each line."""

    def __init__(self, process):
        self.fd = process.stdout.fileno()
        self.buffer = b""
        self.seen = []

    def _next(self, end):
        while b"\n" not in self.buffer:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return None
            chunk = os.read(self.fd, 4096)
            if not chunk:
                return None
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        self.seen.append(line.decode(errors="replace").strip())
        return self.seen[-1]

    def until(self, wanted):
        end = time.monotonic() + WAIT
        while True:
            line = self._next(end)
            if line is None or line == wanted:
                return line

    def until_count(self, wanted, count):
        end = time.monotonic() + WAIT
        while self.seen.count(wanted) < count:
            if self._next(end) is None:
                return False
        return True

    def rest(self):
        end = time.monotonic() + WAIT
        while self._next(end) is not None:
            pass


def unique_name(kwin, pid):
    """The bus name of the connection that process `pid` holds."""
    bus = ["--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method"]
    names = kwin.gdbus(*bus, "org.freedesktop.DBus.ListNames").stdout.decode()
    for name in re.findall(r"':[0-9.]+'", names):
        owner = kwin.gdbus(*bus, "org.freedesktop.DBus.GetConnectionUnixProcessID", name.strip("'"))
        if owner.returncode == 0 and re.search(r"\b%d\b" % pid, owner.stdout.decode()):
            return name.strip("'")
    return None


def forge_activated(kwin, session, shortcut_id):
    """An Activated for the program's session and shortcut, from a connection not the portal's."""
    result = kwin.run(["gdbus", "emit", "--session", "--object-path", "/org/freedesktop/portal/desktop", "--signal",
                       "org.freedesktop.portal.GlobalShortcuts.Activated", "objectpath '%s'" % session,
                       "'%s'" % shortcut_id, "uint64 0", "@a{sv} {}"], capture_output=True, timeout=30)
    if result.returncode != 0:
        fail("gdbus emit: %s" % result.stderr.decode(errors="replace"))


def bound_component(kwin):
    """KGlobalAccel's group of the probe's shortcuts, of those KDE's portal may name."""
    result = kwin.gdbus("--dest", "org.kde.kglobalaccel", "--object-path", "/kglobalaccel",
                        "--method", "org.kde.KGlobalAccel.allComponents")
    if result.returncode != 0:
        fail("allComponents: %s" % result.stderr.decode(errors="replace"), kwin)
    found = re.findall(r"'(/component/[^']*)'", result.stdout.decode())
    named = [c for c in COMPONENTS if c in found]
    if len(named) != 1:
        fail("no single group of %s among KGlobalAccel's %s" % (COMPONENTS, found), kwin)
    return named[0]


def main():
    with KWinSession() as kwin:
        # A copy the session's uid can run wherever the build tree lies.
        probe = os.path.join(kwin.root, os.path.basename(sys.argv[1]))
        shutil.copy(sys.argv[1], probe)
        os.chmod(probe, 0o755)
        kwin.start_portals()
        process = kwin.popen([probe, "keys", KEYS[0][0]], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        lines = Lines(process)
        session = None
        for number, (key, shortcut_id, trigger) in enumerate(KEYS):
            if number:
                process.stdin.write(("key %s\n" % key).encode())
                process.stdin.flush()
            if not lines.until("bound %s %s" % (shortcut_id, trigger)):
                fail("%s was not bound; the probe said %s" % (key, lines.seen), kwin)
            if session is None:
                name = unique_name(kwin, process.pid)
                if not name:
                    fail("the probe's bus name was not found", kwin)
                session = "/org/freedesktop/portal/desktop/session/%s/vistrel" % name[1:].replace(".", "_")
            # Forged first: the portal's own signal, sent after it, is read after it.
            forge_activated(kwin, session, shortcut_id)
            # The shortcuts of the earlier bindings first, then this one's:
            # once this one's signal is read, every earlier one is handled.
            component = bound_component(kwin)
            for _, fired, _ in KEYS[:number + 1]:
                result = kwin.gdbus("--dest", "org.kde.kglobalaccel", "--object-path", component,
                                    "--method", "org.kde.kglobalaccel.Component.invokeShortcut", fired)
                if result.returncode != 0:
                    fail("invokeShortcut %s: %s" % (fired, result.stderr.decode(errors="replace")), kwin)
            if not lines.until("activated %s" % shortcut_id):
                fail("no Activated for %s; the probe said %s" % (shortcut_id, lines.seen), kwin)
            # The probe reports the signal and the program's press from two
            # receivers of the same signal, which Qt may run apart: this
            # binding's press is waited for before the next key is asked.
            if not lines.until_count("pressed", number + 1):
                fail("no press for %s; the probe said %s" % (shortcut_id, lines.seen), kwin)
        process.stdin.write(b"quit\n")
        process.stdin.flush()
        lines.rest()
        process.wait(WAIT)
        presses = lines.seen.count("pressed")
        if presses != len(KEYS):
            fail("%d presses for %d bindings, each fired once: %s" % (presses, len(KEYS), lines.seen), kwin)
    print("ok")


if __name__ == "__main__":
    main()
