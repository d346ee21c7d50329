"""The program's key on a desktop whose shortcut portal binds nothing: the
user is told, through the desktop's notifications where no tray shows."""
import os
import shutil
import subprocess

import pytest

from e2e_common import check, wait_until
from program_tables import TEXT, key_notice

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE_PORTAL = os.path.join(os.path.dirname(HERE), "linux", "portal_fake.py")
CONTROL = ["--dest", "org.freedesktop.portal.Desktop", "--object-path", "/vtrltest"]


@pytest.fixture
def shortcut_portal(sway):
    """A stand-in portal on the session's bus, with the GlobalShortcuts
    interface, that answers every binding with no shortcuts, and a
    notification server that keeps what it is sent."""
    path = os.path.join(sway.root, "portal_fake.py")
    shutil.copy(FAKE_PORTAL, path)
    os.chmod(path, 0o644)
    process = sway.popen(["/usr/bin/python3", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        check(wait_until(lambda: sway.has_name("org.freedesktop.portal.Desktop"), 20), "the stand-in portal did not start")
        for call in (["org.vtrltest.Control.Set", "bind", "nothing"], ["org.vtrltest.Control.Notifications", "true"]):
            result = sway.gdbus(*(CONTROL + ["--method"] + call))
            check(result.returncode == 0, "%s: %s" % (call, result.stderr))
        yield sway
    finally:
        process.terminate()
        process.wait(10)


def notified(sway):
    result = sway.gdbus(*(CONTROL + ["--method", "org.vtrltest.Control.Notified"]))
    check(result.returncode == 0, "Notified: %s" % result.stderr)
    return result.stdout.decode()


@pytest.mark.stored({"Mode": "0"})
def test_a_binding_of_nothing_is_told_with_how_to_bind_the_command(sway, shortcut_portal, program):
    told = key_notice("portal", TEXT["kHotKeyNames"][0])
    check(wait_until(lambda: told in notified(sway), 20), "notifications: %s" % notified(sway))
    check(notified(sway).count(told) == 1, "notifications: %s" % notified(sway))
    check(program.quit() == 0, "vtrl did not end cleanly")
