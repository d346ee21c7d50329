"""The program at 125, 150 and 200 % display scale: it runs system DPI aware,
and its about panel and settings dialog are laid out at that scale.

Wine honours a manifest's awareness only with DpiScalingVer set (as Windows 10
images carry it); the scale is the prefix's LogPixels, read when the
wineserver starts, so each change restarts it.
"""
import os
import subprocess

import pytest

from driver import DIALOG_SIZE, ENV_IDS, FOLDER_ED, MAIN_WINDOW, SCREEN, check, client_rect, read_line
from program_tables import ABOUT_SIZE

DESKTOP_KEY = "HKCU\\Control Panel\\Desktop"
FONTS_KEY = "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts"
SETTINGS = [(DESKTOP_KEY, "DpiScalingVer"), (DESKTOP_KEY, "LogPixels"), (FONTS_KEY, "LogPixels")]
SYSTEM_AWARE = 1  # DPI_AWARENESS_SYSTEM_AWARE
ARROW = ENV_IDS["UpDnButton1"]


def scaled(pixels, dpi):
    """MulDiv(pixels, dpi, 96): rounded half away from zero."""
    return (pixels * dpi + 48) // 96


class DisplayScale:
    """The prefix's display scale, put back as it was when the test ends."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.saved = {setting: self._query(*setting) for setting in SETTINGS}

    def _query(self, key, name):
        answer = self.desktop.reg("query", key, "/v", name)
        if answer.returncode != 0:
            return None
        words = [line.split() for line in answer.stdout.splitlines() if line.split()[:1] == [name]]
        return int(words[0][2], 0)

    def _set(self, key, name, value):
        words = ["add", key, "/v", name, "/t", "REG_DWORD", "/d", str(value), "/f"] if value is not None else \
            ["delete", key, "/v", name, "/f"]
        check(self.desktop.reg(*words).returncode == 0, "reg %s" % " ".join(words))

    def _restart_wineserver(self):
        # What runs in the prefix ends with its server; the next start reads the new scale.
        self.desktop.end_all()
        server = os.environ["WINESERVER"]
        check(subprocess.run([server, "-k"]).returncode in (0, 1), "wineserver -k")
        subprocess.run([server, "-w"], timeout=60)
        check(subprocess.run([server, "-p"]).returncode == 0, "wineserver -p")

    def set(self, dpi):
        self._set(DESKTOP_KEY, "DpiScalingVer", 0x1018)
        self._set(DESKTOP_KEY, "LogPixels", dpi)
        self._set(FONTS_KEY, "LogPixels", dpi)
        self._restart_wineserver()

    def restore(self):
        for (key, name), value in self.saved.items():
            if self._query(key, name) != value:
                self._set(key, name, value)
        self._restart_wineserver()


@pytest.fixture
def display_scale(desktop):
    scale = DisplayScale(desktop)
    yield scale
    scale.restore()


def centred(rect):
    left, top, right, bottom = rect
    return abs((left + right) - SCREEN[0]) <= 1 and abs((top + bottom) - SCREEN[1]) <= 1


def about_panel(desktop, display_scale, launch, dpi):
    """The about panel as the program starts at this scale: its awareness, rectangle and client size, and
    the awareness the probe reads of a system-aware window of its own."""
    display_scale.set(dpi)
    watcher = desktop.spawn([desktop.wine, desktop.probe, "awareness", MAIN_WINDOW], stdout=subprocess.PIPE, text=True)
    check(read_line(watcher).strip() == "awareness|watching", "the probe did not start")
    launch(resident=False)
    line = read_line(watcher, 60).strip()
    parts = line.split("|")
    check(len(parts) == 5, "no about panel: %r" % line)
    return (int(parts[1]), [int(v) for v in parts[2].split(",")], tuple(int(v) for v in parts[3].split(",")),
            int(parts[4]))


@pytest.mark.parametrize("dpi, size", [
    pytest.param(120, (210, 88), id="125%"),
    pytest.param(144, (252, 105), id="150%"),
    pytest.param(192, (336, 140), id="200%"),
])
def test_the_about_panel_is_scaled_and_centred(desktop, display_scale, launch, dpi, size):
    check(size == (scaled(ABOUT_SIZE[0], dpi), scaled(ABOUT_SIZE[1], dpi)), "the table's size %s" % (size,))
    _, rect, client, _ = about_panel(desktop, display_scale, launch, dpi)
    check(client == size, "the about panel is %s at %d DPI, not %s" % (client, dpi, size))
    check(centred(rect), "the about panel is not centred: %s" % rect)


def test_the_about_panel_runs_system_aware(desktop, display_scale, launch):
    awareness, _, _, control = about_panel(desktop, display_scale, launch, 144)
    if control != SYSTEM_AWARE:
        # Seen with 64-bit Wine 8 once DpiScalingVer is set: every window reads as awareness -1 (invalid).
        pytest.skip("this Wine does not tell a window's DPI awareness (the probe's own system-aware window reads %d)"
                    % control)
    check(awareness == SYSTEM_AWARE, "the about panel runs with DPI awareness %d, not system-aware" % awareness)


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
