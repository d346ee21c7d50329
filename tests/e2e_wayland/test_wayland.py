"""The real vtrl on a headless sway, commanded as a user's key binding or
terminal would, its files compared with grim's copy of the same frame."""
import os
import signal
import socket
import struct
import subprocess
import time

import pytest

from conftest import ACCESSIBLE, START_TIMEOUT, Program, find_view
from e2e_common import check, wait_until
from program_tables import PORTAL_ANSWER_SECONDS, TEXT, message
from sway_session import SWAYMSG, read_ppm

# What the user reads, from the manual.
NO_INSTANCE = "Vistrel は起動していません。先に vtrl を起動してください"
SUSPENDED = "取り込みは中断中です。vtrl --suspend で再開します"
BUSY = "Vistrel はいまメニュー、メッセージ、または保存環境設定を表示しているため、命令を実行しませんでした"
FAILED = "命令を実行しましたが、エラーになりました。Vistrel のエラー表示を見てください"
COMMANDS = ["--capture", "--settings", "--print-mode", "--suspend", "--quit", "--help", "--version"]
TITLE = "Vistrel"
CAPTURE_TIMEOUT = 10.0
# How soon after SIGTERM the program has ended while the portal holds its
# answer: far under the capture's own wait, which would end it as well.
ENDS_AFTER_SIGNAL = 3.0
assert ENDS_AFTER_SIGNAL * 2 < PORTAL_ANSWER_SECONDS


def bmp_pixels(path):
    """(width, height, rgb bytes top row first) of a 24- or 32-bit BMP."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:2] == b"BM" and struct.unpack("<I", data[2:6])[0] == len(data), "%s is no whole BMP" % path)
    offset, = struct.unpack("<I", data[10:14])
    width, height, _, bpp = struct.unpack("<iiHH", data[18:30])
    check(bpp in (24, 32), "%s has %d bits per pixel" % (path, bpp))
    size = bpp // 8
    stride = (width * size + 3) // 4 * 4
    rows = []
    for y in range(abs(height)):
        row = data[offset + (height - 1 - y) * stride:][:width * size]
        if size == 4:
            row = b"".join(row[i:i + 3] for i in range(0, len(row), 4))
        rows.append(_bgr_to_rgb(row))
    return width, abs(height), b"".join(rows)


def _bgr_to_rgb(row):
    out = bytearray(row)
    out[0::3], out[2::3] = row[2::3], row[0::3]
    return bytes(out)


def whole(path):
    """A capture file that is there and complete."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return False
    if path.endswith(".bmp"):
        return len(data) >= 54 and data[:2] == b"BM" and struct.unpack("<I", data[2:6])[0] == len(data)
    return data[:2] == b"\xff\xd8" and data[-2:] == b"\xff\xd9"


def wait_file(program, name):
    path = os.path.join(program.shots, name)
    check(wait_until(lambda: whole(path), CAPTURE_TIMEOUT), "no whole %s; files %s; vtrl said: %s"
          % (name, program.files(), program.output()))
    return path


def grim(sway, *args):
    return sway.grim_ppm(*args)


def djpeg(path):
    result = subprocess.run(["djpeg", "-pnm", path], capture_output=True, check=True)
    return read_ppm(result.stdout)


def differing(a, b):
    return sum(1 for i in range(0, min(len(a), len(b)), 3) if a[i:i + 3] != b[i:i + 3]) + abs(len(a) - len(b)) // 3


# --- the desktop, exact -----------------------------------------------------------------

@pytest.mark.parametrize("session_options,program_env", [
    ({"xwayland": False}, {}),
    ({"xwayland": True}, {}),
], ids=["wayland", "with-xwayland"])
@pytest.mark.stored({"Mode": "0"})
def test_a_capture_is_the_output_pixel_for_pixel(sway, program):
    result = program.command("--capture")
    check(result.returncode == 0, "--capture: %s %s" % (result.returncode, result.stderr))
    path = wait_file(program, "0.bmp")
    width, height, pixels = bmp_pixels(path)
    g_width, g_height, g_pixels = grim(sway)
    check((width, height) == (g_width, g_height), "size %sx%s, grim %sx%s" % (width, height, g_width, g_height))
    check(pixels == g_pixels, "%d pixels differ from grim's copy" % differing(pixels, g_pixels))
    # Never a black picture: the pattern has no black row.
    check(pixels[:width * 3] != bytes(width * 3), "the top row is black")


