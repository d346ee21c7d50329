#!/usr/bin/env python3
"""End-to-end tests: the real vtrl.exe under Wine and Xvfb, driven as a person
would (keys and clicks through xdotool), with files and the registry read back.

Runs inside tests/win/with-wine-env.sh, which provides WINEPREFIX, DISPLAY and
VTRL_WINE. Prints one line per test and a closing 'N passed, N failed'.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import time
import traceback

WINE = os.environ.get("VTRL_WINE", "wine")
PREFIX = os.environ.get("WINEPREFIX", "")
DRIVE_C = os.path.join(PREFIX, "drive_c")
WORK = os.path.join(DRIVE_C, "work")
PROGRAM_KEY = r"HKCU\software\morvane\vtrl"
ENV_KEY = PROGRAM_KEY + r"\Env"
VALUE_NAMES = ["Folder", "Name", "Num", "Mode", "Client", "Print", "Jpeg", "Rate", "HotKey"]
SCREEN = (1024, 768)

args = None
LIVE = []  # processes a test started, ended after it


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, timeout, step=0.1):
    """The predicate's first true value within the time, or None."""
    end = time.time() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.time() > end:
            return None
        time.sleep(step)


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, **kw)


def probe(*words):
    return run([WINE, args.probe] + list(words)).stdout.splitlines()


def windows():
    """Top-level windows as the system reports them."""
    result = []
    for line in probe("list"):
        parts = line.split("|")
        if len(parts) < 8:
            continue
        rect = [int(v) for v in parts[3].split(",")]
        client = [int(v) for v in parts[4].split(",")]
        result.append({"class": parts[0], "title": parts[1], "visible": parts[2] == "1", "rect": rect,
                       "client": client, "style": int(parts[5], 16)})
    return result


def window_of(cls, visible=True):
    for w in windows():
        if w["class"] == cls and (w["visible"] or not visible):
            return w
    return None


def foreground_class():
    lines = probe("foreground")
    return lines[0].split("|")[0] if lines else ""


# --- the registry ---------------------------------------------------------

def reg(*words):
    return run([WINE, "reg"] + list(words))


def reg_clear():
    reg("delete", r"HKCU\software\morvane", "/f")


def reg_set(name, data, kind="REG_SZ"):
    r = reg("add", ENV_KEY, "/v", name, "/t", kind, "/d", str(data), "/f")
    check(r.returncode == 0, "reg add %s failed" % name)


def reg_values(key=ENV_KEY):
    """Values of the key as {name: (type, text)}, or None when the key is missing."""
    r = reg("query", key)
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


def reg_subkeys(key):
    r = reg("query", key)
    return [l.strip() for l in r.stdout.splitlines() if l.strip().upper().startswith(key.upper() + "\\")]


# --- the program ----------------------------------------------------------

