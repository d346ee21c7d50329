"""Fixtures of the end-to-end tests: the desktop (Xvfb and Wine prefix), the
program, a picture window to give the keyboard to, key and hotkey watchers and
a private CUPS server.

Run inside tests/win/with-wine-env.sh:
    python3 -m pytest -p no:cacheprovider tests/e2e --vtrl VTRL.EXE --probe VTRL_PROBE.EXE --artifacts DIR
"""
import os
import shutil
import subprocess
import tempfile
import threading

import pytest

import driver
from driver import check, wait_until
from e2e_fixtures import cups_root  # noqa: F401  (a fixture)


def pytest_addoption(parser):
    parser.addoption("--vtrl", required=True, help="the vtrl.exe under test")
    parser.addoption("--probe", required=True, help="vtrl_probe.exe")
    parser.addoption("--artifacts", required=True, help="folder for screenshots")


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, "report_" + report.when, report)


@pytest.fixture(scope="session")
def desktop(request):
    options = request.config.option
    return driver.Desktop(options.vtrl, options.probe, options.artifacts)


@pytest.fixture(autouse=True)
def fresh(desktop, request):
    """A clean registry and no capture files before each test; nothing of it reaches the next."""
    desktop.end_all()
    # What the previous test started must have gone, windows and tray icon included.
    leftovers = (driver.MAIN_WINDOW, driver.APP_WINDOW, driver.DIALOG, driver.MENU, driver.MESSAGE_BOX, driver.PICTURE,
                 driver.TRAY)
    check(wait_until(lambda: not [w for w in desktop.windows() if w["visible"] and w["class"] in leftovers], 15),
          "windows of an earlier test stay: %s" % [w for w in desktop.windows() if w["visible"] and w["class"] in leftovers])
    desktop.reg_clear()
    desktop.clean_files()
    desktop.use_cups(None)
    desktop.check_pointer_root()
    yield
    report = getattr(request.node, "report_call", None)
    if report is not None and report.failed:
        desktop.screenshot("failure-%s.png" % request.node.name.replace("/", "_"))
    desktop.end_all()


@pytest.fixture
def stored():
    """Settings in the registry before the program starts: {name: text} or {name: (type, data)}.

    A test replaces it by parametrizing "stored"."""
    return {}


@pytest.fixture
def launch(desktop):
    """Starts vtrl.exe and by default waits until it is resident; every program started is killed afterwards."""
    started = []

    def start(args=(), resident=True):
        program = desktop.start(args)
        started.append(program)
        if resident:
            desktop.wait_resident(program)
        return program

    yield start
    for program in started:
        program.kill()


@pytest.fixture
def program(desktop, stored, launch):
    """vtrl.exe, resident, started over the stored settings."""
    desktop.store(stored)
    return launch()


@pytest.fixture
def picture(desktop):
    window = driver.PictureWindow(desktop)
    yield window
    window.close()


class Lines:
    """The lines a long-running probe prints, collected as they come."""

    def __init__(self, desktop, words, first):
        self.process = desktop.spawn([desktop.wine, desktop.probe] + words, stdout=subprocess.PIPE, text=True)
        line = driver.read_line(self.process).strip()
        check(line == first, "probe %s: %r" % (" ".join(words), line))
        self.lines = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(line.strip())

    def since(self, mark):
        with self.lock:
            return self.lines[mark:]

    def mark(self):
        with self.lock:
            return len(self.lines)


class KeyWatcher(Lines):
    """Every key event that reaches Wine, from a low-level keyboard hook."""

    def __init__(self, desktop):
        super().__init__(desktop, ["keys"], "keys|watching")

    def events(self, vk, mark=0):
        return [l.split("|")[1] for l in self.since(mark) if l.endswith("|0x%02X" % vk)]

    def wait_press(self, vk, mark, timeout=5):
        """Waits until a press and release of the key have reached Wine since the mark."""
        check(wait_until(lambda: "up" in self.events(vk, mark), timeout), "the key 0x%02X did not reach Wine" % vk)