@pytest.mark.stored({"Mode": "0", "Jpeg": "1", "Rate": "75"})
def test_a_jpeg_capture_is_cjpeg_of_the_same_pixels(sway, program):
    check(program.command("--capture").returncode == 0, "--capture failed")
    path = wait_file(program, "0.jpg")
    ppm = os.path.join(sway.root, "frame.ppm")
    with open(ppm, "wb") as f:
        f.write(sway.run(["grim", "-t", "ppm", "-"], capture_output=True, check=True).stdout)
    reference = os.path.join(sway.root, "reference.jpg")
    # The program's encoder: libjpeg's defaults with the floating-point DCT.
    subprocess.run(["cjpeg", "-quality", "75", "-dct", "float", "-outfile", reference, ppm], check=True)
    ours, theirs = djpeg(path), djpeg(reference)
    check(ours[:2] == theirs[:2], "size %s, cjpeg %s" % (ours[:2], theirs[:2]))
    check(ours[2] == theirs[2], "%d decoded pixels differ from cjpeg's" % differing(ours[2], theirs[2]))


# --- the key -----------------------------------------------------------------------------

@pytest.mark.stored({"Mode": "0"})
def test_print_screen_bound_in_sway_captures(sway, program):
    # The binding as a user writes it in sway's configuration, made live.
    sway.swaymsg("--", "bindsym", "Print", "exec", program.vtrl, "--capture")
    program.keys("-k", "Print")
    path = wait_file(program, "0.bmp")
    check(bmp_pixels(path)[2] == grim(sway)[2], "the key's capture differs from grim's")
    check(program.quit() == 0, "vtrl did not end cleanly")
    check(program.stored()["Num"] == "1", "Num after one key press: %s" % program.stored().get("Num"))


# --- the active window --------------------------------------------------------------------

@pytest.mark.parametrize("session_options", [{"xwayland": True, "config_lines": [
    'for_window [class="Xmessage"] floating enable, resize set 420 230, move position 130 90']}], ids=["xwayland-window"])
@pytest.mark.stored({"Mode": "1", "Client": "0"})
def test_active_window_mode_cuts_the_focused_window_as_sway_tells(sway, program):
    window = sway.popen(["xmessage", "-name", "Xmessage", "a window to capture"])

    def focused_view():
        node = find_view(sway.swaymsg("-t", "get_tree"), window.pid)
        return node if node and node.get("focused") and node["rect"]["width"] == 420 else None
    node = wait_until(focused_view, START_TIMEOUT)
    check(node, "the window never had the focus")
    rect = node["rect"]
    area = "%d,%d %dx%d" % (rect["x"], rect["y"], rect["width"], rect["height"])
    # XWayland may commit the window's drawing after sway has placed and
    # focused it: captured once two copies of its rectangle in a row agree.
    shots = []

    def drawn():
        shots.append(grim(sway, "-g", area)[2])
        return len(shots) > 1 and shots[-1] == shots[-2]
    check(wait_until(drawn, START_TIMEOUT), "the window's picture never settled")
    check(program.command("--capture").returncode == 0, "--capture failed")
    path = wait_file(program, "0.bmp")
    width, height, pixels = bmp_pixels(path)
    check((width, height) == (rect["width"], rect["height"]), "cut %dx%d, sway's rect %s" % (width, height, rect))
    _, _, expected = grim(sway, "-g", area)
    check(pixels == expected, "%d pixels differ from the window's rectangle (%d from it before the capture)"
          % (differing(pixels, expected), differing(pixels, shots[-1])))


# --- a copy that cannot be made -------------------------------------------------------------

@pytest.mark.parametrize("session_options,program_env,portals,permission", [
    # The compositor's capture passed over for the portal, and no portal runs.
    ({}, {"VTRL_SCREEN_COPY": "portal"}, None, None),
    # Only XWayland's display in the environment: the X server itself tells
    # it is XWayland, whose root window shows black; no portal runs.
    ({"xwayland": True}, {"WAYLAND_DISPLAY": None, "XDG_SESSION_TYPE": None, "SWAYSOCK": None}, None, None),
    # The desktop holds a "no" to the screenshot permission (a portal backend
    # that asks, as GNOME's does).
    ({}, {"VTRL_SCREEN_COPY": "portal"}, "stand-in", "no"),
], ids=["no-portal", "xwayland-only", "refused"])
@pytest.mark.stored({"Mode": "0", "Num": "7"})
def test_a_copy_that_cannot_be_made_shows_the_box_and_writes_nothing(sway, program):
    # The command ran and failed: its client says so, the instance shows why.
    result = program.command("--capture")
    check(result.returncode == 1 and FAILED in result.stderr, "--capture: %s %r" % (result.returncode, result.stderr))
    box = wait_until(lambda: program.views(), CAPTURE_TIMEOUT)
    check(box and box[0][0] == TITLE, "no error box: %s" % (box,))
    # Closed as a person closes a window (a key from a new virtual keyboard
    # may reach Qt before its keymap does).
    sway.swaymsg("[pid=%d]" % program.pid(), "kill")
    check(wait_until(lambda: not program.views(), CAPTURE_TIMEOUT), "the box stayed")
    check(program.files() == [], "files written: %s" % program.files())
    check(program.quit() == 0, "vtrl did not end cleanly")
    check(program.stored()["Num"] == "7", "Num moved: %s" % program.stored().get("Num"))


