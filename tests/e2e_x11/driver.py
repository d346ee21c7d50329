"""Drives the real vtrl on a private Xvfb as a person would: keys and clicks
through xdotool, windows read back through the X server (python3-xlib) and,
for the texts and check marks of Qt's controls, through the accessibility bus
(AT-SPI) of a private D-Bus session; files read back from the test's own HOME.

Runs inside tests/linux/with-x11-env.sh, which provides DISPLAY. Every process
it starts is its own and is ended by its process id.
"""
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time

# The suites' shared modules (tests/) beside the program's own tables.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from e2e_common import Failure, check, copy_program, wait_until  # noqa: E402,F401


def run(cmd, timeout=60, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=timeout, **kw)


# --- what the program is held to: the tables of tests/program_tables.py ----------

from program_tables import (ABOUT_SIZE, DEFAULTS, DIALOG_SIZE, KEY_PATH, NUMBER_LIMIT, SECTION, SETTINGS, SOURCE,  # noqa: E402,F401
                            TEXT, VALUE_NAMES, X11, message, settings_kept_aside, settings_not_kept)

# What python3-xlib raises for a request about a window that has gone
# (get_geometry names the drawable). Windows come and go while the tests look.
from Xlib.error import BadDrawable, BadWindow  # noqa: E402

GONE = (BadWindow, BadDrawable)


def menu_caption(text):
    """A caption as it shows: the access key's "&" is not drawn."""
    return text.replace("&", "")


def error_text(message):
    """The default error box's text: a period after a message ending above "."."""
    return message + "." if message and message[-1] > "." else message


def reg_file(values):
    """The settings file as the program writes it: {name: text} in table order."""
    lines = ["Windows Registry Editor Version 5.00", "", "[HKEY_CURRENT_USER\\%s\\%s]" % (KEY_PATH, SECTION)]
    for name in VALUE_NAMES:
        if name in values:
            text = values[name].replace("\\", "\\\\").replace('"', '\\"')
            lines.append('"%s"="%s"' % (name, text))
    return "\n".join(lines) + "\n"


def reg_hex_text(text):
    """A text in the export's typed form, hex(1): UTF-16LE with its closing zero."""
    return "hex(1):" + ",".join("%02x" % b for b in (text + "\0").encode("utf-16-le"))


def reg_values(text):
    """{name: text} of the settings file's text values ("..." or hex(1):), in the file's order."""
    lines, joined = text.splitlines(), []
    for line in lines:
        # A long hex list goes on over lines that end in "\".
        if joined and joined[-1].endswith("\\") and not re.fullmatch(r'"\w+"="(?:[^"\\]|\\.)*"', joined[-1]):
            joined[-1] = joined[-1][:-1] + line.strip()
        else:
            joined.append(line)
    values = {}
    for line in joined:
        m = re.fullmatch(r'"(\w+)"="((?:[^"\\]|\\.)*)"', line)
        if m:
            values[m.group(1)] = re.sub(r"\\(.)", r"\1", m.group(2))
        m = re.fullmatch(r'"(\w+)"=hex\(1\):([0-9a-fA-F,\s]*)', line)
        if m:
            data = bytes(int(b, 16) for b in m.group(2).replace(" ", "").split(",") if b)
            values[m.group(1)] = data.decode("utf-16-le").split("\0")[0]
    return values


# --- files -------------------------------------------------------------------

def bmp_header(path):
    """(file size field, offset, width, height, bits per pixel, image size field)."""
    with open(path, "rb") as f:
        head = f.read(54)
    check(len(head) == 54 and head[:2] == b"BM", "%s is no BMP" % path)
    size, offset = struct.unpack("<I", head[2:6])[0], struct.unpack("<I", head[10:14])[0]
    width, height = struct.unpack("<ii", head[18:26])
    bpp = struct.unpack("<H", head[28:30])[0]
    image_size = struct.unpack("<I", head[34:38])[0]
    return size, offset, width, height, bpp, image_size


