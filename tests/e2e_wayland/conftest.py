"""Fixtures of the Wayland end-to-end tests: a private headless sway for each
test (tests/sway_session.py, as an unprivileged uid with its own runtime
folder, home and session bus), a known picture on its output, and the real
program started inside it as a user would.

    /usr/bin/python3 -m pytest -p no:cacheprovider tests/e2e_wayland --vtrl VTRL --artifacts DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from e2e_common import check, copy_program, reg_file, wait_until  # noqa: E402
from e2e_fixtures import keep_log, pytest_runtest_makereport  # noqa: E402,F401
from portal_session import PortalSession  # noqa: E402
from program_tables import X11  # noqa: E402
from sway_session import SwaySession  # noqa: E402

SIZE = (1280, 720)
# A picture with a different colour at every pixel of a 256x256 tile, so a
# shifted, flipped or swapped-channel copy cannot pass.
PATTERN = ["-size", "%dx%d" % SIZE, "gradient:#102030-#f0e0d0", "(", "-size", "%dx%d" % SIZE, "xc:", "-fx",
           "(i%256)/255", ")", "-compose", "Difference", "-composite", "-depth", "8", "-type", "TrueColor"]
START_TIMEOUT = 20.0
# A keyboard on the seat for the program's whole run, as a machine has one
# plugged in. Each wtype brings a virtual keyboard of its own; on a seat with
# none before it, the program learns of a keyboard only as that wtype's keys
# already come, and those reach no keyboard of the program's yet.
HELD_KEYBOARD = ["wtype", "-s", str(24 * 3600 * 1000)]
# The program's widgets told through Qt's accessibility bridge, which works on
# Wayland as on X11: a reader run inside the session prints them.
ACCESSIBLE = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}
ACCESSIBLE_READER = """
import json, sys
import pyatspi
desktop = pyatspi.Registry.getDesktop(0)
# Roles by value, named as pyatspi's constants ("push button" for
# ROLE_PUSH_BUTTON): at-spi2-core renames them between releases (2.56 says "button").
ROLES = {getattr(pyatspi, n): n[len("ROLE_"):].lower().replace("_", " ") for n in dir(pyatspi)
         if n.startswith("ROLE_") and isinstance(getattr(pyatspi, n), int)}