# --- the commands ---------------------------------------------------------------------------

def test_a_command_without_an_instance_says_so_and_fails(sway, vtrl):
    for option in ["--capture", "--settings", "--print-mode", "--suspend", "--quit"]:
        result = sway.run([vtrl, option], capture_output=True, text=True)
        check(result.returncode == 1, "%s exit %s" % (option, result.returncode))
        check(NO_INSTANCE in result.stderr, "%s said %r" % (option, result.stderr))


def test_help_lists_every_command_and_version_prints_one_line(sway, vtrl):
    result = sway.run([vtrl, "--help"], capture_output=True, text=True)
    check(result.returncode == 0, "--help exit %s" % result.returncode)
    missing = [c for c in COMMANDS if c not in result.stdout]
    check(not missing, "--help leaves out %s" % missing)
    version = sway.run([vtrl, "--version"], capture_output=True, text=True)
    check(version.returncode == 0 and version.stdout.startswith(TITLE + " ") and version.stdout.count("\n") == 1,
          "--version: %r" % version.stdout)
    bad = sway.run([vtrl, "--frobnicate"], capture_output=True, text=True)
    check(bad.returncode == 2 and "--frobnicate" in bad.stderr, "an unknown option: %s %r" % (bad.returncode, bad.stderr))


@pytest.mark.stored({"Mode": "0", "Print": "0", "Num": "3"})
def test_without_a_tray_the_commands_reach_every_entry_and_quit_saves(sway, program):
    # This session has no tray host (no bar): the commands are the way in.
    check(program.command("--print-mode").returncode == 0, "--print-mode failed")
    check(program.command("--suspend").returncode == 0, "--suspend failed")
    suspended = program.command("--capture")
    check(suspended.returncode == 0 and SUSPENDED in suspended.stderr, "suspended --capture: %r" % suspended.stderr)
    check(program.command("--suspend").returncode == 0, "--suspend again failed")
    # The settings dialog opens; while it shows only a capture is taken.
    check(program.command("--settings").returncode == 0, "--settings failed")
    check(wait_until(lambda: program.views(), START_TIMEOUT), "no dialog")
    busy = program.command("--quit")
    check(busy.returncode == 1 and BUSY in busy.stderr, "--quit during the dialog: %s %r" % (busy.returncode, busy.stderr))
    # Closed as a person closes a window: the compositor asks it to close (Cancel).
    sway.swaymsg("[pid=%d]" % program.pid(), "kill")
    check(wait_until(lambda: not program.views(), START_TIMEOUT), "the dialog stayed")
    check(program.files() == [], "a suspended capture wrote %s" % program.files())
    # The switch stored the settings already; gone, the file can come back only from --quit's save.
    os.remove(program.reg_path)
    check(program.quit() == 0, "vtrl did not end cleanly")
    stored = program.stored()
    check(stored["Print"] == "1" and stored["Num"] == "3", "stored after --quit: %s" % stored)


