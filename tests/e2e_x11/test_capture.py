"""Captures with the hotkey: the files, their headers and pixels, suspend and print mode."""
import os
import re

import pytest

from driver import (TEXT, PictureWindow, bmp_header, bmp_pixel, check, complete, error_text, jpeg_size, menu_key, message,
                    reg_values, run, wait_until)


def shots(desktop):
    return sorted(os.listdir(desktop.shots))


def wait_file(desktop, name, timeout=10):
    path = os.path.join(desktop.shots, name)
    return wait_until(lambda: complete(path) and path, timeout)


@pytest.fixture
def stored(request, desktop):
    values = {"Folder": desktop.shots, "Name": "cap"}
    values.update(getattr(request, "param", {}))
    return values


@pytest.mark.parametrize("stored", [{"Mode": "0"}], ids=["desktop-mode"], indirect=True)
def test_desktop_mode_saves_the_whole_screen_as_a_24_bit_bmp(desktop, program, picture):
    picture.focus()
    desktop.press("Print")
    path = wait_file(desktop, "cap0.bmp")
    check(path, "no cap0.bmp: %s" % shots(desktop))
    w, h = desktop.screen
    row = (w * 24 + 31) // 32 * 4
    check(bmp_header(path) == (54 + row * h, 54, w, h, 24, row * h), "header %s" % (bmp_header(path),))
    x0, y0 = picture.rect[:2]
    for x, y in ((10, 10), (300, 10), (10, 230), (300, 230)):
        check(bmp_pixel(path, x0 + x, y0 + y) == picture.colour(x, y), "pixel %d,%d" % (x, y))


