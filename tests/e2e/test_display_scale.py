"""The program at 125, 150 and 200 % display scale: it runs system DPI aware,
its about panel and settings dialog are laid out at that scale, and its
captures keep the screen's physical pixels.

Only a Wine that puts a window where it was asked at a scale can show this
(display_scale.verdict); run_display_scale.py chooses the build and Wine that
can, and every case here fails on one that cannot.
"""
import subprocess

import pytest

import display_scale as scale
from display_scale import scaled
from driver import (DIALOG_SIZE, ENV_IDS, FOLDER_ED, MAIN_WINDOW, SCREEN, PictureWindow, bmp_header, check,
                    client_rect, read_line)
from program_tables import ABOUT_SIZE

SYSTEM_AWARE = 1  # DPI_AWARENESS_SYSTEM_AWARE
ARROW = ENV_IDS["UpDnButton1"]
GREEN = bytes((0, 160, 0))  # the picture window's colour


@pytest.fixture(scope="module", autouse=True)
def faithful_wine(desktop):
    faithful, seen = scale.verdict(desktop)
    check(faithful, "this Wine cannot show a program at a display scale (%s): run these cases through "
                    "run_display_scale.py, which takes one that can" % seen)


@pytest.fixture
def display_scale(desktop):
    settings = scale.DisplayScale(desktop)
    yield settings
    settings.restore()


def centred(rect):
    left, top, right, bottom = rect
    return abs((left + right) - SCREEN[0]) <= 1 and abs((top + bottom) - SCREEN[1]) <= 1


def about_panel(desktop, display_scale, launch, dpi):
    """The about panel as the program starts at this scale: its awareness, rectangle, client size and
    the DPI it was made for, and the same readings the probe takes of a system-aware window of its own
    (awareness, DPI) and of an unaware one (DPI)."""
    display_scale.set(dpi)
    watcher = desktop.spawn([desktop.wine, desktop.probe, "awareness", MAIN_WINDOW], stdout=subprocess.PIPE, text=True)
    check(read_line(watcher).strip() == "awareness|watching", "the probe did not start")
    launch(resident=False)
    line = read_line(watcher, 60).strip()
    parts = line.split("|")
    check(len(parts) == 8, "no about panel: %r" % line)
    return {"awareness": int(parts[1]), "rect": [int(v) for v in parts[2].split(",")],
            "client": tuple(int(v) for v in parts[3].split(",")), "own awareness": int(parts[4]), "dpi": int(parts[5]),
            "own dpi": int(parts[6]), "unaware dpi": int(parts[7])}


@pytest.mark.parametrize("dpi, size", [
    pytest.param(120, (210, 88), id="125%"),
    pytest.param(144, (252, 105), id="150%"),
    pytest.param(192, (336, 140), id="200%"),
])
def test_the_about_panel_is_scaled_and_centred(desktop, display_scale, launch, dpi, size):
    check(size == (scaled(ABOUT_SIZE[0], dpi), scaled(ABOUT_SIZE[1], dpi)), "the table's size %s" % (size,))
    panel = about_panel(desktop, display_scale, launch, dpi)
    check(panel["client"] == size, "the about panel is %s at %d DPI, not %s" % (panel["client"], dpi, size))
    check(centred(panel["rect"]), "the about panel is not centred: %s" % panel["rect"])


def test_the_about_panel_runs_system_aware(desktop, display_scale, launch):
    panel = about_panel(desktop, display_scale, launch, 144)
    # A window is made for the screen's DPI by an aware thread and for 96 by an unaware one; 64-bit
    # Wine 8 tells that, where it reads every window's awareness context as invalid (-1).
    check((panel["own dpi"], panel["unaware dpi"]) == (144, 96),
          "this Wine does not tell a window's DPI: the probe's aware and unaware windows read %d and %d"
          % (panel["own dpi"], panel["unaware dpi"]))
    check(panel["dpi"] == 144, "the about panel was made for %d DPI, not the screen's 144: the program runs DPI "
                               "unaware" % panel["dpi"])
    if panel["own awareness"] != -1:
        check(panel["own awareness"] == SYSTEM_AWARE, "the probe's system-aware window reads awareness %d"
              % panel["own awareness"])
        check(panel["awareness"] == SYSTEM_AWARE, "the about panel runs with DPI awareness %d, not system-aware"
              % panel["awareness"])


def dialog_layout(desktop, launch, name):
    """The settings dialog's client size and its controls' rectangles in client coordinates, by number."""
    program = launch()
    dialog = desktop.open_dialog()
    desktop.screenshot(name)  # to be looked at: text cut or overlapping shows there
    left, top = client_rect(dialog)[:2]
    controls = {number: {"class": c["class"], "rect": (c["rect"][0] - left, c["rect"][1] - top, c["rect"][2] - left,
                                                       c["rect"][3] - top)}
                for number, c in desktop.controls(dialog["hwnd"]).items()}
    desktop.close_dialog("escape")
    check(desktop.exit_program(program) == 0, "exit code")
    return dialog, controls