@pytest.mark.stored({"Mode": "0"})
def test_the_channel_takes_nothing_from_another_user_or_a_malformed_request(sway, program):
    def ask(data):
        """The answer, b"" when the program closes the connection unanswered."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(5)
            s.connect(program.socket)
            try:
                s.sendall(data)
                return s.recv(64)
            except (BrokenPipeError, ConnectionResetError):
                return b""
    # root passes the runtime folder's mode; the program checks who asks.
    check(os.stat(program.socket).st_mode & 0o777 == 0o600, "socket mode %o" % (os.stat(program.socket).st_mode & 0o777))
    check(ask(b"vistrel capture\n") == b"", "another user's request was answered")
    malformed = sway.run(["/usr/bin/python3", "-c", (
        "import socket,sys; s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall(b'vistrel capture now\\n');"
        "sys.stdout.write(s.recv(64).decode())"), program.socket], capture_output=True, text=True)
    check(malformed.stdout == "malformed\n", "a malformed request: %r %r" % (malformed.stdout, malformed.stderr))
    oversized = sway.run(["/usr/bin/python3", "-c", (
        "import socket,sys; s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])\n"
        "try: s.sendall(b'x'*100000)\n"
        "except BrokenPipeError: pass\n"
        "sys.stdout.write(s.recv(64).decode())"), program.socket], capture_output=True, text=True)
    check(oversized.stdout == "malformed\n", "an oversized request: %r %r" % (oversized.stdout, oversized.stderr))
    # Nothing was captured by any of them; a proper request still is.
    check(program.files() == [], "files: %s" % program.files())
    check(program.command("--capture").returncode == 0, "--capture failed")
    wait_file(program, "0.bmp")
    check(program.quit() == 0, "vtrl did not end cleanly")
    check(program.stored()["Num"] == "1", "Num: %s" % program.stored().get("Num"))


# --- through the desktop's screenshot portal -------------------------------------------------

@pytest.mark.parametrize("portals,permission,program_env", [("real", "yes", {"VTRL_SCREEN_COPY": "portal"})],
                         ids=["portal"])
@pytest.mark.stored({"Mode": "0"})
def test_through_the_portal_a_capture_is_the_output_and_leaves_no_file_behind(sway, program):
    check(program.command("--capture").returncode == 0, "--capture failed")
    path = wait_file(program, "0.bmp")
    width, height, pixels = bmp_pixels(path)
    g_width, g_height, g_pixels = grim(sway)
    check((width, height) == (g_width, g_height), "size %sx%s, grim %sx%s" % (width, height, g_width, g_height))
    check(pixels == g_pixels, "%d pixels differ from grim's copy" % differing(pixels, g_pixels))
    # The portal's own pictures (its /tmp) are gone: the one of the start's
    # permission request and the capture's.
    left = [name for name in os.listdir(program.portal.tmp)
            if not name.startswith("dbus-") and name != os.path.basename(sway.root)]
    check(not left, "left behind by the portal: %s" % left)


@pytest.mark.parametrize("portals,permission,program_env", [("stand-in-hold", "yes", {"VTRL_SCREEN_COPY": "portal"})],
                         ids=["portal-waits"])
@pytest.mark.stored({"Mode": "0", "Num": "7"})
def test_sigterm_while_the_portal_waits_saves_and_ends_at_once(sway, program):
    # The capture waits for the portal's answer, which the backend holds.
    capture = sway.popen([program.vtrl, "--capture"], env_extra=program.env_extra, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    check(wait_until(lambda: "handle " in program.portal.log("backend"), CAPTURE_TIMEOUT),
          "the portal was not asked: %s" % program.output())
    signalled = time.monotonic()
    os.kill(program.pid(), signal.SIGTERM)
    try:
        program.process.wait(ENDS_AFTER_SIGNAL)
    except subprocess.TimeoutExpired:
        raise AssertionError("vtrl still waits for the portal %.0f s after SIGTERM" % ENDS_AFTER_SIGNAL)
    took = time.monotonic() - signalled
    capture.wait(CAPTURE_TIMEOUT)
    check(program.process.returncode == 0, "vtrl ended with %s: %s" % (program.process.returncode, program.output()))
    # Ended by the signal's way, not by the wait's end.
    said = program.output()
    check(TEXT["kCaptureEndedWithProgram"] in said and message("ScreenCopyNoAnswer", PORTAL_ANSWER_SECONDS) not in said,
          "vtrl ended %.1f s after SIGTERM, saying: %s" % (took, said))
    # Saved: the file holds every setting now, not only the two written before the start.
    stored = program.stored()
    check(stored.get("Num") == "7" and "Rate" in stored, "not saved: %s" % stored)
    check(program.files() == [], "files written: %s" % program.files())


# --- the end of the session ------------------------------------------------------------------

def snapshot(program):
    """{name: (bytes, mtime_ns)} of the capture files."""
    found = {}
    for name in program.files():
        path = os.path.join(program.shots, name)
        with open(path, "rb") as f:
            found[name] = (f.read(), os.stat(path).st_mtime_ns)
    return found


def end_session(sway, program, ending):
    """Ends the session as a log-out ("exit") or the program as a kill does
    ("kill"); the program must end at once, with no box left waiting."""
    if ending == "exit":
        # sway ends before it answers.
        subprocess.run([SWAYMSG, "-s", sway.env["SWAYSOCK"], "exit"], capture_output=True, timeout=START_TIMEOUT)
    else:
        program.process.kill()
    try:
        program.process.wait(START_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise AssertionError("vtrl still runs %ss after the session's end: %s" % (START_TIMEOUT, program.output()))
    sway.stop()


def next_log_in(sway, vtrl):
    """The same user's next session: a new sway with the same HOME and runtime folder, and vtrl started in it."""
    sway.start()
    return Program(sway, vtrl)


