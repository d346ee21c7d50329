"""The program on KWin as a user runs it: `vtrl --capture` through KWin's own
screenshots, the desktop and the active window exactly as KWin hands them to
the test's own caller, and without the program's desktop entry the notice
and the desktop's portal instead."""
import os
import struct
import subprocess

import pytest

from conftest import pattern_rgb
from e2e_common import check, wait_until
from program_tables import TEXT

SIZE = (1280, 720)
PATTERN_SIZE = (320, 200)  # pattern_window.cpp's
WAIT = 20.0
# What the program tells at every start here: the headless KWin shows no tray.
NO_TRAY = [TEXT["kNoTray"]]


def bmp_rgb(path):
    """(width, height, rgb bytes top row first) of a 24- or 32-bit BMP file
    (the desktop's file has 24 bits, a window's the display's 32)."""
    with open(path, "rb") as f:
        data = f.read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    check(bits in (24, 32), "%s: %d bits" % (path, bits))
    size = bits // 8
    stride = (size * width + 3) // 4 * 4
    rows = []
    for y in range(abs(height)):
        at = offset + (abs(height) - 1 - y if height > 0 else y) * stride
        row = data[at:at + size * width]
        rows.append(bytes(v for x in range(0, size * width, size) for v in (row[x + 2], row[x + 1], row[x])))
    return width, abs(height), b"".join(rows)


def cut(picture, left, top, width, height):
    w, _, rgb = picture
    return width, height, b"".join(rgb[(y * w + left) * 3:(y * w + left + width) * 3] for y in range(top, top + height))


def capture(program):
    """`vtrl --capture`: answered at once with one new file, read back."""
    before = program.files()
    result = program.command("--capture")
    check(result.returncode == 0, "--capture: %s %s\n%s" % (result.returncode, result.stderr, program.output()))
    new = sorted(set(program.files()) - set(before))
    check(len(new) == 1, "files after the capture: %s" % program.files())
    return bmp_rgb(os.path.join(program.shots, new[0]))


def differs(a, b):
    if a[:2] != b[:2]:
        return "%dx%d, expected %dx%d" % (a[:2] + b[:2])
    return "%d of %d bytes differ" % (sum(x != y for x, y in zip(a[2], b[2])), len(a[2]))


def start(kwin, program):
    """The program started, and its about panel shown and gone for good: the
    screen back to what it was. Until then the panel may be KWin's active
    window, and a window's picture asked while it hides never comes."""
    empty = kwin.shot.take("screen")
    program.start()
    check(wait_until(lambda: kwin.shot.take("screen") != empty, WAIT), "the about panel never showed")
    check(wait_until(lambda: kwin.shot.take("screen") == empty, WAIT), "the about panel stayed")


def show_pattern(kwin, fullscreen):
    """The pattern window, once it is KWin's active window (over the whole screen: once the screen is the pattern alone)."""
    kwin.popen([kwin.pattern_path] + (["--fullscreen"] if fullscreen else []), stdout=subprocess.DEVNULL,
               stderr=subprocess.DEVNULL)
    if fullscreen:
        # Only the screen's picture: KWin 5.27 was seen never answering for
        # the picture of a window that covers the whole screen.
        screen = SIZE + (pattern_rgb(*SIZE),)
        check(wait_until(lambda: kwin.shot.take("screen") == screen, WAIT), "the screen is not the pattern alone")
    else:
        check(wait_until(lambda: kwin.shot.active_is(*PATTERN_SIZE), WAIT), "the pattern window is not the active one")


def test_a_desktop_capture_is_kwins_picture_of_the_screen(kwin, program):
    start(kwin, program)
    show_pattern(kwin, fullscreen=True)
    for _ in range(2):
        taken = capture(program)
        screen = kwin.shot.take("screen")
        check(taken == screen, "the capture differs from KWin's picture: %s" % differs(taken, screen))
    check(kwin.notices.bodies() == NO_TRAY, "notices: %s" % kwin.notices.bodies())


@pytest.mark.parametrize("client", [False, True], ids=["window", "client"])
def test_an_active_window_capture_is_the_window_as_kwin_draws_it(kwin, program, client):
    program.store({"Mode": "1", "Client": "1" if client else "0"})
    start(kwin, program)
    show_pattern(kwin, fullscreen=False)
    taken = capture(program)
    frame = kwin.shot.take("window")
    expected = frame
    if client:
        # The client estimate's rule on KWin's sizes: the borders even, the rest on top.
        content = kwin.shot.take("content")
        border = (frame[0] - content[0]) // 2
        expected = cut(frame, border, frame[1] - content[1] - border, content[0], content[1])
        check(content == PATTERN_SIZE + (pattern_rgb(*PATTERN_SIZE),), "KWin's content is not the pattern")
    check(taken == expected, "the capture differs from KWin's window: %s" % differs(taken, expected))
    check(kwin.notices.bodies() == NO_TRAY, "notices: %s" % kwin.notices.bodies())


@pytest.mark.entries(("vtrl-kwin-shot",))
def test_without_the_entry_kwin_refuses_and_the_portal_is_tried_once_told(kwin, program):
    # KDE's portal answers here, but its screenshot cannot run headless (it
    # asks KWin's older interface and loads QML modules Plasma brings): it
    # answers with a failure, which the program shows in its error box.
    kwin.start_portals()
    start(kwin, program)
    show_pattern(kwin, fullscreen=True)
    result = program.command("--capture")
    check(result.returncode == 1 and TEXT["kCommandFailed"] in result.stderr,
          "--capture: %s %s" % (result.returncode, result.stderr))
    # The notice travels on the bus beside the command's answer.
    told = NO_TRAY + [TEXT["kCompositorRefused"]]
    check(wait_until(lambda: kwin.notices.bodies() == told, WAIT), "notices: %s" % kwin.notices.bodies())
    check(program.files() == [], "files: %s" % program.files())
    # The box waits for its user; the session's end still ends the program.
    program.process.terminate()
    check(program.process.wait(WAIT) == 0, "vtrl ended with %s" % program.process.returncode)