class HotKeyHolder(Lines):
    """Another program that holds a hotkey and reports each press."""

    def __init__(self, desktop, vk):
        super().__init__(desktop, ["hotkey", "0x%02X" % vk], "hotkey|registered")

    def presses(self):
        return self.since(0).count("hotkey|pressed")


class BalloonWatcher(Lines):
    """The balloons the notification area shows, each once, with its text."""

    def __init__(self, desktop, seconds=300):
        super().__init__(desktop, ["balloons", str(seconds)], "balloon|watching")

    def texts(self):
        return [l.split("|", 1)[1] for l in self.since(0) if l.startswith("balloon|") and l != "balloon|end"]


@pytest.fixture
def balloons(desktop):
    """Watches from before the program starts."""
    return BalloonWatcher(desktop)


@pytest.fixture
def keys(desktop):
    return KeyWatcher(desktop)


@pytest.fixture
def print_screen_holder(desktop):
    return HotKeyHolder(desktop, driver.VK_SNAPSHOT)


WINDOWS_VERSION = r"HKLM\Software\Microsoft\Windows NT\CurrentVersion"
KEYBOARD = r"HKCU\Control Panel\Keyboard"
SNIPPING = "PrintScreenKeyForSnippingEnabled"


@pytest.fixture
def windows_11(desktop):
    """The prefix reports Windows 11's build (22631) to every program started
    from now on; the prefix's own version and the user's keyboard settings
    come back afterwards. Sets PrintScreenKeyForSnippingEnabled through the
    function it returns: a number, or None for no value."""
    def query(key, name):
        r = desktop.reg("query", key, "/v", name)
        return r.stdout.split()[-1] if r.returncode == 0 else None

    old = {name: query(WINDOWS_VERSION, name) for name in ("CurrentBuildNumber", "CurrentBuild")}
    for name in old:
        check(desktop.reg("add", WINDOWS_VERSION, "/v", name, "/t", "REG_SZ", "/d", "22631", "/f").returncode == 0, name)
    # Wine reads the version from these values where no Wine setting names one.
    check(desktop.probe_lines("version")[0].endswith(".22631"), "the prefix does not report Windows 11's build: %s"
          % desktop.probe_lines("version"))

    def snipping(value):
        desktop.reg("delete", KEYBOARD, "/v", SNIPPING, "/f")
        if value is not None:
            check(desktop.reg("add", KEYBOARD, "/v", SNIPPING, "/t", "REG_DWORD", "/d", str(value), "/f").returncode == 0,
                  "reg add %s" % SNIPPING)
        check(query(KEYBOARD, SNIPPING) == (None if value is None else "0x%x" % value), "%s not set" % SNIPPING)

    yield snipping
    desktop.reg("delete", KEYBOARD, "/v", SNIPPING, "/f")
    for name, value in old.items():
        if value is None:
            desktop.reg("delete", WINDOWS_VERSION, "/v", name, "/f")
        else:
            desktop.reg("add", WINDOWS_VERSION, "/v", name, "/t", "REG_SZ", "/d", value, "/f")
    check(not desktop.probe_lines("version")[0].endswith(".22631"), "the prefix's version did not come back")


@pytest.fixture
def printer(desktop, cups_root):
    """A private CUPS server whose default printer keeps each job as a file; Wine prints there."""
    server = driver.Cups(cups_root, "PDF")
    desktop.use_cups(server.socket)
    yield server
    server.stop()


@pytest.fixture
def no_printer(desktop, cups_root, request):
    """Wine's printing pointed at a private socket where no server listens, or at a private server without printers."""
    server = None
    if getattr(request, "param", "no server") == "no server":
        desktop.use_cups(os.path.join(cups_root, "cups.sock"))
    else:
        server = driver.Cups(cups_root)
        desktop.use_cups(server.socket)
    yield server
    if server:
        server.stop()