def overlapping(controls):
    """The pairs of controls whose rectangles share pixels (a group box those it holds)."""
    pairs = set()
    numbers = sorted(controls)
    for i, a in enumerate(numbers):
        for b in numbers[i + 1:]:
            ra, rb = controls[a]["rect"], controls[b]["rect"]
            if ra[0] < rb[2] and rb[0] < ra[2] and ra[1] < rb[3] and rb[1] < ra[3]:
                pairs.add((a, b))
    return pairs


@pytest.mark.parametrize("dpi", [120, 144, 192])
def test_the_settings_dialog_is_laid_out_at_the_display_scale(desktop, display_scale, launch, dpi):
    _, base = dialog_layout(desktop, launch, "settings-dialog-96dpi.png")
    display_scale.set(dpi)
    dialog, layout = dialog_layout(desktop, launch, "settings-dialog-%ddpi.png" % dpi)

    want = (scaled(DIALOG_SIZE[0], dpi), scaled(DIALOG_SIZE[1], dpi))
    check(tuple(dialog["client"]) == want, "client area %s at %d DPI, not %s" % (dialog["client"], dpi, want))
    check(centred(dialog["rect"]), "the dialog is not centred: %s" % dialog["rect"])
    check(sorted(layout) == sorted(base), "controls %s, at 96 DPI %s" % (sorted(layout), sorted(base)))
    faults = []
    for number, control in layout.items():
        rect, at96 = control["rect"], base[number]["rect"]
        # A label takes the width of its text and keeps the form's left edge, or its right one when
        # aligned right; a drop-down list takes the height of its font; Wine's up-down controls are 16
        # pixels wide whatever they are made with; the drop-arrow button attaches itself to its field's
        # end, and the field gives way to it. Every other edge is the form's, scaled.
        off = [edge for edge in range(4) if abs(rect[edge] - scaled(at96[edge], dpi)) > 1]
        kind = control["class"].lower()
        # A right-aligned label whose text outgrows its box stops at the dialog's left edge.
        if (kind == "static" and (off in ([0], [2]) or (rect[0] == 0 and set(off) <= {0, 2}))) or \
                (kind == "msctls_updown32" and off == [2]):
            off = []
        if kind == "combobox" and 3 in off:
            off.remove(3)
        if number in (FOLDER_ED, ARROW):
            off = [edge for edge in off if edge != (2 if number == FOLDER_ED else 0)]
        faults += ["control %d edge %d: %d, not %d" % (number, edge, rect[edge], scaled(at96[edge], dpi)) for edge in off]
        inside = lambda r, size: r[0] >= 0 and r[1] >= 0 and r[2] <= size[0] and r[3] <= size[1]  # noqa: E731
        if inside(at96, DIALOG_SIZE) and not inside(rect, want):
            faults.append("control %d at %s leaves the client area %s" % (number, rect, want))
    field, arrow = layout[FOLDER_ED]["rect"], layout[ARROW]["rect"]
    at96 = base[ARROW]["rect"][0] - base[FOLDER_ED]["rect"][2]
    if arrow[0] - field[2] != at96:
        faults.append("the drop-arrow button starts %d after its field's end, at 96 DPI %d" % (arrow[0] - field[2], at96))
    new = overlapping(layout) - overlapping(base)
    if new:
        faults.append("controls overlap that do not at 96 DPI: %s" % sorted(new))
    check(not faults, "; ".join(faults))


@pytest.mark.parametrize("stored, size", [
    pytest.param({"Mode": "0"}, lambda picture: (SCREEN[0], SCREEN[1], 24), id="desktop-mode"),
    pytest.param({}, lambda picture: (picture.rect[2] - picture.rect[0], picture.rect[3] - picture.rect[1], 32),
                 id="window-mode"),
])
def test_captures_keep_the_physical_pixels_at_150_percent(desktop, display_scale, launch, stored, size):
    display_scale.set(144)
    desktop.store(stored)
    program = launch()
    picture = PictureWindow(desktop)
    # The probe is system aware: the rectangle it was given is the physical one, 300 x 200 where asked.
    check(picture.rect == [100, 120, 400, 320], "the picture window is at %s" % picture.rect)
    picture.focus()
    desktop.press("Print")
    path = desktop.wait_file("C:\\0.bmp")
    check(path, "no C:\\0.bmp")
    check(bmp_header(path)[:3] == size(picture), "header %s, the picture window %s" % (bmp_header(path), picture.rect))
    # The window's middle is where the picture is, in the file as on the screen.
    x, y = (picture.rect[0] + picture.rect[2]) // 2, (picture.rect[1] + picture.rect[3]) // 2
    if stored:
        at = (x, y)
    else:
        at = (x - picture.rect[0], y - picture.rect[1])
    check(desktop.pixels(path, (at[0], at[1], at[0] + 1, at[1] + 1)) == GREEN, "not the picture's green at %s" % (at,))
    picture.close()
    check(desktop.exit_program(program) == 0, "exit code")