class Program:
    """One run of vtrl.exe, started from C:\\work."""

    def __init__(self):
        os.makedirs(WORK, exist_ok=True)
        self.process = subprocess.Popen([WINE, args.vtrl], cwd=WORK, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        LIVE.append(self.process)

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.running():
            self.process.kill()
            self.process.wait()


def wait_resident(timeout=15):
    """Waits until the about panel has come and gone."""
    # The window exists, still hidden, while it is being created: wait for the panel itself.
    check(wait_until(lambda: window_of("VistrelMainWindow"), timeout, 0.05), "no about panel")
    check(wait_until(lambda: not window_of("VistrelMainWindow"), timeout), "the about panel stays")
    # Wine withdraws a hidden window's X window about 2 s after the hide.
    time.sleep(2.2)


class PictureWindow:
    """A window of ours, to give the keyboard focus to as a person would."""

    def __init__(self):
        self.process = subprocess.Popen([WINE, args.probe, "window", "120"], stdout=subprocess.PIPE, text=True)
        LIVE.append(self.process)
        line = self.process.stdout.readline()
        check(line.startswith("window|"), "the picture window did not open")
        self.rect = [int(v) for v in line.split("|")[1].split(",")]

    def focus(self):
        x, y = self.rect[0] + 150, self.rect[1] + 100
        for _ in range(5):
            subprocess.run(["xdotool", "mousemove", str(x), str(y)])
            time.sleep(0.3)
            subprocess.run(["xdotool", "click", "1"])
            # The X keyboard focus too: after another window went, it can stay behind.
            xids = run(["xdotool", "search", "--name", "^VtrlProbe$"]).stdout.split()
            if xids:
                subprocess.run(["xdotool", "windowfocus", xids[0]], stderr=subprocess.DEVNULL)
            if wait_until(lambda: foreground_class() == "VtrlProbeWindow", 3, 0.3):
                return
        raise Failure("the picture window never got the foreground")

    def close(self):
        self.process.kill()
        self.process.wait()


def press(key):
    subprocess.run(["xdotool", "key", key])


def screenshot(name):
    os.makedirs(args.artifacts, exist_ok=True)
    path = os.path.join(args.artifacts, name)
    subprocess.run(["import", "-window", "root", path], stderr=subprocess.DEVNULL)
    return path


def open_menu(by_click=False):
    """Opens the tray menu and gives its X window the focus; returns the menu's rectangle."""
    if by_click:
        tray = window_of("__winex11_standalone_tray")
        check(tray is not None, "no tray window")
        # The icon sits in the first slot of Wine's stand-alone tray.
        xids = run(["xdotool", "search", "--onlyvisible", "--name", "Wine System Tray"]).stdout.split()
        check(xids, "no tray X window")
        geometry = run(["xdotool", "getwindowgeometry", "--shell", xids[0]]).stdout
        pos = dict(l.split("=") for l in geometry.split())
        subprocess.run(["xdotool", "mousemove", str(int(pos["X"]) + 10), str(int(pos["Y"]) + 10)])
        time.sleep(0.3)
        subprocess.run(["xdotool", "click", "3"])
    else:
        check(probe("traynotify", "0x204") is not None, "no main window for the tray message")
    menu = wait_until(lambda: window_of("#32768"), 5)
    check(menu is not None, "the menu did not open")
    time.sleep(0.5)
    xid = run(["xdotool", "search", "--onlyvisible", "--name", ".*"]).stdout.split()
    subprocess.run(["xdotool", "windowfocus", xid[-1]], stderr=subprocess.DEVNULL)
    time.sleep(0.3)
    return menu


def choose(key):
    press(key)
    check(wait_until(lambda: not window_of("#32768"), 5), "the menu did not close")


def exit_program(program):
    open_menu()
    choose("x")
    code = program.wait_exit(15)
    check(code is not None, "the program did not end after Exit")
    return code


def error_box():
    """Caption and text of a message box on screen, then dismissed."""
    box = wait_until(lambda: window_of("#32770"), 10)
    check(box is not None, "no error box")
    lines = probe("errorbox", box["title"], "ok")
    title = next((l[6:] for l in lines if l.startswith("title|")), "")
    text = " ".join(l[5:] for l in lines if l.startswith("text|"))
    wait_until(lambda: not window_of("#32770"), 5)
    return title, text


def c_path(windows_path):
    check(windows_path.upper().startswith("C:\\"), windows_path)
    return os.path.join(DRIVE_C, *windows_path[3:].split("\\"))


def read_bmp_header(path):
    with open(path, "rb") as f:
        head = f.read(54)
    check(len(head) == 54 and head[:2] == b"BM", "%s is no BMP" % path)
    width, height = struct.unpack("<ii", head[18:26])
    bpp = struct.unpack("<H", head[28:30])[0]
    return width, height, bpp


def clean_files():
    for name in os.listdir(DRIVE_C):
        if name.lower().endswith((".bmp", ".jpg")):
            os.remove(os.path.join(DRIVE_C, name))
    shots = os.path.join(DRIVE_C, "shots")
    if os.path.isdir(shots):
        for name in os.listdir(shots):
            os.remove(os.path.join(shots, name))


def wait_file(path, timeout=10):
    return wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0 and path, timeout)


# --- the tests ------------------------------------------------------------