found = []
def walk(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        state = child.getState()
        if state.contains(pyatspi.STATE_SHOWING):
            try:
                text = child.queryText().getText(0, -1)
            except NotImplementedError:
                text = None
            found.append((ROLES.get(child.getRole(), ""), child.name, text, state.contains(pyatspi.STATE_FOCUSED)))
        walk(child)
for i in range(desktop.childCount):
    app = desktop.getChildAtIndex(i)
    if app is not None and app.name == sys.argv[1]:
        walk(app)
print(json.dumps(found))
"""


def pytest_addoption(parser):
    parser.addoption("--vtrl", required=True, help="the vtrl program under test")
    parser.addoption("--resident", required=True, help="the resident library that vtrl loads")
    parser.addoption("--artifacts", required=True, help="folder for what a failed test leaves")
    parser.addoption("--portal-backend", required=True, help="a stand-in screenshot portal backend that asks permission")
    parser.addoption("--pattern-window", required=True, help="a native Wayland window that shows a known picture")


@pytest.fixture(scope="session")
def pattern_png(tmp_path_factory):
    path = str(tmp_path_factory.mktemp("pattern") / "pattern.png")
    subprocess.run(["convert"] + PATTERN + ["PNG24:" + path], check=True)
    return path


def reg_values(text):
    """{name: text} of the plain "..." values of the settings file."""
    values = {}
    for line in text.splitlines():
        if line.startswith('"') and '"="' in line:
            name, value = line[1:-1].split('"="', 1)
            values[name] = value.replace('\\"', '"').replace("\\\\", "\\")
    return values


class Program:
    """The real vtrl inside the session, as its user starts and commands it."""

    def __init__(self, sway, vtrl, env_extra=None, portal=None):
        self.sway = sway
        # With the desktop's portals running, the program runs where they
        # write their pictures (their own /tmp).
        self.portal = portal
        self.vtrl = vtrl
        self.env_extra = dict(env_extra or {})
        self.shots = sway.make_dir(os.path.join(sway.home, "shots"), 0o700)
        self.reg_path = os.path.join(sway.home, ".config", "vistrel", "vtrl.reg")
        self.socket = os.path.join(sway.runtime, "vistrel.sock")
        self.process = None
        self.log_path = os.path.join(sway.root, "vtrl.log")

    def store(self, values):
        """The settings file before the start; the capture folder is the test's own."""
        values = dict(values)
        values.setdefault("Folder", self.shots)
        self.sway.make_dir(os.path.dirname(self.reg_path), 0o700)
        with open(self.reg_path, "w", encoding="utf-8") as f:
            f.write(reg_file(values))
        os.chown(self.reg_path, self.sway.uid, self.sway.gid)

    def start(self):
        self.sway.popen(HELD_KEYBOARD, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        check(wait_until(lambda: any(i["type"] == "keyboard" for i in self.sway.swaymsg("-t", "get_inputs")), START_TIMEOUT),
              "the seat has no keyboard")
        self.log = open(self.log_path, "wb")
        if self.portal:
            self.process = subprocess.Popen(self.portal.command([self.vtrl]), env=self.sway.environment(self.env_extra),
                                            cwd=self.sway.home, stdin=subprocess.DEVNULL, stdout=self.log,
                                            stderr=subprocess.STDOUT)
        else:
            self.process = self.sway.popen([self.vtrl], env_extra=self.env_extra, stdout=self.log,
                                           stderr=subprocess.STDOUT)
        # Listening on its socket: the program has started and takes commands.
        check(wait_until(lambda: os.path.exists(self.socket) or self.process.poll() is not None, START_TIMEOUT),
              "vtrl did not start within %ss" % START_TIMEOUT)
        check(self.process.poll() is None, "vtrl ended at start (%s): %s" % (self.process.returncode, self.output()))
        # The about panel shows, then hides for good: the desktop is the test's again.
        check(wait_until(self.views, START_TIMEOUT), "no about panel")
        check(wait_until(lambda: not self.views(), START_TIMEOUT), "the about panel stayed")
        return self

    def command(self, option, env_extra=None):
        """`vtrl <option>` in the session, as a desktop's key binding runs it."""
        env = dict(self.env_extra)
        env.update(env_extra or {})
        return self.sway.run([self.vtrl, option], env_extra=env, capture_output=True, text=True, timeout=30)

    def keys(self, *args):
        """wtype with `args` in the session: keys to the focused window, as a person types them."""
        result = self.sway.run(["wtype"] + list(args), capture_output=True, text=True)
        check(result.returncode == 0, "wtype: %s" % result.stderr)

    def controls(self):
        """The program's shown controls as its accessibility bridge tells them
        (with ACCESSIBLE in its environment), in the order of their creation:
        [(role, name, text or None, focused)]."""
        result = self.sway.run(["/usr/bin/python3", "-c", ACCESSIBLE_READER, X11["kWindowClass"]],
                               capture_output=True, text=True, timeout=30)
        check(result.returncode == 0, "the accessibility reader failed: %s" % result.stderr)
        return [tuple(control) for control in json.loads(result.stdout)]

    def views(self):
        """The program's windows that sway shows: (name, rect, focused)."""
        found = []

        pid = self.pid()

        def walk(node):
            if node.get("pid") == pid and node.get("visible"):
                found.append((node.get("name"), node["rect"], node.get("focused")))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.sway.swaymsg("-t", "get_tree"))
        return found

    def pid(self):
        """The program's own process id (under nsenter and setpriv, their last exec)."""
        return self.process.pid

    def files(self):
        return sorted(os.listdir(self.shots))

    def quit(self):
        result = self.command("--quit")
        check(result.returncode == 0, "--quit: %s %s" % (result.returncode, result.stderr))
        try:
            self.process.wait(START_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise AssertionError("vtrl did not end after --quit")
        return self.process.returncode

    def stored(self):
        with open(self.reg_path, encoding="utf-8") as f:
            return reg_values(f.read())

    def output(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")


@pytest.fixture
def session_options():
    """What the test's sway session needs: overridden by parametrized tests."""
    return {}


@pytest.fixture
def program_env():
    """Environment the program starts with (None removes a name): overridden by parametrized tests."""
    return {}


@pytest.fixture
def portals():
    """The desktop's portals in the session: None, "real" (pipewire,
    xdg-desktop-portal with its wlr and gtk backends), "stand-in" (a
    screenshot backend that asks the permission as GNOME's does) or
    "stand-in-hold" (the same, holding each answer until it is released)."""
    return None


@pytest.fixture
def permission():
    """The screenshot permission the desktop already holds for the program
    ("yes", "no", or None for nothing stored; a host program's id is "")."""
    return None


def find_view(tree, pid):
    """The node of sway's tree that shows the process's window, or None."""
    if tree.get("pid") == pid:
        return tree
    for child in tree.get("nodes", []) + tree.get("floating_nodes", []):
        found = find_view(child, pid)
        if found:
            return found
    return None


def pattern_session(request, prefix, size, pattern_png, session_options, drawn):
    """A private sway with the pattern stretched as its background: yielded
    once `drawn(session)` holds, stopped afterwards (its log kept beside the
    artifacts when the test failed)."""
    root = tempfile.mkdtemp(prefix=prefix)
    os.chmod(root, 0o755)
    # Where the session's uid (swaybg) can read it.
    picture = os.path.join(root, "pattern.png")
    shutil.copy(pattern_png, picture)
    os.chmod(picture, 0o644)
    options = dict(session_options)
    lines = ["output * bg %s stretch" % picture] + list(options.pop("config_lines", []))
    session = SwaySession(root=root, size=size, background=None, config_lines=lines, **options)
    session.start()
    try:
        drawn(session)
    except BaseException:
        session.stop()
        raise
    yield session
    if getattr(request.node, "failed_here", False):
        artifacts = request.config.option.artifacts
        os.makedirs(artifacts, exist_ok=True)
        shutil.copy(session.log_path, os.path.join(artifacts, request.node.name + ".sway.log"))
    session.stop()
    shutil.rmtree(root, ignore_errors=True)


@pytest.fixture
def sway(request, pattern_png, session_options):
    # swaybg draws the picture a moment after the session starts.
    first = subprocess.run(["convert", pattern_png, "-crop", "1x1+0+0", "-depth", "8", "rgb:-"], capture_output=True).stdout
    yield from pattern_session(request, "vtrl-e2e-wl.", SIZE, pattern_png, session_options,
                               lambda session: session.wait_colour(0, 0, tuple(first)))


@pytest.fixture
def vtrl(request, sway):
    """The program file and its library, copied where the session's uid can run them."""
    path = copy_program(request.config.option.vtrl, request.config.option.resident, sway.root)
    return path


@pytest.fixture
def program(request, sway, vtrl, program_env, portals, permission):
    """The program started with the settings of the test's `stored` mark ({name: text})."""
    marker = request.node.get_closest_marker("stored")
    portal = None
    if portals:
        backend = None
        if portals.startswith("stand-in"):
            backend = os.path.join(sway.root, "portal-backend")
            shutil.copy(request.config.option.portal_backend, backend)
            os.chmod(backend, 0o755)
            backend = [backend] + (["--hold"] if portals == "stand-in-hold" else [])
        portal = PortalSession(sway, backend=backend).start()
    p = Program(sway, vtrl, program_env, portal)
    # The program and the portals are stopped whatever happens, a failed start too.
    try:
        if portal and permission:
            portal.set_permission("", permission)
        p.store(marker.args[0] if marker else {})
        p.start()
        yield p
    finally:
        if p.process and p.process.poll() is None:
            p.process.terminate()
            p.process.wait(10)
        if portal:
            portal.stop()
    if p.process:
        keep_log(request, "vtrl.log", p.output())


def pytest_configure(config):
    config.addinivalue_line("markers", "stored(values): the settings file before the program starts")
