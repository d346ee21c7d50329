"""Fixtures of the X11 end-to-end tests: the desktop (private Xvfb, session bus
with the accessibility bus, trayer as the notification area), the program, a
picture window and a private CUPS server.

Run inside tests/linux/with-x11-env.sh:
    /usr/bin/python3 -m pytest -p no:cacheprovider tests/e2e_x11 --vtrl VTRL --resident LIBRARY --artifacts DIR
"""
import os
import shutil
import subprocess
import tempfile

import pytest

import driver
from driver import check, wait_until
from e2e_fixtures import cups_root  # noqa: F401  (a fixture)


def pytest_addoption(parser):
    parser.addoption("--vtrl", required=True, help="the vtrl program under test")
    parser.addoption("--resident", required=True, help="the resident library that vtrl loads")
    parser.addoption("--artifacts", required=True, help="folder for screenshots of failures")


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, "report_" + report.when, report)


def _start_bus(folder):
    """A D-Bus session of our own; Qt's accessibility bridge and pyatspi meet on it."""
    address = "unix:path=%s" % os.path.join(folder, "bus")
    process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--address=" + address, "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = process.stdout.readline().strip()
    check(line.startswith("unix:"), "no private session bus: %r" % line)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = line
    return process


@pytest.fixture(scope="session")
def desktop(request):
    options = request.config.option
    folder = tempfile.mkdtemp(prefix="vtrl-bus.")
    bus = _start_bus(folder)
    d = driver.Desktop(options.vtrl, options.artifacts, options.resident)
    d.env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
    # The notification area: trayer, an XEmbed tray, docked at the bottom right.
    tray = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "120",
                             "--height", "24", "--transparent", "false", "--SetDockType", "true"],
                            env=d.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    yield d
    d.end_all()
    for process in (tray, bus):
        process.kill()
        process.wait()
    shutil.rmtree(folder, ignore_errors=True)
    shutil.rmtree(d.tmp, ignore_errors=True)


@pytest.fixture(autouse=True)
def fresh(desktop, request):
    """A new HOME and no window of the program before each test; nothing of it reaches the next."""
    desktop.end_all()
    check(wait_until(lambda: not desktop.program_windows(), 10), "windows of an earlier test stay")
    desktop.new_home()
    desktop.xdotool("mousemove", 5, 5)
    yield
    report = getattr(request.node, "report_call", None)
    if report is not None and report.failed:
        desktop.screenshot("failure-%s.png" % request.node.name.replace("/", "_"))
    desktop.end_all()


@pytest.fixture
def stored():
    """Settings in the file before the program starts: {name: text}. A test replaces it by parametrizing "stored"."""
    return {}


@pytest.fixture
def launch(desktop):
    """Starts vtrl and by default waits until it is resident."""
    def start(args=(), resident=True):
        program = desktop.start(args)
        if resident:
            desktop.wait_resident(program)
        return program
    return start


@pytest.fixture
def program(desktop, stored, launch):
    if stored:
        desktop.store(stored)
    return launch()


@pytest.fixture
def picture(desktop):
    window = driver.PictureWindow(desktop)
    yield window
    window.close()


@pytest.fixture
def printer(desktop, cups_root):
    """A private CUPS server whose default printer keeps each job as a file; the program prints there."""
    server = driver.Cups(cups_root, "VtrlTest")
    desktop.env["CUPS_SERVER"] = server.socket
    yield server
    desktop.end_all()
    server.stop()


@pytest.fixture
def no_printer(desktop, cups_root):
    """A private CUPS server without printers."""
    server = driver.Cups(cups_root)
    desktop.env["CUPS_SERVER"] = server.socket
    yield server
    desktop.end_all()
    server.stop()
