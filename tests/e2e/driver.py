"""Drives the real vtrl.exe under Wine and Xvfb as a person would: keys and
clicks through xdotool, windows read back through the probe (vtrl_probe.exe),
files and the registry read back from the Wine prefix.

Runs inside tests/win/with-wine-env.sh, which provides WINEPREFIX, DISPLAY and
VTRL_WINE. Every process it starts is its own and is ended by its process id.
"""
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time

# The suites' shared modules (tests/): checks, and the tables the program is held to.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from program_tables import DEFAULTS, DIALOG_SIZE, ENV_IDS, KEY_PATH, NUMBER_LIMIT, SECTION, SETTING, TEXT, VALUE_NAMES  # noqa: E402,F401

SCREEN = (1024, 768)
PROGRAM_KEY = "HKCU\\" + KEY_PATH
ENV_KEY = PROGRAM_KEY + "\\" + SECTION

# Window classes.
MAIN_WINDOW = "VistrelMainWindow"
APP_WINDOW = "VistrelApplication"
DIALOG = "VistrelEnvDialog"
MENU = "#32768"
MESSAGE_BOX = "#32770"
TRAY = "__winex11_standalone_tray"
PICTURE = "VtrlProbeWindow"

# Controls of the settings dialog, by their numbers in the form table.
OK_BTN, CANCEL_BTN, FOLDER_ED, NAME_ED = ENV_IDS["OKBtn"], ENV_IDS["CancelBtn"], ENV_IDS["FolderEd"], ENV_IDS["NameEd"]
MODE_DESKTOP, MODE_WINDOW, NUM_ED = ENV_IDS["ModeDesktop"], ENV_IDS["ModeWindow"], ENV_IDS["NumEd"]
CLIENT_BOX, JPEG_FLG, RATE_ED, HOTKEY_BOX = ENV_IDS["ClientBox"], ENV_IDS["JpegFlg"], ENV_IDS["RateEd"], ENV_IDS["HotKeyBox"]
LABEL_SAVE_NAME = ENV_IDS["Label2"]

VK_SNAPSHOT, VK_F12 = 0x2C, 0x7B


from e2e_common import Failure, check, wait_until  # noqa: E402,F401


def read_line(process, timeout=30):
    """The next line a process prints, or "" when none comes in time."""
    ready, _, _ = select.select([process.stdout], [], [], timeout)
    return process.stdout.readline() if ready else ""


def run(cmd, timeout=60, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=timeout, **kw)


class Probe:
    """One answer of vtrl_probe.exe: its exit status, its lines and what it (or Wine) said on stderr."""

    def __init__(self, words, completed):
        self.words = words
        self.code = completed.returncode
        self.lines = completed.stdout.splitlines()
        self.errors = completed.stderr.strip()

    def __repr__(self):
        return "probe %s: exit %d, %s%s" % (" ".join(self.words), self.code, self.lines,
                                            ", stderr %r" % self.errors[-500:] if self.errors else "")


def parse_window(line):
    parts = line.split("|")
    if len(parts) < 11:
        return None
    return {"class": parts[0], "title": parts[1], "visible": parts[2] == "1",
            "rect": [int(v) for v in parts[3].split(",")], "client": [int(v) for v in parts[4].split(",")],
            "style": int(parts[5], 16), "owner": parts[7], "enabled": parts[8] == "1", "hwnd": parts[9],
            "origin": [int(v) for v in parts[10].split(",")]}


def client_rect(window):
    """A window's client area in screen coordinates."""
    (x, y), (w, h) = window["origin"], window["client"]
    return x, y, x + w, y + h


class Program:
    """One run of vtrl.exe, started from C:\\work."""

    def __init__(self, desktop, args=()):
        self.desktop = desktop
        self.process = desktop.spawn([desktop.wine, desktop.vtrl] + list(args), cwd=desktop.work)

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        self.desktop.end(self.process)


