"""Fixtures of the KWin end-to-end tests: a private headless KWin for each
test (tests/kwin_session.py, as an unprivileged uid with its own runtime
folder, home and session bus) whose cache of desktop entries is built from
the test's own folder before KWin starts, a notification server recording
what the program tells, the test's own caller of KWin's screenshots, and the
real program started inside it as a user would.

    /usr/bin/python3 -m pytest -p no:cacheprovider tests/e2e_kwin --vtrl VTRL --resident LIBRARY --shot SHOT --pattern PATTERN --artifacts DIR
"""
import json
import os
import shutil
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, TESTS)

from e2e_common import check, copy_program  # noqa: E402
from e2e_fixtures import SessionProgram, keep_log, pytest_runtest_makereport  # noqa: E402,F401
from kwin_session import KWinSession  # noqa: E402

# The interface an entry must list for KWin to hand its screenshots to the program it names.
RESTRICTED = "org.kde.KWin.ScreenShot2"


def pytest_addoption(parser):
    parser.addoption("--vtrl", required=True, help="the vtrl program under test")
    parser.addoption("--resident", required=True, help="the resident library that vtrl loads")
    parser.addoption("--shot", required=True, help="the tests' own caller of KWin's screenshots (kwin_shot.cpp)")
    parser.addoption("--pattern", required=True, help="the window with a known picture (pattern_window.cpp)")
    parser.addoption("--artifacts", required=True, help="folder for what a failed test leaves")


def pytest_configure(config):
    config.addinivalue_line("markers", "entries(names): the desktop entries installed before KWin starts")
    config.addinivalue_line("markers", "stored(values): the settings file the program starts with")


def desktop_entry(folder, name, program):
    """An installed entry as the package's: Exec the program's resolved path, and the interface it may call."""
    with open(os.path.join(folder, name + ".desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=%s\nExec=%s\nX-KDE-DBUS-Restricted-Interfaces=%s\n" %
                (name, os.path.realpath(program), RESTRICTED))


def pattern_rgb(width, height):
    """The pattern window's picture (pattern_window.cpp) as rgb bytes."""
    rows = []
    for y in range(height):
        rows.append(bytes(v for x in range(width) for v in (x % 256, y % 256, (x * 3 + y * 5) % 256)))
    return b"".join(rows)


class Shot:
    """The tests' own authorized caller: KWin's picture as (width, height, rgb bytes)."""

    def __init__(self, kwin, path):
        self.kwin = kwin
        self.path = path

    def take(self, what):
        raw = os.path.join(self.kwin.home, "shot.raw")
        result = self.kwin.run([self.path, what, raw], capture_output=True, text=True, timeout=30)
        info = json.loads(result.stdout or "{}")
        # KWin's answer while no window is active: nothing to picture yet.
        if what != "screen" and info.get("error") == "org.kde.KWin.ScreenShot2.Error.InvalidWindow":
            return None
        check(result.returncode == 0, "kwin shot %s: %s %s" % (what, result.stdout, result.stderr))
        with open(raw, "rb") as f:
            data = f.read()
        os.unlink(raw)
        width, height, stride = info["width"], info["height"], info["stride"]
        # Every format the helper meets holds B, G, R, A bytes; the screen's alpha is opaque.
        check(info["format"] in (4, 5, 6), "format %s" % info["format"])
        rgb = bytearray()
        for y in range(height):
            row = data[y * stride:y * stride + 4 * width]
            for x in range(0, 4 * width, 4):
                rgb += bytes((row[x + 2], row[x + 1], row[x]))
        return width, height, bytes(rgb)

    def active_is(self, width, height):
        """Whether the active window's content is the pattern of that size."""
        return self.take("content") == (width, height, pattern_rgb(width, height))


class Notices:
    """The notification server on the session's bus (notification_recorder.py)."""

    def __init__(self, kwin):
        self.path = os.path.join(kwin.home, "notices.jsonl")
        # A copy the session's uid can read.
        script = os.path.join(kwin.root, "notification_recorder.py")
        shutil.copy(os.path.join(TESTS, "notification_recorder.py"), script)
        os.chmod(script, 0o644)
        kwin.start_service("/usr/bin/python3", "notices", "org.freedesktop.Notifications", [script, self.path])

    def bodies(self):
        if not os.path.exists(self.path):
            return []
        with open(self.path, encoding="utf-8") as f:
            return [json.loads(line) for line in f]


def skip_without_screenshots(kwin):
    """KWin 6 on a machine without a GPU render node composites with QPainter
    and has no screenshot effect at all (KWin 5.27 used llvmpipe there): every
    case here needs it, so they are skipped, saying what KWin itself reports."""
    shot = kwin.run(["gdbus", "introspect", "--session", "--dest", "org.kde.KWin", "--object-path",
                     "/org/kde/KWin/ScreenShot2"], capture_output=True, text=True, timeout=30)
    if shot.returncode == 0 and RESTRICTED in shot.stdout:
        return
    info = kwin.gdbus("--dest", "org.kde.KWin", "--object-path", "/KWin", "--method", "org.kde.KWin.supportInformation")
    compositing = [line.strip() for line in info.stdout.decode(errors="replace").replace("\\n", "\n").split("\n")
                   if "Compositing Type:" in line]
    check(compositing == ["Compositing Type: QPainter"],
          "KWin offers no %s, compositing: %s %s" % (RESTRICTED, compositing, info.stderr.decode(errors="replace")))
    pytest.skip("KWin composites with QPainter here (supportInformation: %s) and so offers no %s"
                % (compositing[0], RESTRICTED))


@pytest.fixture
def kwin(request):
    """KWin with the marked entries (default: the program's and the
    helper's) in its cache before it starts, the program, helper and
    pattern window copied where its uid runs them."""
    marker = request.node.get_closest_marker("entries")
    entries = marker.args[0] if marker else ("vistrel", "vtrl-kwin-shot")
    session = KWinSession()
    apps = os.path.join(session.root, "share", "applications")
    session.data_dirs = [os.path.dirname(apps)]
    programs = {"vistrel": ("vtrl", request.config.option.vtrl),
                "vtrl-kwin-shot": ("kwin-shot", request.config.option.shot),
                "pattern": ("pattern", request.config.option.pattern)}

    paths = {}

    def install(s):
        os.makedirs(apps)
        for entry, (name, source) in programs.items():
            if entry == "vistrel":
                # The program file beside its library, as installed.
                path = copy_program(source, request.config.option.resident, s.root)
            else:
                path = os.path.join(s.root, name)
                shutil.copy(source, path)
                os.chmod(path, 0o755)
            paths[entry] = path
            if entry in entries:
                desktop_entry(apps, entry, path)
        s.build_sycoca()

    session.start(before=install)
    try:
        skip_without_screenshots(session)
        session.program_path = paths["vistrel"]
        session.shot = Shot(session, os.path.join(session.root, "kwin-shot"))
        session.pattern_path = os.path.join(session.root, "pattern")
        session.notices = Notices(session)
        yield session
    finally:
        for name in ("kwin", "kbuildsycoca", "kde", "xdp", "notices"):
            keep_log(request, name + ".log", session.log(name))
        session.stop()


@pytest.fixture
def program(request, kwin):
    """The program with the marked settings, not started yet."""
    p = SessionProgram(kwin, kwin.program_path)
    marker = request.node.get_closest_marker("stored")
    p.store(marker.args[0] if marker else {"Mode": "0"})
    try:
        yield p
    finally:
        p.end(request)
