"""The prefix's display scale, and whether this Wine can show a program at one.

Wine honours a manifest's awareness only with DpiScalingVer set (as Windows 10
images carry it); the scale is the prefix's LogPixels, read when the
wineserver starts, so each change restarts it.

32-bit Wine 8 with DpiScalingVer set scales every window's rectangle by
96/DPI, whatever the process's awareness: there no program can be placed
right at a scale, and what a test would see is Wine's mapping. The verdict
tells it by asking for a plain window and reading its rectangle back.
"""
import os
import subprocess

from driver import check

DESKTOP_KEY = "HKCU\\Control Panel\\Desktop"
FONTS_KEY = "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts"
SETTINGS = [(DESKTOP_KEY, "DpiScalingVer"), (DESKTOP_KEY, "LogPixels"), (FONTS_KEY, "LogPixels")]
VERDICT_DPI = 144


def scaled(pixels, dpi):
    """MulDiv(pixels, dpi, 96): rounded half away from zero."""
    return (pixels * dpi + 48) // 96


class DisplayScale:
    """The prefix's display scale, put back as it was by restore()."""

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
        # The server stays for the run: it must not hold the caller's output open
        # (ctest waits for that to close).
        self.desktop.end_all()
        server = os.environ["WINESERVER"]
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        check(subprocess.run([server, "-k"], **quiet).returncode in (0, 1), "wineserver -k")
        subprocess.run([server, "-w"], timeout=60, **quiet)
        check(subprocess.run([server, "-p"], **quiet).returncode == 0, "wineserver -p")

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


def verdict(desktop):
    """(faithful, what was seen): whether this Wine, at 150 % with DpiScalingVer set, puts a plain
    window of the probe where it asked. The prefix's scale comes back afterwards."""
    scale = DisplayScale(desktop)
    scale.set(VERDICT_DPI)
    try:
        line = desktop.probe_lines("placement")[0]
    finally:
        scale.restore()
    parts = line.split("|")
    check(len(parts) == 4 and parts[0] == "placement", "probe placement: %r" % line)
    asked, got, dpi = parts[1], parts[2], int(parts[3])
    check(dpi == VERDICT_DPI, "the probe reads %d DPI, not %d" % (dpi, VERDICT_DPI))
    return asked == got, "at %d DPI a window asked at %s (left, top, right, bottom) came out at %s" % (dpi, asked, got)