class PictureWindow:
    """A green window of the probe, to give the keyboard focus to as a person would."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.process = desktop.spawn([desktop.wine, desktop.probe, "window", "0"], stdout=subprocess.PIPE, text=True)
        line = read_line(self.process)
        check(line.startswith("window|"), "the picture window did not open: %r" % line)
        self.rect = [int(v) for v in line.split("|")[1].split(",")]

    def focus(self):
        """Clicks into the window and waits until the system has made it the foreground window."""
        d = self.desktop
        d.click(self.rect[0] + 150, self.rect[1] + 100)
        check(d.wait_foreground(PICTURE), "the picture window did not get the foreground (it is %r)" % d.foreground_class())
        check(d.keys_go_to(self.rect), "the pointer is not over the picture window")

    def close(self):
        self.desktop.end(self.process)


class Desktop:
    """The private Xvfb screen and Wine prefix of one test run, and the program in it."""

    def __init__(self, vtrl, probe, artifacts):
        self.wine = os.environ.get("VTRL_WINE", "wine")
        self.prefix = os.environ.get("WINEPREFIX", "")
        check(self.prefix and os.environ.get("DISPLAY"), "run inside tests/win/with-wine-env.sh (WINEPREFIX and DISPLAY)")
        self.vtrl = os.path.abspath(vtrl)
        self.probe = os.path.abspath(probe)
        self.artifacts = artifacts
        self.drive_c = os.path.join(self.prefix, "drive_c")
        self.work = os.path.join(self.drive_c, "work")
        os.makedirs(self.work, exist_ok=True)
        # Our temporary things live beside the throwaway prefix and go with it.
        self.tmp = tempfile.mkdtemp(prefix="e2e.", dir=os.path.dirname(self.prefix))
        # Wine's own error messages go with a helper's failed answer (and nowhere else).
        self.env = dict(os.environ, WINEDEBUG="-all,err+all")
        self.live = []
        self.use_cups(None)

    # --- processes ------------------------------------------------------

    def use_cups(self, socket):
        """Points Wine's printing at a CUPS server of ours, or at a socket where none listens."""
        self.env["CUPS_SERVER"] = socket or os.path.join(self.tmp, "no-cups.sock")

    def spawn(self, cmd, **kw):
        kw.setdefault("stdout", subprocess.DEVNULL)
        kw.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(cmd, env=self.env, **kw)
        self.live.append(process)
        return process

    def end(self, process):
        if process.poll() is None:
            process.kill()
        process.wait()
        if process.stdout:
            process.stdout.close()

    def end_all(self):
        for process in reversed(self.live):
            self.end(process)
        self.live.clear()

    def wine_run(self, words, timeout=60):
        # The errors go to a file, not a pipe: Wine's helper processes started
        # on the way inherit it and would hold a pipe open long after the answer.
        with tempfile.TemporaryFile(dir=self.tmp) as errors:
            completed = subprocess.run([self.wine] + list(words), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=errors, text=True, timeout=timeout, env=self.env)
            errors.seek(0)
            completed.stderr = errors.read().decode("utf-8", "replace")
        return completed

    # --- the probe --------------------------------------------------------

    def ask(self, *words):
        """The probe's answer, whatever its exit status."""
        return Probe(words, self.wine_run([self.probe] + list(words)))

    def probe_lines(self, *words):
        """The probe's lines; its run must have succeeded."""
        answer = self.ask(*words)
        check(answer.code == 0, repr(answer))
        return answer.lines

    def windows(self):
        """Top-level windows as the system reports them, topmost first."""
        return [w for w in map(parse_window, self.probe_lines("list")) if w]

    def windows_of(self, cls, visible=True):
        return [w for w in self.windows() if w["class"] == cls and (w["visible"] or not visible)]

    def window_of(self, cls, visible=True):
        found = self.windows_of(cls, visible)
        return found[0] if found else None

    def window_by_handle(self, hwnd):
        return next((w for w in self.windows() if w["hwnd"] == hwnd), None)

    def foreground_class(self):
        lines = self.probe_lines("foreground")
        return lines[0].split("|")[0] if lines else ""

    def holds_hotkey(self, vk):
        """Whether some program has the key registered as a hotkey without modifiers."""
        return self.probe_lines("hotkeystate", "0x%02X" % vk) == ["taken"]

    def wait_foreground(self, cls, timeout=5):
        return wait_until(lambda: self.foreground_class() == cls, timeout)

    def focus_info(self):
        """(control id, class, focus handle, active handle, flags) of the foreground thread.

        Asked while windows change hands, the probe may find the foreground
        thread or its focus window gone between two of its calls; it says so
        ("focus|gone", exit 4), and that alone is no answer yet. Any other
        failure of the probe is a failure."""
        answer = self.ask("focus")
        if answer.code == 4 and answer.lines == ["focus|gone"]:
            return None, "", None, None, 0
        check(answer.code == 0 and len(answer.lines) == 1 and answer.lines[0].startswith("focus|"), repr(answer))
        parts = answer.lines[0].split("|")
        return int(parts[1]), parts[2], parts[3], parts[4], int(parts[5])

    # --- X input ------------------------------------------------------------

    def xdotool(self, *words):
        r = run(["xdotool"] + [str(w) for w in words])
        check(r.returncode == 0, "xdotool %s: %s" % (" ".join(map(str, words)), r.stderr.strip()))
        return r.stdout

    def click(self, x, y, button=1):
        # One connection for both: the server takes the move before the press.
        self.xdotool("mousemove", x, y, "click", button)

    def press(self, *keys):
        self.xdotool("key", *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", 30, text)

    def x_windows(self, name_pattern):
        """Mapped X windows whose name matches."""
        return run(["xdotool", "search", "--onlyvisible", "--name", name_pattern]).stdout.split()

    def x_geometry(self, xid):
        out = run(["xdotool", "getwindowgeometry", "--shell", str(xid)]).stdout
        values = dict(l.split("=", 1) for l in out.split() if "=" in l)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def pointer(self):
        """(x, y, X window under the pointer)."""
        out = run(["xdotool", "getmouselocation", "--shell"]).stdout
        values = dict(l.split("=", 1) for l in out.split() if "=" in l)
        return int(values["X"]), int(values["Y"]), int(values["WINDOW"])

    def keys_go_to(self, rect):
        """Whether keys typed now reach the window with this Win32 rectangle.

        Without a window manager the X focus stays PointerRoot: keys go to the
        X window under the pointer. Wine's X window of a window with a caption
        covers only its client area, so it lies inside the Win32 rectangle."""
        x, y, xid = self.pointer()
        left, top, right, bottom = rect
        try:
            gx, gy, gw, gh = self.x_geometry(xid)
        except (KeyError, ValueError):
            return False
        return left <= gx and top <= gy and gx + gw <= right and gy + gh <= bottom and gx <= x < gx + gw and gy <= y < gy + gh

    def check_pointer_root(self):
        # Keys follow the pointer only while nobody has set the X focus to a window.
        focus = run(["xdotool", "getwindowfocus", "-f"]).stdout.strip()
        check(focus == "1", "the X focus is %r, not PointerRoot" % focus)

    # --- the registry ---------------------------------------------------------

    def reg(self, *words):
        return self.wine_run(["reg.exe"] + list(words))

    def reg_clear(self):
        self.reg("delete", r"HKCU\software\morvane", "/f")
        check(self.reg("query", PROGRAM_KEY).returncode != 0, "the program's key is still there")

    def store(self, values):
        """Settings into the registry with one `reg import`: {name: text} or {name: (type, data)},
        the data of a REG_DWORD a number, of a REG_BINARY bytes, of a REG_MULTI_SZ a list of texts.

        (One process for all: nine `reg add` runs in a row made Wine's process
        start fail now and then, "ShellExecuteEx failed: Internal error".)"""
        if not values:
            return
        path = os.path.join(self.drive_c, "e2e-store.reg")
        with open(path, "w", encoding="utf-16", newline="\r\n") as f:
            f.write("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\%s\\%s]\n" % (KEY_PATH, SECTION))
            for name, value in values.items():
                f.write('"%s"=%s\n' % (name, reg_data(*(value if isinstance(value, tuple) else ("REG_SZ", value)))))
        r = self.reg("import", "C:\\e2e-store.reg")
        os.remove(path)
        check(r.returncode == 0, "reg import failed (exit %d): %s %s" % (r.returncode, r.stdout, r.stderr))

    def reg_values(self, key=ENV_KEY):
        """Values of the key as {name: (type, text)}, or None when the key is missing."""
        r = self.reg("query", key)
        if r.returncode != 0:
            return None
        values = {}
        for line in r.stdout.splitlines():
            if not line.startswith("    "):
                continue
            parts = line.strip("\r\n").lstrip().split("    ")
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")
        return values

    def reg_texts(self):
        """The settings as {name: text}; every value must be a text."""
        values = self.reg_values()
        check(values is not None, "no settings key")
        check(all(kind == "REG_SZ" for kind, _ in values.values()), "values not all texts: %s" % values)
        return {name: text for name, (_, text) in values.items()}

    def reg_subkeys(self, key):
        r = self.reg("query", key)
        return [l.strip() for l in r.stdout.splitlines() if l.strip().upper().startswith(key.upper() + "\\")]

    # --- files ----------------------------------------------------------------

    def c_path(self, windows_path):
        check(windows_path.upper().startswith("C:\\"), windows_path)
        return os.path.join(self.drive_c, *windows_path[3:].split("\\"))

    def clean_files(self):
        for name in os.listdir(self.drive_c):
            path = os.path.join(self.drive_c, name)
            if name.lower().endswith((".bmp", ".jpg")):
                os.remove(path)
        for folder in ("shots", "no-such-folder"):
            path = os.path.join(self.drive_c, folder)
            if os.path.isdir(path):
                shutil.rmtree(path)

    def captures(self, folder="C:\\"):
        """Names of the capture files in a folder."""
        path = self.c_path(folder)
        return sorted(n for n in os.listdir(path) if n.lower().endswith((".bmp", ".jpg")))

    def wait_file(self, windows_path, timeout=20):
        """Waits until a capture file is complete: a BMP as long as its header says, a JPEG with its end marker."""
        path = self.c_path(windows_path)
        return wait_until(lambda: complete(path) and path, timeout)

    def pixels(self, path, rect):
        """The RGB bytes of a rectangle (left, top, right, bottom) of a picture file."""
        left, top, right, bottom = rect
        r = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (right - left, bottom - top, left, top), "+repage",
                            "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        check(r.returncode == 0 and len(r.stdout) == (right - left) * (bottom - top) * 3, "convert: %s" % r.stderr)
        return r.stdout

    def wait_painted(self, rect, timeout=5):
        """Waits until a window's rectangle on screen is no longer all one colour: it has been painted."""
        def painted():
            data = self.pixels(self.screenshot("painting.png"), rect)
            return len(set(data[i:i + 3] for i in range(0, len(data), 3))) > 2
        check(wait_until(painted, timeout), "the window at %s was not painted" % (rect,))

    def screenshot(self, name):
        os.makedirs(self.artifacts, exist_ok=True)
        path = os.path.join(self.artifacts, name)
        r = run(["import", "-window", "root", path])
        check(r.returncode == 0, "import: %s" % r.stderr)
        return path

    # --- the program ----------------------------------------------------------

    def start(self, args=()):
        return Program(self, args)

    def wait_resident(self, program, timeout=15):
        """Waits until the about panel has come and gone, on the Win32 side and on the X side."""
        # The window exists, still hidden, while it is being created: wait for the panel itself.
        check(wait_until(lambda: self.window_of(MAIN_WINDOW), timeout), "no about panel")
        check(wait_until(lambda: not self.window_of(MAIN_WINDOW), timeout), "the about panel stays")
        # Without a window manager Wine withdraws a hidden window's X window
        # only after waiting seconds for one, and the program's thread waits
        # with it; until then that X window takes clicks and keys meant for others.
        check(wait_until(lambda: not self.x_windows("^Vistrel$"), 10), "the panel's X window stays mapped")
        check(program.running(), "the program ended")

    def open_menu(self, by_click=False):
        """Opens the tray menu with the pointer over it, so that keys reach it; returns the menu's window."""
        if by_click:
            check(self.window_of(TRAY), "no tray window")
            xids = self.x_windows("^Wine System Tray$")
            check(xids, "no tray X window")
            x, y, _, _ = self.x_geometry(xids[0])
            # The icon sits in the first slot of Wine's stand-alone tray.
            self.click(x + 10, y + 10, 3)
        else:
            answer = self.ask("traynotify", "0x204")
            check(answer.code == 0, "the tray message did not reach the main window: %r" % answer)
        # After a window was hidden, Wine keeps the program busy for seconds (see wait_resident).
        menu = wait_until(lambda: self.window_of(MENU), 15)
        check(menu, "the menu did not open")
        # The menu opens at the pointer, but shifted where it would leave the
        # screen: the pointer goes onto its border, where no entry is.
        left, top = menu["rect"][:2]
        self.xdotool("mousemove", left + 1, top + 1)
        check(wait_until(lambda: self.keys_go_to(menu["rect"]), 5), "the pointer is not over the menu")
        return menu

    def choose(self, key):
        self.press(key)
        check(wait_until(lambda: not self.window_of(MENU), 10), "the menu did not close")

    def close_menu(self):
        self.choose("Escape")

    def exit_program(self, program):
        self.open_menu()
        self.choose("x")
        code = program.wait_exit(15)
        check(code is not None, "the program did not end after Exit")
        return code

    def error_box(self, timeout=15):
        """Caption and text of a message box on screen, then dismissed."""
        box = wait_until(lambda: self.window_of(MESSAGE_BOX), timeout)
        check(box, "no error box")
        # Its X window (its client area or the whole box) must go too before anything else is clicked or typed.
        xid = wait_until(lambda: self.x_window_at(client_rect(box)) or self.x_window_at(box["rect"]), 10)
        check(xid, "the error box has no X window")
        lines = self.probe_lines("errorbox", box["title"], "ok")
        title = next((l[6:] for l in lines if l.startswith("title|")), "")
        text = " ".join(l[5:] for l in lines if l.startswith("text|"))
        check(wait_until(lambda: not self.window_of(MESSAGE_BOX), 15), "the error box stayed")
        self.wait_withdrawn({xid}, 0)
        return title, text

    # --- the settings dialog ----------------------------------------------------

    def controls(self, dialog=None):
        result = {}
        for line in self.probe_lines(*(["controls", dialog] if dialog else ["controls"])):
            parts = line.split("|")
            if len(parts) >= 6:
                result[int(parts[0])] = {"class": parts[1], "text": parts[2], "rect": [int(v) for v in parts[3].split(",")],
                                         "state": int(parts[4]), "enabled": parts[5] == "1"}
        return result

    def dialogs(self):
        return self.windows_of(DIALOG)

    def open_dialog(self):
        """Opens the settings dialog from the tray menu and gives it the keyboard."""
        before = {w["hwnd"] for w in self.dialogs()}
        self.open_menu()
        self.choose("e")
        dialog = wait_until(lambda: next((w for w in self.dialogs() if w["hwnd"] not in before), None), 15)
        check(dialog, "the settings dialog did not open")
        self.take_keyboard(dialog)
        return dialog

    def take_keyboard(self, dialog):
        """A click on a label gives the dialog the keyboard, as a person would; the pointer stays over it."""
        self.click_control(LABEL_SAVE_NAME, dialog=dialog["hwnd"])
        check(wait_until(lambda: self.focus_info()[3] == dialog["hwnd"], 5), "the dialog did not become active")
        check(wait_until(lambda: self.keys_go_to(dialog["rect"]), 5), "the pointer is not over the dialog")

    def click_control(self, control_id, button=1, dialog=None):
        rect = self.controls(dialog)[control_id]["rect"]
        self.click((rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2, button)

    def focus_control(self, control_id):
        """Clicks into a control and waits until it has the keyboard focus."""
        self.click_control(control_id)
        check(wait_until(lambda: self.focus_info()[0] == control_id, 5),
              "control %d did not get the focus (%s)" % (control_id, self.focus_info()))

    def replace_text(self, control_id, text, expect=None):
        """Clicks into a field, selects what it holds and types over it, as a person would,
        then waits until the field shows what it should (by default what was typed).

        (Deleting a number field's last digit would put "0" back at once: the field
        never stands empty.)"""
        self.focus_control(control_id)
        self.press("End", "shift+Home")
        self.type_text(text)
        want = text if expect is None else expect
        shown = wait_until(lambda: self.controls()[control_id]["text"] == want, 5)
        check(shown, "field %d shows %r, not %r" % (control_id, self.controls()[control_id]["text"], want))

    def select_item(self, control_id, index):
        """Opens a drop-down list with a click and moves to an entry with the arrow keys."""
        current = self.controls()[control_id]["state"]
        self.click_control(control_id)
        steps = index - current
        self.press(*(["Down"] * steps if steps > 0 else ["Up"] * -steps), "Return")
        check(wait_until(lambda: self.controls()[control_id]["state"] == index, 5),
              "entry %d of control %d not selected" % (index, control_id))

    def close_dialog(self, how):
        """Closes the topmost dialog with OK, Cancel or Esc and waits until it has gone, on both sides."""
        count = len(self.dialogs())
        mapped = self.program_x_windows()
        if how == "ok":
            self.click_control(OK_BTN)
        elif how == "cancel":
            self.click_control(CANCEL_BTN)
        else:
            self.press("Escape")
        check(wait_until(lambda: len(self.dialogs()) == count - 1, 15), "%s did not close the dialog" % how)
        # With the last dialog the taskbar's window goes as well.
        self.wait_withdrawn(mapped, max(len(mapped) - 1, 0) if count > 1 else 0)

    def program_x_windows(self):
        """The program's mapped X windows (Wine names them after the window's caption)."""
        return set(self.x_windows("^%s$" % TEXT["kApplicationTitle"]))

    def x_window_at(self, rect):
        """The program's mapped X window that covers exactly this rectangle, if any."""
        left, top, right, bottom = rect
        for xid in self.program_x_windows():
            try:
                if self.x_geometry(xid) == (left, top, right - left, bottom - top):
                    return xid
            except (KeyError, ValueError):
                continue  # withdrawn meanwhile
        return None

    def wait_withdrawn(self, mapped, remaining):
        """Waits until, of the program's X windows mapped before, no more than `remaining` are mapped.

        A hidden window's X window stays mapped for seconds without a window
        manager, and the program's thread waits with it: a menu opened then
        appears only after that wait, and keys and clicks meanwhile land on
        the stale X window. So every hide is waited for on the X side too."""
        check(wait_until(lambda: len(self.program_x_windows() & mapped) <= remaining, 15),
              "X windows of the program stay mapped: %s of %s" % (self.program_x_windows() & mapped, mapped))


def reg_data(kind, data):
    """A value's data as the registry editor's export writes it."""
    if kind == "REG_SZ":
        return '"%s"' % data.replace("\\", "\\\\").replace('"', '\\"')
    if kind == "REG_DWORD":
        return "dword:%08x" % data
    raw = {"REG_BINARY": lambda: bytes(data),
           "REG_EXPAND_SZ": lambda: (data + "\0").encode("utf-16-le"),
           "REG_MULTI_SZ": lambda: ("".join(t + "\0" for t in data) + "\0").encode("utf-16-le")}[kind]()
    prefix = {"REG_BINARY": "hex:", "REG_EXPAND_SZ": "hex(2):", "REG_MULTI_SZ": "hex(7):"}[kind]
    return prefix + ",".join("%02x" % b for b in raw)


# --- files -----------------------------------------------------------------

def bmp_header(path):
    """(width, height, bits per pixel, file size from the header)."""
    with open(path, "rb") as f:
        head = f.read(54)
    check(len(head) == 54 and head[:2] == b"BM", "%s is no BMP" % path)
    size = struct.unpack("<I", head[2:6])[0]
    width, height = struct.unpack("<ii", head[18:26])
    bpp = struct.unpack("<H", head[28:30])[0]
    return width, height, bpp, size


def complete(path):
    """Whether a capture file is there and whole."""
    try:
        size = os.path.getsize(path)
        with open(path, "rb") as f:
            head = f.read(6)
            if path.lower().endswith(".bmp"):
                return size >= 54 and head[:2] == b"BM" and struct.unpack("<I", head[2:6])[0] == size
            f.seek(max(size - 2, 0))
            return head[:2] == b"\xff\xd8" and f.read(2) == b"\xff\xd9"
    except OSError:
        return False


# --- a private CUPS server ----------------------------------------------------

BACKEND = r"""#!/bin/sh
# Keeps each job's data as one file in the test's folder, named by the job's number.
# Without arguments CUPS asks which devices this backend serves.
if [ $# -eq 0 ]; then
    echo 'direct keep "Unknown" "Keeps jobs as files"'
    exit 0
fi
out="@JOBS@"
if [ -n "$6" ]; then cat "$6"; else cat; fi >"$out/.job-$1" || exit 1
printf '%s' "$3" >"$out/job-$1.title"
mv "$out/.job-$1" "$out/job-$1.ps"
"""


class Cups:
    """A cupsd of our own: its configuration, spool, logs and socket in one folder.

    With a printer, the printer's jobs land as files in `jobs`; it is the
    server's default printer. Stopped by its process id."""

    def __init__(self, root, printer=None):
        self.root = root
        self.socket = os.path.join(root, "cups.sock")
        self.jobs = os.path.join(root, "jobs")
        self.env = dict(os.environ, CUPS_SERVER=self.socket)
        self.process = None
        self.log = None
        self._lay_out()
        try:
            self._start()
            if printer:
                self._add_printer(printer)
        except BaseException:
            self.stop()
            raise

    def _lay_out(self):
        root = self.root
        # Filters run as the user lp: every folder on their way must be readable to them.
        for folder in ("", "spool", "cache", "state", "log", "ppd", "ssl", "bin", "bin/backend", "jobs"):
            os.makedirs(os.path.join(root, folder), exist_ok=True)
            os.chmod(os.path.join(root, folder), 0o755)
        os.makedirs(os.path.join(root, "spool", "tmp"), exist_ok=True)
        os.chmod(os.path.join(root, "spool", "tmp"), 0o1777)
        os.chmod(self.jobs, 0o1777)
        # The system's filters and helpers, our own backend.
        for folder in ("filter", "daemon", "driver", "monitor", "notifier", "cgi-bin"):
            if os.path.isdir(os.path.join("/usr/lib/cups", folder)):
                os.symlink(os.path.join("/usr/lib/cups", folder), os.path.join(root, "bin", folder))
        backend = os.path.join(root, "bin", "backend", "keep")
        with open(backend, "w") as f:
            f.write(BACKEND.replace("@JOBS@", self.jobs))
        os.chmod(backend, 0o755)
        with open(os.path.join(root, "cups-files.conf"), "w") as f:
            f.write("\n".join([
                "ServerRoot %s" % root,
                "RequestRoot %s/spool" % root,
                "TempDir %s/spool/tmp" % root,
                "CacheDir %s/cache" % root,
                "StateDir %s/state" % root,
                "ServerBin %s/bin" % root,
                "DataDir /usr/share/cups",
                "DocumentRoot /usr/share/cups/doc-root",
                "AccessLog %s/log/access_log" % root,
                "ErrorLog %s/log/error_log" % root,
                "PageLog %s/log/page_log" % root,
                "Printcap %s/printcap" % root,
                "User lp",
                "Group lp",
                "SystemGroup root",
                "FileDevice No",
                "CreateSelfSignedCerts No",
                "",
            ]))
        with open(os.path.join(root, "cupsd.conf"), "w") as f:
            f.write("\n".join([
                "Listen %s" % self.socket,
                "LogLevel warn",
                "Browsing No",
                "BrowseLocalProtocols none",
                "WebInterface No",
                "DefaultAuthType None",
                "<Location />",
                "  Order allow,deny",
                "  Allow all",
                "</Location>",
                "<Policy default>",
                "  <Limit All>",
                "    Order deny,allow",
                "  </Limit>",
                "</Policy>",
                "",
            ]))

    def _start(self):
        self.log = open(os.path.join(self.root, "log", "cupsd.out"), "w")
        self.process = subprocess.Popen(["cupsd", "-f", "-c", os.path.join(self.root, "cupsd.conf"),
                                         "-s", os.path.join(self.root, "cups-files.conf")],
                                        stdout=self.log, stderr=subprocess.STDOUT)
        up = wait_until(lambda: self.process.poll() is not None or self.lp("lpstat", "-r").stdout.strip() == "scheduler is running", 20)
        check(up and self.process.poll() is None, "the private cupsd did not start: %s" % self.error_log())

    def _add_printer(self, name):
        r = self.lp("lpadmin", "-p", name, "-E", "-v", "keep:/", "-P", "/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd")
        check(r.returncode == 0, "lpadmin -p: %s %s" % (r.stderr, self.error_log()))
        r = self.lp("lpadmin", "-d", name)
        check(r.returncode == 0, "lpadmin -d: %s" % r.stderr)

    def lp(self, *cmd):
        """A CUPS command against this server only."""
        return run(list(cmd), env=self.env)

    def error_log(self):
        try:
            with open(os.path.join(self.root, "log", "error_log")) as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    def job_files(self):
        """The jobs the printer has received, oldest first."""
        names = [n for n in os.listdir(self.jobs) if re.fullmatch(r"job-\d+\.ps", n)]
        return [os.path.join(self.jobs, n) for n in sorted(names, key=lambda n: int(n[4:-3]))]

    def idle(self):
        """Whether the server has no job left to do."""
        r = self.lp("lpstat", "-o")
        return r.returncode == 0 and r.stdout.strip() == ""

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.log:
            self.log.close()
            self.log = None