@pytest.mark.parametrize("stored", [{"Mode": "1"}], ids=["window-mode"], indirect=True)
def test_active_window_mode_saves_the_focused_window(desktop, program, picture):
    picture.focus()
    desktop.press("Print")
    path = wait_file(desktop, "cap0.bmp")
    check(path, "no cap0.bmp: %s" % shots(desktop))
    w, h = picture.rect[2] - picture.rect[0], picture.rect[3] - picture.rect[1]
    check(bmp_header(path) == (54 + w * 4 * h, 54, w, h, 32, w * 4 * h), "header %s" % (bmp_header(path),))
    for x, y in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1), (w // 2, h // 2)):
        check(bmp_pixel(path, x, y) == picture.colour(x, y), "pixel %d,%d" % (x, y))
    desktop.press("Print")
    check(wait_file(desktop, "cap1.bmp"), "the second press saved no cap1.bmp")
    check(desktop.exit_program(program) == 0, "exit code")
    check('"Num"="2"' in desktop.stored(), desktop.stored())


@pytest.mark.parametrize("stored", [{"Mode": "0", "Jpeg": "1", "Rate": "75"}], ids=["jpeg"], indirect=True)
def test_a_jpeg_capture_is_a_whole_jfif_file_of_the_screen(desktop, program, picture):
    picture.focus()
    desktop.press("Print")
    path = wait_file(desktop, "cap0.jpg")
    check(path, "no cap0.jpg: %s" % shots(desktop))
    check(jpeg_size(path) == desktop.screen, "size %s" % (jpeg_size(path),))


def test_a_suspended_program_takes_the_key_and_saves_nothing(desktop, program, picture):
    desktop.open_menu()
    desktop.choose(menu_key(TEXT["kMenuSuspend"]))
    picture.focus()
    desktop.press("Print")
    desktop.open_menu()
    desktop.choose(menu_key(TEXT["kMenuSuspend"]))
    picture.focus()
    desktop.press("Print")
    check(wait_file(desktop, "cap0.bmp"), "no capture after resuming")
    # Exit comes after both presses: once the program has ended, a capture of
    # the suspended press would have landed and counted.
    check(desktop.exit_program(program) == 0, "exit code")
    check(shots(desktop) == ["cap0.bmp"], "captures %s" % shots(desktop))
    check(reg_values(desktop.stored())["Num"] == "1", desktop.stored())


@pytest.mark.parametrize("stored", [{"Mode": "0", "Print": "1"}], ids=["print-mode"], indirect=True)
def test_print_mode_prints_one_page_and_saves_no_file(desktop, printer, program, picture):
    picture.focus()
    desktop.press("Print")
    check(wait_until(printer.job_files, 60), "no job reached the printer")
    check(shots(desktop) == [], "files %s" % shots(desktop))
    check(desktop.exit_program(program) == 0, "exit code")
    check('"Num"="0"' in desktop.stored(), desktop.stored())


@pytest.mark.parametrize("stored", [{"Mode": "0", "Print": "1"}], ids=["print-mode"], indirect=True)
def test_print_mode_without_a_printer_shows_the_error_and_goes_on(desktop, no_printer, program, picture):
    picture.focus()
    desktop.press("Print")
    title, text = desktop.error_box()
    check(title == TEXT["kApplicationTitle"], "title %r" % title)
    check(text == error_text(message("NoDefaultPrinter")), "text %r" % text)
    check(program.running(), "the program ended")
    check(shots(desktop) == [], "files %s" % shots(desktop))


@pytest.fixture
def two_monitors(desktop):
    """The screen split into two RandR monitors side by side, the right one primary: its rectangle."""
    w, h = desktop.screen
    half = w // 2
    monitors = [("vtrl-left", half, 0), ("*vtrl-right", w - half, half)]
    try:
        for name, width, x in monitors:
            r = run(["xrandr", "--setmonitor", name, "%d/100x%d/100+%d+0" % (width, h, x), "none"])
            check(r.returncode == 0, "xrandr --setmonitor: %s" % r.stderr)
        listed = run(["xrandr", "--listmonitors"]).stdout
        check(re.search(r"\*vtrl-right %d/\d+x%d/\d+\+%d\+0" % (w - half, h, half), listed), "monitors:\n%s" % listed)
        yield half, 0, w, h
    finally:
        for name, _, _ in monitors:
            run(["xrandr", "--delmonitor", name.lstrip("*")])


@pytest.fixture
def halves(desktop, two_monitors):
    """Each monitor covered by a window of its own picture, the bottom rows left free for the tray.
    Made once the program is resident: nothing of it (the about panel) lies over them afterwards."""
    left, top, right, bottom = two_monitors
    grey = [(0x80, 0x80, 0x80)] * 4
    windows = [PictureWindow(desktop, 0, 0, left, bottom - 60, colours=grey),
               PictureWindow(desktop, left, 0, right - left, bottom - 60)]
    yield windows
    for window in windows:
        window.close()


@pytest.mark.parametrize("stored", [{"Mode": "0"}], ids=["desktop-mode"], indirect=True)
def test_a_desktop_capture_is_the_primary_monitor_where_it_is_not_at_the_origin(desktop, two_monitors, program, halves):
    left, top, right, bottom = two_monitors
    picture = halves[1]
    desktop.press("Print")
    path = wait_file(desktop, "cap0.bmp")
    check(path, "no cap0.bmp: %s" % shots(desktop))
    w, h = right - left, bottom - top
    row = (w * 24 + 31) // 32 * 4
    check(bmp_header(path) == (54 + row * h, 54, w, h, 24, row * h), "header %s" % (bmp_header(path),))
    pw, ph = picture.rect[2] - picture.rect[0], picture.rect[3] - picture.rect[1]
    for x, y in ((0, 0), (pw - 1, 0), (0, ph - 1), (pw - 1, ph - 1), (pw // 2 - 1, ph // 2 - 1), (pw // 2, ph // 2)):
        check(bmp_pixel(path, x, y) == picture.colour(x, y), "pixel %d,%d is %s" % (x, y, bmp_pixel(path, x, y)))
