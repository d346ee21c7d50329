#!/usr/bin/python3
"""Runs the Wayland backend's tests (wayland_test.cpp) inside private headless
sways, as the unprivileged uid of tests/sway_session.py. Each row of RUNS is
one session and the tests that run in it; the tests that need no compositor
run without one in their own ctest (LOGIC). A test that skips fails the run:
the one condition of the machine that leaves tests out is said here and
printed. Usage: wayland_tests.py [--without-compositor] TEST_BINARY"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from sway_session import SwaySession  # noqa: E402

WIDTH, HEIGHT = 1280, 720

# (gtest filter, Qt platform): the dying compositor gets a session of its own,
# and no Qt client on it (Qt's Wayland platform ends a process whose
# compositor is gone).
# The tests that need no compositor (run by the ctest vtrl_wayland_logic_tests).
LOGIC = "SourceScreen.*:FocusWindows.*:SwayIpcParse.*:SwayIpcSocket.*"
RUNS = [
    ("-DeadCompositor.*:" + LOGIC, "wayland"),
    ("DeadCompositor.*", "offscreen"),
]
# Qt's Wayland platform (Debian's qt6-wayland): without it no window of the
# test's own shows on sway, and the tests that need one are left out.
QT_WAYLAND_PLUGIN = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so"
NEEDS_QT_WAYLAND = "SwayFocus.*"


def pattern(x, y):
    if x < 20 and y < 10:
        return (255, 255, 255)
    return (x * 255 // (WIDTH - 1), y * 255 // (HEIGHT - 1), 255 if (x // 40 + y // 30) % 3 == 0 else 0)


def make_pattern(folder):
    """A picture of the output's size that shows orientation and channel
    order: a gradient in red and green, blue bands, a corner mark. As PNG for
    swaybg and as PPM for the test."""
    rows = [b"".join(bytes(pattern(x, y)) for x in range(WIDTH)) for y in range(HEIGHT)]
    ppm = os.path.join(folder, "pattern.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT) + b"".join(rows))
    png = os.path.join(folder, "pattern.png")
    subprocess.run(["convert", ppm, png], check=True)
    for path in (ppm, png):
        os.chmod(path, 0o644)
    return ppm, png


def checked(result):
    """Whether a run of the binary passed: exit 0, tests run, none skipped."""
    sys.stdout.write(result.stdout + result.stderr)
    skipped = "[  SKIPPED ]" in result.stdout
    if skipped:
        print("a test skipped: it checked nothing")
    return result.returncode == 0 and "[  PASSED  ]" in result.stdout and not skipped


def without_compositor(binary):
    """The tests that need no compositor, as any user, with Qt offscreen."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    for name in ("WAYLAND_DISPLAY", "SWAYSOCK"):
        env.pop(name, None)
    result = subprocess.run([binary, "--gtest_filter=" + LOGIC], env=env, capture_output=True, text=True, timeout=60)
    return 0 if checked(result) else 1


def main():
    if sys.argv[1] == "--without-compositor":
        return without_compositor(sys.argv[2])
    failed = 0
    left_out = []
    if not os.path.exists(QT_WAYLAND_PLUGIN):
        print("left out %s: Qt's Wayland platform plugin is not installed (%s)" % (NEEDS_QT_WAYLAND, QT_WAYLAND_PLUGIN))
        left_out.append(NEEDS_QT_WAYLAND)
    with tempfile.TemporaryDirectory(prefix="vtrl-wl-tests.") as folder:
        os.chmod(folder, 0o755)
        # A copy the session's uid can run wherever the build tree lies (a
        # clone in root's home is closed to other users).
        binary = os.path.join(folder, os.path.basename(sys.argv[1]))
        shutil.copy(sys.argv[1], binary)
        os.chmod(binary, 0o755)
        ppm, png = make_pattern(folder)
        for index, (gtest_filter, platform) in enumerate(RUNS):
            if left_out:
                gtest_filter += (":" if gtest_filter.startswith("-") else "-") + ":".join(left_out)
            root = os.path.join(folder, "run%d" % index)
            lines = ["output HEADLESS-1 bg %s center #000000" % png]
            with SwaySession(root=root, size=(WIDTH, HEIGHT), background=None, config_lines=lines) as sway:
                # swaybg draws the picture a moment after the start: its white corner mark.
                sway.wait_colour(0, 0, pattern(0, 0))
                sway.wait_colour(WIDTH - 1, HEIGHT - 1, pattern(WIDTH - 1, HEIGHT - 1))
                result = sway.run([binary, "--gtest_filter=" + gtest_filter],
                                  env_extra={"QT_QPA_PLATFORM": platform, "VTRL_TEST_PATTERN": ppm,
                                             "VTRL_TEST_SWAY_CONFIG": sway.config_path}, timeout=300,
                                  capture_output=True, text=True)
                if not checked(result):
                    failed += 1
                    print("run %s failed (exit %d); sway's log:\n%s" % (gtest_filter, result.returncode, sway.log()))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
