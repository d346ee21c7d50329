"""A private headless KWin (Plasma 5.27's kwin_wayland --virtual) with KDE's
portals, for the shortcut portal's tests.

kwin_wayland carries a file capability, which makes its exec fail under
setpriv as an unprivileged uid; a copy without it, in the run's folder, runs.
The session is the script kwin runs (--exit-with-session): it reports its
environment and waits until the run removes its hold file, so ending it
ends kwin and dbus-run-session with it.

    with KWinSession() as kwin:
        kwin.run(["gdbus", ...])
"""
import os
import shutil
import subprocess
import tempfile

from sway_session import ServiceSession, SessionError, check_no_mounts, stop_processes, wait_for_report

KWIN = "/usr/bin/kwin_wayland"
XDP = "/usr/libexec/xdg-desktop-portal"
XDP_KDE = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"
# Plasma 5 runs KGlobalAccel as a program of its own and reads KF5's cache of
# desktop entries; KWin 6 holds KGlobalAccel itself and reads KF6's.
KGLOBALACCEL = "/usr/bin/kglobalaccel5"
KBUILDSYCOCA = "/usr/bin/kbuildsycoca6" if os.path.exists("/usr/bin/kbuildsycoca6") else "/usr/bin/kbuildsycoca5"
PATH = "/usr/local/bin:/usr/bin:/bin"
STOP_TIMEOUT = 15.0

SESSION_SCRIPT = """#!/bin/sh
env -0 > "$1.part" && mv "$1.part" "$1"
while [ -e "$2" ]; do sleep 0.1; done
"""


class KWinSession(ServiceSession):
    def __init__(self, size=(1280, 720), uid=65534, gid=65534, data_dirs=()):
        self.size = size
        # Folders of desktop entries before the system's, in XDG_DATA_DIRS.
        self.data_dirs = list(data_dirs)
        self.uid, self.gid = uid, gid
        self.root = tempfile.mkdtemp(prefix="vtrl-kwin.")
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        self.env = {}
        self._process = None
        self._started = []
        self._logs = []

    def _base_env(self):
        desktop = {"XDG_CURRENT_DESKTOP": "KDE", "KDE_FULL_SESSION": "true", "QT_QPA_PLATFORM": "wayland"}
        if self.data_dirs:
            desktop["XDG_DATA_DIRS"] = ":".join(self.data_dirs + ["/usr/local/share", "/usr/share"])
        return self._user_env(desktop)

    def build_sycoca(self):
        """KDE's cache of desktop entries, built as the session's uid with its
        folders before KWin starts: KWin then finds it whole at its first
        lookup instead of building it while a caller waits."""
        log = self.open_log("kbuildsycoca")
        subprocess.run(self.command([KBUILDSYCOCA, "--noincremental"]), env=self._base_env(), cwd=self.home,
                       stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, timeout=120, check=True)

    def start(self, before=None):
        """before(self): run once the session's folders are made, before KWin starts."""
        os.chmod(self.root, 0o755)
        self.make_dir(self.home, 0o700)
        self.make_dir(self.runtime, 0o700)
        for sub in (".config", ".local", ".local/share", ".cache"):
            self.make_dir(os.path.join(self.home, sub), 0o700)
        if before:
            try:
                before(self)
            except BaseException:
                self.stop()
                raise
        kwin = os.path.join(self.root, "kwin_wayland")
        shutil.copy(KWIN, kwin)  # the copy carries no file capability
        os.chmod(kwin, 0o755)
        script = os.path.join(self.root, "session.sh")
        with open(script, "w") as f:
            f.write(SESSION_SCRIPT)
        os.chmod(script, 0o755)
        self._env_file = os.path.join(self.runtime, "session.env")
        self._hold = os.path.join(self.root, "hold")
        open(self._hold, "w").close()
        log = self.open_log("kwin")
        width, height = self.size
        self._process = subprocess.Popen(
            self.session_command(["dbus-run-session", "--", kwin, "--virtual", "--no-lockscreen", "--width", str(width),
                          "--height", str(height), "--exit-with-session", "%s %s %s" % (script, self._env_file, self._hold)]),
            env=self._base_env(), cwd=self.home, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        try:
            self._wait_started()
        except BaseException:
            self.stop()
            raise
        return self

    def _wait_started(self):
        env = self._base_env()
        env.update(wait_for_report(self._process, self._env_file, ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"), "kwin",
                                   lambda: self.log("kwin")))
        if "WAYLAND_DISPLAY" not in env:
            raise SessionError("kwin reported no WAYLAND_DISPLAY")
        self.env = env

    def start_portals(self):
        """KDE's global shortcut service and portal, then xdg-desktop-portal,
        each once the one before it is on the bus."""
        from e2e_common import wait_until
        if os.path.exists(KGLOBALACCEL):
            self.start_service(KGLOBALACCEL, "kglobalaccel", "org.kde.kglobalaccel")
        elif not wait_until(lambda: self.has_name("org.kde.kglobalaccel"), self.SERVICE_TIMEOUT, step=0.05):
            raise SessionError("KWin's KGlobalAccel not on the bus:\n%s" % self.log("kwin"))
        # KWin 6's own Qt asks the portal's settings as it starts, so the bus
        # may have started the portals already (with the session's
        # environment, XDG_CURRENT_DESKTOP=KDE): those serve, and one started
        # here ends at once, its name taken.
        for program, name, bus_name, args in ((XDP_KDE, "kde", "org.freedesktop.impl.portal.desktop.kde", []),
                                              (XDP, "xdp", "org.freedesktop.portal.Desktop", ["-v"])):
            try:
                self.start_service(program, name, bus_name, args)
            except SessionError:
                if not self.has_name(bus_name):
                    raise

    def stop(self):
        stop_processes(self._started, STOP_TIMEOUT)
        if self._process is not None:
            # The session script ends when its hold file goes; kwin follows.
            if os.path.exists(self._hold):
                os.unlink(self._hold)
            try:
                self._process.wait(STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
            self._process = None
        self._close_logs()
        try:
            check_no_mounts(self.root)
        finally:
            shutil.rmtree(self.root, ignore_errors=True)
