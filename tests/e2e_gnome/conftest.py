"""Fixtures of the GNOME end-to-end tests: a private headless GNOME Shell 43
for each test (tests/gnome_session.py, as an unprivileged uid with its own
runtime folder, home, session and system bus) with GNOME's own portals, a
record of what the session's bus carries to the shell's dialogs and
notifications, and the real program started inside it as a user would.

    /usr/bin/python3 -m pytest -p no:cacheprovider tests/e2e_gnome --vtrl VTRL --artifacts DIR
"""
import glob
import json
import os
import re
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from e2e_common import check, copy_program, wait_until  # noqa: E402
from e2e_fixtures import SessionProgram, keep_log, pytest_runtest_makereport  # noqa: E402,F401
from gnome_session import GnomeSession  # noqa: E402
from program_tables import TITLE, X11  # noqa: E402

START_TIMEOUT = 20.0


def pytest_addoption(parser):
    parser.addoption("--vtrl", required=True, help="the vtrl program under test")
    parser.addoption("--resident", required=True, help="the resident library that vtrl loads")
    parser.addoption("--artifacts", required=True, help="folder for what a failed test leaves")


class BusRecord:
    """dbus-monitor on the session's bus: the calls that show the shell's
    permission question (the portal's AccessDialog), the notifications sent
    to the desktop's server, and the key grabs asked of the shell, with the
    answers of the shell and of the notification server."""

    RULES = ["type='method_call',interface='org.freedesktop.impl.portal.Access',member='AccessDialog'",
             "type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
             "type='method_call',interface='org.gnome.Shell',member='GrabAccelerators'",
             "type='method_call',interface='org.gnome.Shell',member='GrabAccelerator'",
             "type='method_return',sender='org.gnome.Shell'",
             "type='method_return',sender='org.freedesktop.Notifications'"]

    def __init__(self, gnome):
        self.gnome = gnome
        self.path = os.path.join(gnome.root, "bus.log")
        self.file = open(self.path, "wb")
        self.process = gnome.popen(["dbus-monitor", "--session"] + self.RULES, stdout=self.file,
                                   stderr=subprocess.STDOUT)
        # Its own name's arrival is the first thing it prints: it watches from then on.
        check(wait_until(lambda: os.path.getsize(self.path) > 0, START_TIMEOUT), "dbus-monitor did not start")

    def text(self):
        self.file.flush()
        with open(self.path, "rb") as f:
            return f.read().decode(errors="replace")

    def questions(self):
        """How many times the shell was asked to show the permission question:
        the portal's own calls, as GNOME 48's portal backend passes each on to
        the shell (GNOME 43's portal asks the shell itself)."""
        result = self.gnome.gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                                  "--method", "org.freedesktop.DBus.GetNameOwner", "org.freedesktop.portal.Desktop")
        owner = re.search(r"'(:[0-9.]+)'", result.stdout.decode())
        check(owner is not None, "no owner of org.freedesktop.portal.Desktop: %s" % result.stderr.decode())
        return sum(1 for line in self.text().splitlines()
                   if "member=AccessDialog" in line and " sender=%s " % owner.group(1) in line)

    def notices(self):
        """The bodies of the notifications sent: Notify's fifth argument."""
        found = []
        for call in self.text().split("method call ")[1:]:
            if "member=Notify" in call:
                strings = re.findall(r'^\s+string "(.*)"$', call, re.M)
                if len(strings) >= 4:
                    found.append(strings[3])
        return found

    def notice_senders(self):
        """For each notification sent: its application name, its icon's name,
        and the size and row stride of the picture in its image-data hint
        (None without one)."""
        found = []
        for call in self.text().split("method call ")[1:]:
            if "member=Notify" not in call.partition("\n")[0]:
                continue
            strings = re.findall(r'^\s+string "(.*)"$', call, re.M)
            image = re.search(r'string "image-data"\s+variant\s+struct \{\s+int32 (\d+)\s+int32 (\d+)\s+int32 (\d+)\s+'
                              r'boolean true\s+int32 8\s+int32 4\s', call)
            found.append((strings[0], strings[1], tuple(int(n) for n in image.groups()) if image else None))
        return found

    def answered(self, member, needle):
        """Whether a call of `member` whose arguments hold `needle` has had
        its answer (not an error)."""
        text = self.text()
        for message in text.split("method call ")[1:]:
            head, _, body = message.partition("\n")
            if not re.search(r"member=%s$" % member, head) or needle not in body.split("method ", 1)[0]:
                continue
            caller = re.search(r"sender=(\S+)", head).group(1)
            serial = re.search(r" serial=(\d+)", head).group(1)
            if re.search(r"method return \S+ sender=\S+ -> destination=%s serial=\d+ reply_serial=%s\b" %
                         (re.escape(caller), serial), text):
                return True
        return False


class Program(SessionProgram):
    """The real vtrl inside the session, as its user starts and commands it."""

    def __init__(self, gnome, vtrl):
        super().__init__(gnome, vtrl)
        self.gnome = gnome

    def store_desktop_mode(self):
        """The settings file before the start: the whole desktop, into the test's folder."""
        self.store({"Mode": "0"})

    def start(self):
        # Qt's accessibility bridge on, as for a user of a screen reader: the boxes' texts are read through it.
        super().start(env_extra={"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        # Its about panel shows (and hides again a moment later: wait_about_panel_gone).
        check(wait_until(self.windows, START_TIMEOUT), "no about panel")
        return self

    def windows(self):
        """The titles of the program's windows that the shell shows."""
        listed = [json.loads(line) for line in self.gnome.helper("windows").splitlines()]
        return [w["title"] for w in listed if w["title"] == TITLE]

    def boxes(self):
        """The texts of the program's message boxes on screen, a list for each box."""
        return [json.loads(line) for line in self.gnome.helper("boxes", X11["kWindowClass"]).splitlines()]

    def wait_about_panel_gone(self):
        """The about panel shows at the start, then hides for good."""
        check(wait_until(lambda: not self.windows(), START_TIMEOUT), "the about panel stayed")


def portal_pictures(home):
    """The portal's files left in the home folder and the pictures folder."""
    return sorted(glob.glob(os.path.join(home, "Screenshot*.png")) +
                  glob.glob(os.path.join(home, "Pictures", "**", "Screenshot*.png"), recursive=True))


@pytest.fixture
def gnome(request):
    session = GnomeSession().start()
    try:
        session.start_portals()
        session.bus = BusRecord(session)
        yield session
    finally:
        for name in ("shell", "xdp", "xdp-gnome", "gsd-media-keys"):
            keep_log(request, name + ".log", session.log(name))
        keep_log(request, "bus.log", session.bus.text() if hasattr(session, "bus") else "")
        session.stop()


@pytest.fixture
def program(request, gnome):
    """The program in desktop mode, copied where the session's uid runs it;
    started by the test (after it has set the permission it needs)."""
    path = copy_program(request.config.option.vtrl, request.config.option.resident, gnome.root)
    p = Program(gnome, path)
    p.store_desktop_mode()
    try:
        yield p
        # Whatever the case, the portal's files never pile up in the home folder.
        check(portal_pictures(gnome.home) == [], "portal files left: %s" % portal_pictures(gnome.home))
    finally:
        p.end(request)