@pytest.mark.parametrize("ending", ["exit", "kill"], ids=["swaymsg-exit", "sigkill"])
@pytest.mark.stored({"Mode": "0"})
def test_no_capture_is_overwritten_after_the_session_ends(sway, vtrl, program, ending):
    for name in ("0.bmp", "1.bmp"):
        check(program.command("--capture").returncode == 0, "--capture failed")
        wait_file(program, name)
    before = snapshot(program)
    end_session(sway, program, ending)
    again = next_log_in(sway, vtrl)
    try:
        again.start()
        # Each file's number was kept before it, and after it the one past the
        # next: a session that ends without the program's close leaves a gap of one.
        check(again.command("--capture").returncode == 0, "--capture in the next session failed")
        wait_file(again, "3.bmp")
        check(again.files() == ["0.bmp", "1.bmp", "3.bmp"], "files: %s" % again.files())
        after = snapshot(again)
        for name in before:
            check(after[name] == before[name], "%s changed in the next session" % name)
        check(again.quit() == 0, "vtrl did not end cleanly")
    finally:
        if again.process and again.process.poll() is None:
            again.process.kill()
            again.process.wait()


@pytest.mark.parametrize("program_env", [ACCESSIBLE], ids=["accessible"])
@pytest.mark.stored({"Mode": "0"})
def test_a_setting_made_in_the_dialog_survives_the_sessions_end(sway, vtrl, program):
    check(program.command("--settings").returncode == 0, "--settings failed")
    check(wait_until(lambda: program.views(), START_TIMEOUT), "no dialog")
    # Typed as a person types: once the dialog has the keyboard, each step seen
    # in the dialog before the next.
    check(wait_until(lambda: any(focused for _, _, focused in program.views()), START_TIMEOUT),
          "the dialog never had the focus: %s" % program.views())

    def fields():
        """(text, focused) of the edit fields, in the form's order (folder, name, count, quality)."""
        return [(text, has_focus) for role, _, text, has_focus in program.controls() if role == "text"]
    def focused_buttons_and_fields():
        # Qt 6.8 also marks the drop-down list's current item focused.
        return [(role, name) for role, name, _, has_focus in program.controls()
                if has_focus and role in ("push button", "text")]
    check(wait_until(lambda: focused_buttons_and_fields() == [("push button", TEXT["kOk"])], START_TIMEOUT),
          "OK does not have the focus: %s" % program.controls())
    # Past Cancel and the folder to the name field; Return is then OK.
    program.keys("-k", "Tab", "-k", "Tab", "-k", "Tab")
    check(wait_until(lambda: fields()[1:2] == [("", True)], START_TIMEOUT),
          "three Tabs did not reach the name field: %s" % program.controls())
    program.keys("kept")
    check(wait_until(lambda: fields()[1:2] == [("kept", True)], START_TIMEOUT), "the name field: %s" % program.controls())
    program.keys("-k", "Return")
    check(wait_until(lambda: not program.views(), START_TIMEOUT), "the dialog stayed")
    # Stored at OK before any close, yet only once the dialog has gone (a press
    # of the old key may still make its capture then): a moment after.
    check(wait_until(lambda: program.stored().get("Name") == "kept", START_TIMEOUT), "stored after OK: %s" % program.stored())
    end_session(sway, program, "exit")
    again = next_log_in(sway, vtrl)
    try:
        again.start()
        check(again.command("--capture").returncode == 0, "--capture in the next session failed")
        wait_file(again, "kept0.bmp")
        check(again.quit() == 0, "vtrl did not end cleanly")
        check(again.stored().get("Name") == "kept", "stored: %s" % again.stored())
    finally:
        if again.process and again.process.poll() is None:
            again.process.kill()
            again.process.wait()