def test_about_panel_shows_for_a_moment_then_the_tray_icon_stays():
    program = Program()
    try:
        panel = wait_until(lambda: window_of("VistrelMainWindow"), 15, 0.05)
        shown = time.time()
        check(panel is not None, "no about panel")
        left, top, right, bottom = panel["rect"]
        check((right - left, bottom - top) == (168, 70), "panel size %s" % panel["rect"])
        check(panel["client"] == [168, 70], "client area %s" % panel["client"])
        check((left, top) == ((SCREEN[0] - 168) // 2, (SCREEN[1] - 70) // 2), "panel not centred: %s" % panel["rect"])
        check(not panel["style"] & 0x00C00000 and not panel["style"] & 0x00800000, "the panel has a caption or border")
        check(window_of("VistrelApplication") is not None, "no taskbar entry while the panel shows")
        check(panel["title"] == "Vistrel", panel["title"])
        time.sleep(0.3)
        screenshot("about-panel.png")
        xids = run(["xdotool", "search", "--onlyvisible", "--name", "^Vistrel$"]).stdout.split()
        geometries = [run(["xdotool", "getwindowgeometry", x]).stdout for x in xids]
        check(any("Geometry: 168x70" in g and "Position: 428,349" in g for g in geometries), "X window: %s" % geometries)

        check(wait_until(lambda: not window_of("VistrelMainWindow"), 5, 0.05), "the panel did not go")
        gone = time.time() - shown
        check(1.0 <= gone <= 3.0, "the panel went after %.2f s" % gone)
        check(wait_until(lambda: not window_of("VistrelApplication"), 3), "the taskbar entry stayed")
        check(window_of("__winex11_standalone_tray") is not None, "no tray icon")
        time.sleep(2)
        check(program.running(), "the program ended")
        check(not window_of("VistrelMainWindow"), "the panel came back")
        check(exit_program(program) == 0, "exit code")
    finally:
        program.kill()


def test_a_second_start_ends_at_once_and_shows_nothing():
    program = Program()
    try:
        wait_resident()
        before = [w for w in windows() if w["class"].startswith("Vistrel")]
        second = subprocess.run([WINE, args.vtrl, "--any", "argument"], cwd=WORK, timeout=20)
        check(second.returncode == 0, "second start exit code %d" % second.returncode)
        after = [w for w in windows() if w["class"].startswith("Vistrel")]
        check(len(after) == len(before), "the second start made windows: %s" % after)
        check(not window_of("VistrelMainWindow"), "a panel showed")
        check(program.running(), "the first instance ended")
        check(exit_program(program) == 0, "exit code")
        third = Program()
        try:
            check(wait_until(lambda: window_of("VistrelMainWindow"), 15), "no start after the first ended")
            check(exit_program(third) == 0, "exit code")
        finally:
            third.kill()
    finally:
        program.kill()


def test_print_screen_saves_the_desktop_in_desktop_mode():
    reg_set("Mode", 0)
    program = Program()
    picture = None
    try:
        wait_resident()
        picture = PictureWindow()
        picture.focus()
        press("Print")
        path = wait_file(os.path.join(DRIVE_C, "0.bmp"))
        check(path, "no C:\\0.bmp")
        check(read_bmp_header(path) == (SCREEN[0], SCREEN[1], 24), "header %s" % (read_bmp_header(path),))
        check(exit_program(program) == 0, "exit code")
    finally:
        if picture:
            picture.close()
        program.kill()


def test_print_screen_saves_the_active_window_in_window_mode():
    program = Program()
    picture = None
    try:
        wait_resident()
        picture = PictureWindow()
        picture.focus()
        press("Print")
        path = wait_file(os.path.join(DRIVE_C, "0.bmp"))
        check(path, "no C:\\0.bmp")
        l, t, r, b = picture.rect
        check(read_bmp_header(path) == (r - l, b - t, 32), "header %s, window %s" % (read_bmp_header(path), picture.rect))
        press("Print")
        check(wait_file(os.path.join(DRIVE_C, "1.bmp")), "the second press saved no C:\\1.bmp")
        check(exit_program(program) == 0, "exit code")
    finally:
        if picture:
            picture.close()
        program.kill()


def test_suspend_stops_captures_and_exit_removes_the_icon():
    program = Program()
    picture = None
    try:
        wait_resident()
        picture = PictureWindow()
        open_menu()
        screenshot("tray-menu.png")
        choose("s")
        picture.focus()
        press("Print")
        time.sleep(3)
        check(not os.path.exists(os.path.join(DRIVE_C, "0.bmp")), "a capture while suspended")

        open_menu(by_click=True)
        choose("s")
        picture.focus()
        press("Print")
        check(wait_file(os.path.join(DRIVE_C, "0.bmp")), "no capture after resuming")

        check(exit_program(program) == 0, "exit code")
        check(wait_until(lambda: not window_of("__winex11_standalone_tray"), 10), "the tray icon stayed")
    finally:
        if picture:
            picture.close()
        program.kill()


def test_closing_the_application_window_closes_the_program():
    program = Program()
    try:
        wait_resident()
        open_menu()
        choose("p")
        probe("close-app")
        check(program.wait_exit(15) == 0, "the program did not end with exit code 0")
        check(reg_values()["Print"] == ("REG_SZ", "1"), "settings not saved")
    finally:
        program.kill()


def test_a_first_start_leaves_an_empty_key_and_exit_saves_nine_texts():
    program = Program()
    try:
        wait_resident()
        check(reg_values(PROGRAM_KEY) == {}, "program key: %s" % reg_values(PROGRAM_KEY))
        check(reg_subkeys(PROGRAM_KEY) == [], "program key has subkeys before a save")
        check(exit_program(program) == 0, "exit code")
        values = reg_values()
        expected = {"Folder": "", "Name": "", "Num": "0", "Mode": "1", "Client": "0", "Print": "0", "Jpeg": "0",
                    "Rate": "75", "HotKey": "0"}
        check(values is not None and set(values) == set(VALUE_NAMES), "values %s" % values)
        for name, text in expected.items():
            check(values[name] == ("REG_SZ", text), "%s is %s" % (name, values[name]))
    finally:
        program.kill()


def test_a_value_of_the_wrong_type_is_reported_and_the_program_runs_on():
    reg_set("Folder", "C:\\shots")
    reg_set("Name", "cap")
    reg_set("Num", 7, "REG_DWORD")
    reg_set("Rate", 50)
    program = Program()
    try:
        title, text = error_box()
        check(title == "Vistrel", "error box title %r" % title)
        check("Num" in text, "error text %r" % text)
        check(program.running(), "the program ended")
        check(exit_program(program) == 0, "exit code")
        values = reg_values()
        check(values["Folder"] == ("REG_SZ", "C:\\shots") and values["Name"] == ("REG_SZ", "cap"), "texts %s" % values)
        check(values["Num"] == ("REG_SZ", "0") and values["Rate"] == ("REG_SZ", "75"), "unread values %s" % values)
    finally:
        program.kill()


def menu_has_check_mark(menu):
    """Whether any entry of the open menu shows a check mark, read off the screen."""
    path = screenshot("menu-check.png")
    left, top, right, bottom = menu["rect"]
    out = run(["convert", path, "-crop", "%dx%d+%d+%d" % (16, bottom - top - 4, left + 2, top + 2),
               "-threshold", "50%", "-negate", "-format", "%[fx:mean]", "info:"]).stdout
    return float(out or 0) > 0.01


def test_print_mode_is_remembered():
    program = Program()
    try:
        wait_resident()
        check(not menu_has_check_mark(open_menu()), "a mark at the first start")
        choose("p")
        check(menu_has_check_mark(open_menu()), "no mark after choosing print mode")
        screenshot("menu-print-mode.png")
        press("Escape")
        wait_until(lambda: not window_of("#32768"), 5)
        check(exit_program(program) == 0, "exit code")
        check(reg_values()["Print"] == ("REG_SZ", "1"), "Print %s" % (reg_values()["Print"],))
    finally:
        program.kill()
    program = Program()
    try:
        wait_resident()
        check(menu_has_check_mark(open_menu()), "print mode not checked after a restart")
        press("Escape")
        wait_until(lambda: not window_of("#32768"), 5)
        check(exit_program(program) == 0, "exit code")
    finally:
        program.kill()


def test_log_off_saves_the_settings():
    program = Program()
    try:
        wait_resident()
        open_menu()
        choose("p")
        run([WINE, "wineboot", "--end-session"], timeout=60)
        program.wait_exit(20)
        values = reg_values()
        check(values is not None and values.get("Print") == ("REG_SZ", "1"), "after log-off: %s" % values)
    finally:
        program.kill()


def test_captures_count_up_and_roll_over():
    os.makedirs(os.path.join(DRIVE_C, "shots"), exist_ok=True)
    reg_set("Folder", "C:\\shots")
    reg_set("Name", "cap")
    reg_set("Num", 7)
    for start, file_name, name_after, num_after in [(7, "cap7.bmp", "cap", "8"), (32767, "cap32767.bmp", "cap$", "0")]:
        reg_set("Num", start)
        reg_set("Name", "cap")
        program = Program()
        picture = None
        try:
            wait_resident()
            picture = PictureWindow()
            picture.focus()
            press("Print")
            check(wait_file(os.path.join(DRIVE_C, "shots", file_name)), "no %s" % file_name)
            check(exit_program(program) == 0, "exit code")
            values = reg_values()
            check(values["Name"] == ("REG_SZ", name_after) and values["Num"] == ("REG_SZ", num_after),
                  "after %s: %s" % (file_name, values))
        finally:
            if picture:
                picture.close()
            program.kill()


def test_a_missing_folder_is_reported_and_the_number_stays():
    reg_set("Folder", "C:\\no-such-folder")
    reg_set("Name", "cap")
    reg_set("Num", 7)
    program = Program()
    picture = None
    try:
        wait_resident()
        picture = PictureWindow()
        picture.focus()
        press("Print")
        title, text = error_box()
        check(title == "Vistrel", "title %r" % title)
        check("C:\\no-such-folder\\cap7.bmp" in text, "text %r" % text)
        check(exit_program(program) == 0, "exit code")
        check(reg_values()["Num"] == ("REG_SZ", "7"), "Num %s" % (reg_values()["Num"],))
    finally:
        if picture:
            picture.close()
        program.kill()


def demo():
    """Starts the program, presses Print Screen over a window and tells where the capture went."""
    program = Program()
    picture = None
    try:
        print("vtrl.exe started; the about panel shows for 1.5 seconds, then only the tray icon stays.", flush=True)
        wait_resident()
        picture = PictureWindow()
        picture.focus()
        print("Pressing Print Screen with a window in front ...", flush=True)
        press("Print")
        path = wait_file(os.path.join(DRIVE_C, "0.bmp"))
        if not path:
            print("No capture was saved.")
            return 1
        width, height, bpp = read_bmp_header(path)
        os.makedirs(args.artifacts, exist_ok=True)
        kept = os.path.join(args.artifacts, "0.bmp")
        shutil.copyfile(path, kept)
        print("Saved C:\\0.bmp, the active window, %d x %d at %d bits per pixel (copied to %s)" % (width, height, bpp, kept))
        exit_program(program)
        return 0
    finally:
        if picture:
            picture.close()
        program.kill()


# --- the settings dialog ----------------------------------------------------

OK_BTN, CANCEL_BTN, FOLDER_ED, NAME_ED = 1, 2, 101, 102
MODE_DESKTOP, NUM_ED, JPEG_FLG, RATE_ED, HOTKEY_BOX = 105, 107, 109, 110, 113
LABEL_SAVE_NAME = 115


def controls():
    result = {}
    for line in probe("controls"):
        parts = line.split("|")
        if len(parts) >= 6:
            result[int(parts[0])] = {"class": parts[1], "text": parts[2], "rect": [int(v) for v in parts[3].split(",")],
                                     "state": int(parts[4])}
    return result


def open_dialog():
    open_menu()
    choose("e")
    dialog = wait_until(lambda: window_of("VistrelEnvDialog"), 10)
    check(dialog is not None, "the settings dialog did not open")
    time.sleep(0.5)
    # A click on a label gives the dialog's X window the keyboard, as a person would.
    click_control(LABEL_SAVE_NAME)
    return dialog


def click_control(control_id, button="1"):
    rect = controls()[control_id]["rect"]
    subprocess.run(["xdotool", "mousemove", str((rect[0] + rect[2]) // 2), str((rect[1] + rect[3]) // 2)])
    time.sleep(0.3)
    subprocess.run(["xdotool", "click", button])
    time.sleep(0.3)


def replace_text(control_id, text):
    """Clicks into a field, selects what it holds and types over it, as a person would.

    (Deleting a number field's last digit would put "0" back at once: the field
    never stands empty.)"""
    click_control(control_id)
    time.sleep(0.5)  # the click's focus change settles before keys follow
    subprocess.run(["xdotool", "key", "End"])
    time.sleep(0.2)
    subprocess.run(["xdotool", "key", "shift+Home"])
    time.sleep(0.2)
    subprocess.run(["xdotool", "type", "--delay", "60", text])
    time.sleep(0.3)


def test_the_settings_dialog_opens_centred_with_a_taskbar_entry():
    program = Program()
    try:
        wait_resident()
        dialog = open_dialog()
        check(dialog["title"] == "Vistrel", "title %r" % dialog["title"])
        check(dialog["client"] == [370, 171], "client area %s" % dialog["client"])
        left, top, right, bottom = dialog["rect"]
        check(abs((left + right) - SCREEN[0]) <= 1 and abs((top + bottom) - SCREEN[1]) <= 1, "not centred: %s" % dialog["rect"])
        check(window_of("VistrelApplication") is not None, "no taskbar entry while the dialog shows")
        c = controls()
        check(c[NUM_ED]["text"] == "0" and c[RATE_ED]["text"] == "75", "fields %s %s" % (c[NUM_ED], c[RATE_ED]))
        check(c[HOTKEY_BOX]["state"] == 0 and c[106]["state"] == 1, "selection %s %s" % (c[HOTKEY_BOX], c[106]))
        screenshot("settings-dialog.png")
        press("Escape")
        check(wait_until(lambda: not window_of("VistrelEnvDialog"), 5), "Esc did not close the dialog")
        check(wait_until(lambda: not window_of("VistrelApplication"), 5), "the taskbar entry stayed")
        check(exit_program(program) == 0, "exit code")
    finally:
        program.kill()


def test_letters_do_not_reach_the_number_fields():
    program = Program()
    try:
        wait_resident()
        open_dialog()
        replace_text(NUM_ED, "a1b2 c")
        replace_text(RATE_ED, "x9-0")
        c = controls()
        check(c[NUM_ED]["text"] == "12", "count field %r" % c[NUM_ED]["text"])
        check(c[RATE_ED]["text"] == "90", "quality field %r" % c[RATE_ED]["text"])
        replace_text(NUM_ED, "40000")
        check(controls()[NUM_ED]["text"] == "0", "40000 was not corrected")
        press("Escape")
        check(exit_program(program) == 0, "exit code")
    finally:
        program.kill()


def test_ok_commits_the_changes_and_cancel_or_esc_do_not():
    program = Program()
    try:
        wait_resident()
        for closing in ("cancel", "escape"):
            open_dialog()
            replace_text(FOLDER_ED, "C:\\elsewhere")
            replace_text(NUM_ED, "99")
            if closing == "cancel":
                click_control(CANCEL_BTN)
            else:
                press("Escape")
            check(wait_until(lambda: not window_of("VistrelEnvDialog"), 5), "%s did not close the dialog" % closing)
        open_dialog()
        replace_text(FOLDER_ED, "C:\\shots")
        replace_text(NAME_ED, "snap")
        replace_text(NUM_ED, "42")
        click_control(MODE_DESKTOP)
        click_control(JPEG_FLG)
        replace_text(RATE_ED, "90")
        click_control(OK_BTN)
        check(wait_until(lambda: not window_of("VistrelEnvDialog"), 5), "OK did not close the dialog")
        check(exit_program(program) == 0, "exit code")
        values = reg_values()
        expected = {"Folder": "C:\\shots", "Name": "snap", "Num": "42", "Mode": "0", "Jpeg": "1", "Rate": "90", "Client": "0"}
        for name, text in expected.items():
            check(values[name] == ("REG_SZ", text), "%s is %s" % (name, values[name]))
    finally:
        program.kill()


def test_choosing_f12_takes_effect_at_once():
    program = Program()
    picture = None
    try:
        wait_resident()
        picture = PictureWindow()
        open_dialog()
        click_control(HOTKEY_BOX)
        press("Down")
        press("Return")
        time.sleep(0.3)
        check(controls()[HOTKEY_BOX]["state"] == 1, "F12 not selected")
        click_control(OK_BTN)
        check(wait_until(lambda: not window_of("VistrelEnvDialog"), 5), "OK did not close the dialog")
        # Wine withdraws the hidden dialog's X window about 2 s later; keys wait for that.
        time.sleep(2.5)
        # Under Wine without a window manager, a key registered while the dialog
        # had the keyboard is delivered only after the program's thread has been
        # activated again; opening and closing the tray menu does that.
        open_menu()
        press("Escape")
        wait_until(lambda: not window_of("#32768"), 5)
        time.sleep(2.5)
        picture.focus()
        press("Print")
        time.sleep(3)
        check(not os.path.exists(os.path.join(DRIVE_C, "0.bmp")), "Print Screen still captures")
        press("F12")
        check(wait_file(os.path.join(DRIVE_C, "0.bmp")), "F12 does not capture")
        check(exit_program(program) == 0, "exit code")
        check(reg_values()["HotKey"] == ("REG_SZ", "1"), "HotKey %s" % (reg_values()["HotKey"],))
    finally:
        if picture:
            picture.close()
        program.kill()


def test_a_second_dialog_opens_over_the_first():
    program = Program()
    try:
        wait_resident()
        open_dialog()
        open_menu()
        choose("e")
        check(wait_until(lambda: len([w for w in windows() if w["class"] == "VistrelEnvDialog" and w["visible"]]) == 2, 10),
              "no second dialog")
        check(exit_program(program) == 0, "Exit with dialogs open")
    finally:
        program.kill()


# --- printing ---------------------------------------------------------------

PDF_DIRS = [os.path.expanduser("~/PDF"), "/var/spool/cups-pdf/ANONYMOUS"]


def cups(running):
    """Stops the CUPS server, or starts it with a PDF printer as the default."""
    subprocess.run(["pkill", "-x", "cupsd"], stderr=subprocess.DEVNULL)
    wait_until(lambda: run(["pgrep", "-x", "cupsd"]).returncode != 0, 10)
    if not running:
        return
    check(run(["cupsd"]).returncode == 0, "cupsd did not start")
    check(wait_until(lambda: run(["lpstat", "-r"]).stdout.strip() == "scheduler is running", 20), "no scheduler")
    check(run(["lpadmin", "-p", "PDF", "-E", "-v", "cups-pdf:/", "-P", "/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd"]).returncode == 0,
          "lpadmin -p failed")
    check(run(["lpadmin", "-d", "PDF"]).returncode == 0, "lpadmin -d failed")


def pdfs():
    found = []
    for d in PDF_DIRS:
        if os.path.isdir(d):
            found += [os.path.join(d, n) for n in os.listdir(d) if n.lower().endswith(".pdf")]
    return found


def print_mode_capture(picture):
    open_menu()
    choose("p")
    picture.focus()
    press("Print")


def test_printing_without_a_printer_is_reported_and_writes_no_file():
    cups(False)
    reg_set("Mode", 0)
    reg_set("Num", 5)
    program = Program()
    picture = None
    try:
        wait_resident()
        picture = PictureWindow()
        print_mode_capture(picture)
        title, text = error_box()
        check(title == "Vistrel", "title %r" % title)
        check("プリンタ" in text, "text %r" % text)
        check(not os.path.exists(os.path.join(DRIVE_C, "5.bmp")), "a file was written")
        check(exit_program(program) == 0, "exit code")
        check(reg_values()["Num"] == ("REG_SZ", "5"), "Num %s" % (reg_values()["Num"],))
    finally:
        if picture:
            picture.close()
        program.kill()


def test_printing_makes_one_page_at_the_computed_size():
    cups(True)
    for f in pdfs():
        os.remove(f)
    reg_set("Mode", 0)
    program = Program()
    picture = None
    try:
        wait_resident()
        picture = PictureWindow()
        print_mode_capture(picture)
        check(wait_until(lambda: pdfs() and time.sleep(2) is None and pdfs(), 60), "no PDF from the print job")
        files = pdfs()
        check(len(files) == 1, "jobs: %s" % files)
        info = run(["pdfinfo", files[0]]).stdout
        fields_of = dict(l.split(":", 1) for l in info.splitlines() if ":" in l)
        check(fields_of.get("Pages", "").strip() == "1", info)
        check(fields_of.get("Title", "x").strip() == "", "document name %r" % fields_of.get("Title"))
        images = run(["pdfimages", "-list", files[0]]).stdout.splitlines()[2:]
        check(len(images) == 1, "images: %s" % images)
        fields = images[0].split()
        width, height, x_ppi, y_ppi = int(fields[3]), int(fields[4]), int(fields[12]), int(fields[13])
        check((width, height) == SCREEN, "image %dx%d" % (width, height))
        # A 300-dpi printer with HORZRES 2479: m 12, U 2467, factor 2, printed 2048 x 1536 device pixels.
        check((x_ppi, y_ppi) == (150, 150), "printed at %d x %d ppi" % (x_ppi, y_ppi))
        page = os.path.join(args.artifacts, "printed-page")
        os.makedirs(args.artifacts, exist_ok=True)
        run(["pdftoppm", "-r", "300", "-png", "-singlefile", files[0], page])
        # The screen is black, the paper white: the dark box is the printed image.
        box = run(["convert", page + ".png", "-negate", "-threshold", "50%", "-format", "%@", "info:"]).stdout.strip()
        size, left, top = box.split("+")[0], int(box.split("+")[1]), int(box.split("+")[2])
        w, h = (int(v) for v in size.split("x"))
        check(abs(w - 2048) <= 3 and abs(h - 1536) <= 3, "printed box %s" % box)
        check(left < 150 and top < 150, "not at the top-left corner: %s" % box)

        open_menu()
        choose("p")
        picture.focus()
        press("Print")
        check(wait_file(os.path.join(DRIVE_C, "0.bmp")), "save mode did not save C:\\0.bmp")
        check(exit_program(program) == 0, "exit code")
    finally:
        if picture:
            picture.close()
        program.kill()
        cups(False)


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--vtrl", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("-k", default="", help="run only tests whose name contains this")
    parser.add_argument("--demo", action="store_true", help="show one capture instead of testing")
    args = parser.parse_args()
    args.vtrl = os.path.abspath(args.vtrl)
    args.probe = os.path.abspath(args.probe)
    if not PREFIX or not os.environ.get("DISPLAY"):
        os.execvp(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "win", "with-wine-env.sh"),
                  ["with-wine-env.sh", sys.executable] + sys.argv)

    if args.demo:
        return demo()

    tests = [(n, f) for n, f in globals().items() if n.startswith("test_") and callable(f) and args.k in n]
    passed = failed = 0
    for name, test in tests:
        # A desktop driven through X and Wine has timing of its own: a failing
        # test runs once more, and only a second failure counts.
        for attempt in (1, 2):
            reg_clear()
            clean_files()
            started = time.time()
            try:
                test()
                ok = True
                print("PASS %s (%.1f s)%s" % (name, time.time() - started, " on its second run" if attempt == 2 else ""), flush=True)
            except Exception as e:  # one test's failure must not stop the others
                ok = False
                print("%s %s (%.1f s): %s" % ("FAIL" if attempt == 2 else "RETRY", name, time.time() - started, e), flush=True)
                if not isinstance(e, Failure):
                    traceback.print_exc()
                screenshot("failure-%s-%d.png" % (name, attempt))
            # Nothing of one run may reach the next.
            for process in list(LIVE):
                if process.poll() is None:
                    process.kill()
                    process.wait()
            LIVE.clear()
            time.sleep(0.5)
            if ok:
                break
        if ok:
            passed += 1
        else:
            failed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