def bmp_pixel(path, x, y):
    """(r, g, b) of a pixel of a 24- or 32-bit BMP, y from the top."""
    _, offset, width, height, bpp, _ = bmp_header(path)
    stride = (width * bpp + 31) // 32 * 4
    with open(path, "rb") as f:
        f.seek(offset + (height - 1 - y) * stride + x * bpp // 8)
        b, g, r = f.read(3)
    return r, g, b


def complete(path):
    """Whether a capture file is there and whole."""
    try:
        size = os.path.getsize(path)
        with open(path, "rb") as f:
            head = f.read(6)
            if path.endswith(".bmp"):
                return size >= 54 and head[:2] == b"BM" and struct.unpack("<I", head[2:6])[0] == size
            f.seek(max(size - 2, 0))
            return head[:2] == b"\xff\xd8" and f.read(2) == b"\xff\xd9"
    except OSError:
        return False


def jpeg_size(path):
    """(width, height) from a JPEG's frame header."""
    with open(path, "rb") as f:
        data = f.read()
    i = 2
    while i < len(data):
        marker, length = data[i + 1], struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker == 0xC0:
            height, width = struct.unpack(">HH", data[i + 5:i + 9])
            return width, height
        i += 2 + length
    raise Failure("no SOF0 in %s" % path)


# --- a private CUPS server ---------------------------------------------------

class Cups:
    """A cupsd of our own (tests/linux/private-cupsd.sh), stopped by its process id."""

    def __init__(self, root, printer=None):
        self.root = root
        self.socket = os.path.join(root, "cups.sock")
        self.jobs = os.path.join(root, "jobs")
        r = run([os.path.join(SOURCE, "tests", "linux", "private-cupsd.sh"), root] + ([printer] if printer else []))
        check(r.returncode == 0, "private cupsd: %s" % r.stderr)
        self.pid = int(r.stdout.strip())

    def job_files(self):
        return sorted(os.path.join(self.jobs, n) for n in os.listdir(self.jobs) if re.fullmatch(r"job-\d+", n))

    def stop(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        # Not our child: wait until it has gone.
        if not wait_until(lambda: not os.path.exists("/proc/%d" % self.pid), 20):
            os.kill(self.pid, signal.SIGKILL)


# --- the desktop ---------------------------------------------------------------

class Program:
    """One run of vtrl with the test's HOME."""

    def __init__(self, desktop, args=(), user=None, env_extra=None):
        self.desktop = desktop
        self.started = time.monotonic()
        # As another user: root reads files whatever their mode.
        as_user = ["setpriv", "--reuid", str(user), "--regid", str(user), "--clear-groups"] if user is not None else []
        program = desktop.vtrl if user is None else desktop.program_for_others()
        self.process = desktop.spawn(as_user + [program] + list(args), env_extra=env_extra)

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def terminate(self, sig=signal.SIGTERM):
        self.process.send_signal(sig)

    def kill(self):
        self.desktop.end(self.process)


class Desktop:
    """The private Xvfb of the run, its tray host and session bus, and one test's HOME."""

    def __init__(self, vtrl, artifacts, resident=None):
        check(os.environ.get("DISPLAY"), "run inside tests/linux/with-x11-env.sh")
        from Xlib import X, display  # python3-xlib
        self.X = X
        self.x = display.Display()
        self.root = self.x.screen().root
        self.screen = (self.x.screen().width_in_pixels, self.x.screen().height_in_pixels)
        self.vtrl = os.path.abspath(vtrl)
        self.resident = resident
        self.others_vtrl = None
        self.artifacts = artifacts
        self.live = []
        self.tmp = tempfile.mkdtemp(prefix="vtrl-e2e.")
        self.env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                        CUPS_SERVER=os.path.join(self.tmp, "no-cups.sock"))
        self.home = None
        self.new_home()

    # --- processes ---------------------------------------------------------

    def new_home(self):
        """A fresh HOME, XDG folders and XDG_RUNTIME_DIR for the next test."""
        self.home = tempfile.mkdtemp(prefix="home.", dir=self.tmp)
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local", "share"), XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                        XDG_STATE_HOME=os.path.join(self.home, ".local", "state"), XDG_RUNTIME_DIR=runtime)
        self.shots = os.path.join(self.home, "shots")
        os.makedirs(self.shots)

    def spawn(self, cmd, env_extra=None, **kw):
        kw.setdefault("stdout", subprocess.DEVNULL)
        kw.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(cmd, env=dict(self.env, **(env_extra or {})), **kw)
        self.live.append(process)
        return process

    def end(self, process):
        if process.poll() is None:
            process.kill()
        process.wait()

    def end_all(self):
        for process in reversed(self.live):
            self.end(process)
        self.live.clear()

    def start(self, args=(), user=None, env_extra=None):
        return Program(self, args, user, env_extra)

    def program_for_others(self):
        """The program file and its library copied where another user reaches
        them: the build tree may lie in a folder closed to other users."""
        if not self.others_vtrl:
            os.chmod(self.tmp, 0o711)
            self.others_vtrl = copy_program(self.vtrl, self.resident, os.path.join(self.tmp, "program"))
        return self.others_vtrl

    # --- the settings file ---------------------------------------------------

    @property
    def reg_path(self):
        return os.path.join(self.home, ".config", "vistrel", "vtrl.reg")

    def store(self, values=None, text=None):
        """The settings file before the program starts: {name: text}, or the file's whole text."""
        os.makedirs(os.path.dirname(self.reg_path), exist_ok=True)
        with open(self.reg_path, "w", encoding="utf-8") as f:
            f.write(text if text is not None else reg_file(values or {}))

    def stored(self):
        with open(self.reg_path, encoding="utf-8") as f:
            return f.read()

    # --- X -------------------------------------------------------------------

    def xdotool(self, *words):
        r = run(["xdotool"] + [str(w) for w in words])
        check(r.returncode == 0, "xdotool %s: %s" % (" ".join(map(str, words)), r.stderr.strip()))
        return r.stdout

    def click(self, x, y, button=1):
        self.xdotool("mousemove", x, y, "click", button)

    def press(self, *keys):
        self.xdotool("key", *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", 30, text)

    def _prop(self, window, name):
        atom = self.x.intern_atom(name)
        try:
            p = window.get_full_property(atom, self.X.AnyPropertyType)
        except GONE:
            return None
        return p.value if p else None

    def program_windows(self, role=None):
        """The program's mapped top-level windows: {"id", "role", "title", "rect", "motif"}."""
        found = []
        children = self.root.query_tree().children
        for w in children:
            try:
                cls = w.get_wm_class()
                if not cls or cls[1] != X11["kWindowClass"]:
                    continue
                attributes = w.get_attributes()
                if attributes.map_state != self.X.IsViewable:
                    continue
                g = w.get_geometry()
                role_value = self._prop(w, "WM_WINDOW_ROLE")
                title = self._prop(w, "_NET_WM_NAME")
                info = {"id": w.id, "role": role_value.decode() if isinstance(role_value, bytes) else role_value,
                        "title": title.decode("utf-8") if isinstance(title, bytes) else title,
                        "rect": (g.x, g.y, g.x + g.width, g.y + g.height), "motif": self._prop(w, "_MOTIF_WM_HINTS"),
                        "popup": bool(attributes.override_redirect)}
            except GONE:
                continue
            if role is None or info["role"] == role:
                found.append(info)
        return found

    def about_panel(self):
        panels = self.program_windows(X11["kAboutPanelRole"])
        return panels[0] if panels else None

    def tray_icon(self):
        """Root coordinates of the program's icon, embedded in trayer's panel."""
        def walk(window):
            for child in window.query_tree().children:
                try:
                    cls = child.get_wm_class()
                    if cls and cls[1] == X11["kWindowClass"] and child.get_attributes().map_state == self.X.IsViewable:
                        g = child.get_geometry()
                        t = child.translate_coords(self.root, 0, 0)
                        return -t.x, -t.y, g.width, g.height
                    found = walk(child)
                    if found:
                        return found
                except GONE:
                    continue
            return None
        for top in self.root.query_tree().children:
            try:
                cls = top.get_wm_class()
                found = walk(top) if cls and cls[1] == "trayer" else None
            except GONE:
                continue
            if found:
                return found
        return None

    def focus_window(self, xid):
        """Gives a window the keyboard as a window manager does on a click."""
        self.xdotool("windowfocus", "--sync", xid)

    def screenshot(self, name):
        os.makedirs(self.artifacts, exist_ok=True)
        path = os.path.join(self.artifacts, name)
        run(["import", "-window", "root", path])
        return path

    # --- accessibility ---------------------------------------------------------

    def accessible_app(self):
        import pyatspi
        desktop = pyatspi.Registry.getDesktop(0)
        # This process runs no GLib loop that would keep AT-SPI's cache up to date: read afresh.
        desktop.clear_cache()
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == X11["kWindowClass"]:
                app.clear_cache()
                return app
        return None

    @staticmethod
    def role(name):
        """The AT-SPI role called `name` ("push button", "filler"): compared by
        value, as at-spi2-core renames roles between releases (2.56 says
        "button" for a push button)."""
        import pyatspi
        return getattr(pyatspi, "ROLE_" + name.upper().replace(" ", "_"))

    def accessibles(self, role=None):
        """Every accessible object of the program, depth first; role by its name as in role()."""
        app = self.accessible_app()
        out = []
        wanted = None if role is None else self.role(role)

        def walk(node):
            for i in range(node.childCount):
                child = node.getChildAtIndex(i)
                if child is None:
                    continue
                if wanted is None or child.getRole() == wanted:
                    out.append(child)
                walk(child)
        if app is not None:
            walk(app)
        return out

    def visible_accessibles(self, role):
        import pyatspi
        return [a for a in self.accessibles(role) if a.getState().contains(pyatspi.STATE_SHOWING)]

    def balloons(self):
        """The program's balloons on screen (Qt draws its own beside an XEmbed
        tray): (accessible path, text) each; a balloon shown anew has a new path."""
        import pyatspi
        found = []
        for window in self.accessibles("filler"):
            if not window.getState().contains(pyatspi.STATE_SHOWING):
                continue
            children = [window.getChildAtIndex(i) for i in range(window.childCount)]
            roles = [c.getRole() if c is not None else None for c in children]
            # Icon, title, close button, message.
            if self.role("push button") in roles and roles[-1:] == [self.role("label")]:
                found.append((window.path, children[-1].name))
        return found

    @staticmethod
    def centre(accessible):
        import pyatspi
        e = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return e.x + e.width // 2, e.y + e.height // 2

    @staticmethod
    def checked(accessible):
        import pyatspi
        return accessible.getState().contains(pyatspi.STATE_CHECKED)

    @staticmethod
    def text_of(accessible):
        try:
            t = accessible.queryText()
            return t.getText(0, t.characterCount)
        except NotImplementedError:
            return accessible.name

    # --- the program as a person uses it ----------------------------------------------

    def wait_resident(self, program, timeout=15):
        check(wait_until(self.about_panel, timeout), "no about panel")
        check(wait_until(lambda: not self.about_panel(), timeout), "the about panel stays")
        check(wait_until(self.tray_icon, timeout), "no tray icon")
        check(program.running(), "the program ended")

    def menu(self):
        """The popup menu's window. (Qt leaves popups out of the accessibility tree.)"""
        found = [w for w in self.program_windows() if w["popup"] and w["role"] is None]
        return found[0] if found else None

    def open_menu(self):
        """A real right click on the tray icon; the menu's window once it is painted."""
        icon = self.tray_icon()
        check(icon, "no tray icon")
        x, y, w, h = icon
        self.click(x + w // 2, y + h // 2, 3)
        menu = wait_until(self.menu, 10)
        check(menu, "the menu did not open")
        check(wait_until(lambda: len(set(self.pixels(menu["rect"]))) > 2, 5), "the menu was not painted")
        return menu

    def pixels(self, rect):
        """The RGB bytes of a rectangle of the screen."""
        left, top, right, bottom = rect
        image = self.root.get_image(left, top, right - left, bottom - top, self.X.ZPixmap, 0xffffffff)
        data = image.data
        return [bytes(data[i:i + 3]) for i in range(0, len(data), 4)]

    def choose(self, key):
        self.press(key)
        check(wait_until(lambda: not self.menu(), 10), "the menu did not close")

    def exit_program(self, program):
        self.open_menu()
        self.choose(menu_key(TEXT["kMenuExit"]))
        code = program.wait_exit(15)
        check(code is not None, "the program did not end after Exit")
        return code

    def error_box(self, timeout=15):
        """Caption and text of the error box on screen, then dismissed with its OK button."""
        others = (X11["kAboutPanelRole"], X11["kSettingsDialogRole"])
        role = X11.get("kErrorBoxRole")
        box = wait_until(lambda: [w for w in self.program_windows() if (w["role"] == role if role else w["role"] not in others)], timeout)
        check(box, "no error box")
        title = box[0]["title"]
        labels = wait_until(lambda: [self.text_of(a) for a in self.visible_accessibles("label") if a.name], 5) or []
        buttons = [b for b in self.visible_accessibles("push button") if b.name == "OK"]
        check(buttons, "no OK button in the error box")
        self.click(*self.centre(buttons[0]))
        check(wait_until(lambda: not [w for w in self.program_windows() if w["id"] == box[0]["id"]], 10), "the error box stayed")
        return title, " ".join(labels)

    def dismiss_error_box(self, timeout=15):
        """Waits for the error box by its window alone and answers it with Return, its OK being the default."""
        box = wait_until(lambda: self.program_windows(X11["kErrorBoxRole"]), timeout)
        check(box, "no error box")
        check(box[0]["title"] == TEXT["kApplicationTitle"], "error box title %r" % box[0]["title"])
        self.focus_window(box[0]["id"])
        self.press("Return")
        check(wait_until(lambda: not [w for w in self.program_windows() if w["id"] == box[0]["id"]], 10), "the error box stayed")

    # --- the settings dialog ------------------------------------------------------------

    def dialog(self):
        found = self.program_windows(X11["kSettingsDialogRole"])
        return found[0] if found else None

    def open_dialog(self):
        self.open_menu()
        self.choose(menu_key(TEXT["kMenuSettings"]))
        dialog = wait_until(self.dialog, 10)
        check(dialog, "the settings dialog did not open")
        check(wait_until(lambda: self.visible_accessibles("push button"), 10), "the dialog's controls are not there")
        self.focus_window(dialog["id"])
        return dialog

    def control(self, role, name=None, index=0):
        found = [a for a in self.visible_accessibles(role) if name is None or a.name == name]
        check(len(found) > index, "no %s %r" % (role, name))
        return found[index]

    def fields(self):
        """The dialog's edit fields in the order of the form (folder, name, count, quality)."""
        import pyatspi
        found = self.visible_accessibles("text")
        return sorted(found, key=lambda a: (a.queryComponent().getExtents(pyatspi.WINDOW_COORDS).y,
                                            a.queryComponent().getExtents(pyatspi.WINDOW_COORDS).x))

    def field_text(self, which):
        return self.text_of(self.fields()[which])

    def replace_text(self, which, text, expect=None):
        """Clicks into a field, selects what it holds and types over it, then waits until it shows what it should."""
        self.click(*self.centre(self.fields()[which]))
        self.press("End", "shift+Home")
        self.type_text(text)
        want = text if expect is None else expect
        check(wait_until(lambda: self.field_text(which) == want, 5), "field %d shows %r, not %r" % (which, self.field_text(which), want))

    def close_dialog(self, how):
        if how == "ok":
            self.click(*self.centre(self.control("push button", TEXT["kOk"])))
        elif how == "cancel":
            self.click(*self.centre(self.control("push button", TEXT["kCancel"])))
        else:
            self.press("Escape")
        check(wait_until(lambda: not self.dialog(), 10), "%s did not close the dialog" % how)


def menu_key(caption):
    """The access key of a menu caption: the character after "&"."""
    return caption[caption.index("&") + 1].lower()


class PictureWindow:
    """A window of the test's own with a known picture: four coloured quarters."""

    COLOURS = [(0xd0, 0x20, 0x30), (0x20, 0xc0, 0x40), (0x30, 0x40, 0xe0), (0xf0, 0xe0, 0x10)]

    def __init__(self, desktop, x=200, y=150, width=320, height=240, colours=None):
        from Xlib import X
        self.desktop = desktop
        self.COLOURS = colours or PictureWindow.COLOURS
        d = desktop.x
        screen = d.screen()
        self.rect = (x, y, x + width, y + height)
        self.window = screen.root.create_window(x, y, width, height, 0, screen.root_depth, X.InputOutput, X.CopyFromParent,
                                                background_pixel=0, override_redirect=1,
                                                event_mask=X.ExposureMask | X.KeyPressMask)
        self.window.set_wm_name("vtrl-test-picture")
        self.window.map()
        d.sync()
        self.paint()

    def colour(self, x, y):
        w, h = self.rect[2] - self.rect[0], self.rect[3] - self.rect[1]
        return self.COLOURS[(1 if x >= w // 2 else 0) + (2 if y >= h // 2 else 0)]

    def paint(self):
        d = self.desktop.x
        w, h = self.rect[2] - self.rect[0], self.rect[3] - self.rect[1]
        for i, (r, g, b) in enumerate(self.COLOURS):
            gc = self.window.create_gc(foreground=(r << 16) | (g << 8) | b)
            self.window.fill_rectangle(gc, (i % 2) * (w // 2), (i // 2) * (h // 2), w - w // 2 if i % 2 else w // 2,
                                       h - h // 2 if i // 2 else h // 2)
            gc.free()
        d.sync()

    def focus(self):
        self.desktop.focus_window(self.window.id)

    def close(self):
        self.window.destroy()
        self.desktop.x.sync()
