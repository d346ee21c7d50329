"""A private headless GNOME Shell 43 with GNOME's own portals, for the GNOME
end-to-end tests and benchmarks.

The shell runs as an unprivileged uid through setpriv, under its own session
bus (dbus-run-session, in a mount namespace of its own) and an empty private system bus (its JavaScript opens
one at start), in its own XDG_RUNTIME_DIR and HOME inside a folder of the
run. The session is started in a process group of its own; at the end the
shell is sent SIGTERM by its pid, then the group, and every process started
inside is stopped by its pid.

    with GnomeSession() as gnome:
        gnome.start_portals()
        gnome.shell_screenshot(path)
        gnome.press("Tab", "Return")
"""
import os
import shutil
import signal
import subprocess
import tempfile

from sway_session import ServiceSession, SessionError, _wait_until, check_no_mounts, stop_processes

GNOME_SHELL = "/usr/bin/gnome-shell"
XDP = "/usr/libexec/xdg-desktop-portal"
XDP_GNOME = "/usr/libexec/xdg-desktop-portal-gnome"
PORTALS = "/usr/share/xdg-desktop-portal/portals"
HELPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gnome_helper.py")
START_TIMEOUT = 60.0
STOP_TIMEOUT = 15.0

# A known picture and a still screen: a plain background, no animations and
# no banners over it; set before the shell reads them.
SETTINGS = [
    ("org.gnome.desktop.background", "picture-uri", "''"),
    ("org.gnome.desktop.background", "picture-uri-dark", "''"),
    ("org.gnome.desktop.background", "picture-options", "'none'"),
    ("org.gnome.desktop.background", "color-shading-type", "'solid'"),
    ("org.gnome.desktop.background", "primary-color", "'#ff8000'"),
    ("org.gnome.desktop.interface", "enable-animations", "false"),
    ("org.gnome.desktop.notifications", "show-banners", "false"),
]

# The session: the private system bus, the settings, the environment it
# reports, then the shell in the same process (its pid written first).
SESSION_SCRIPT = """#!/bin/sh
set -e
dbus-daemon --session --nofork --address="unix:path=$XDG_RUNTIME_DIR/sysbus" &
while [ ! -S "$XDG_RUNTIME_DIR/sysbus" ]; do sleep 0.02; done
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/sysbus"
%(settings)s
env -0 > "$1.part" && mv "$1.part" "$1"
echo $$ > "$2"
exec %(shell)s --headless --wayland --no-x11 --virtual-monitor %(size)s
"""


class GnomeSession(ServiceSession):
    def __init__(self, size=(1280, 720), uid=65534, gid=65534):
        self.size = tuple(size)
        self.uid, self.gid = uid, gid
        self.root = tempfile.mkdtemp(prefix="vtrl-gnome.")
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        self.env = {}
        self.shell_pid = None
        self._process = None
        self._started = []
        self._logs = []

    def _base_env(self):
        return self._user_env({"XDG_CURRENT_DESKTOP": "GNOME", "PATH": "/usr/bin:/bin"})

    def start(self):
        os.chmod(self.root, 0o755)
        self.make_dir(self.home, 0o700)
        self.make_dir(self.runtime, 0o700)
        for sub in (".config", ".local", ".local/share", ".local/state", ".cache", "Pictures"):
            self.make_dir(os.path.join(self.home, sub), 0o700)
        # Only GNOME's own portal backends: none of the machine's others answers.
        portals = self.make_dir(os.path.join(self.root, "portals"))
        # GNOME 43 ships the shell's screenshot backend as gnome-shell.portal,
        # GNOME 48 has gnome.portal alone.
        shutil.copy(os.path.join(PORTALS, "gnome.portal"), portals)
        if os.path.exists(os.path.join(PORTALS, "gnome-shell.portal")):
            shutil.copy(os.path.join(PORTALS, "gnome-shell.portal"), portals)
        self._portals = portals
        script = os.path.join(self.root, "session.sh")
        with open(script, "w") as f:
            f.write(SESSION_SCRIPT % {
                "settings": "\n".join("gsettings set %s %s \"%s\"" % s for s in SETTINGS),
                "shell": GNOME_SHELL, "size": "%dx%d" % self.size})
        os.chmod(script, 0o755)
        env_file = os.path.join(self.runtime, "session.env")
        pid_file = os.path.join(self.runtime, "shell.pid")
        log = self.open_log("shell")
        self._process = subprocess.Popen(self.session_command(["dbus-run-session", "--", script, env_file, pid_file]),
                                         env=self._base_env(), cwd=self.home, stdin=subprocess.DEVNULL, stdout=log,
                                         stderr=subprocess.STDOUT, start_new_session=True)
        try:
            self._wait_started(env_file, pid_file)
        except BaseException:
            self.stop()
            raise
        return self

    def _wait_started(self, env_file, pid_file):
        def reported():
            if self._process.poll() is not None:
                raise SessionError("the session ended at start (%s):\n%s" % (self._process.returncode, self.log("shell")))
            return os.path.exists(env_file) and os.path.exists(pid_file)
        if not _wait_until(reported, START_TIMEOUT):
            raise SessionError("the session did not start:\n%s" % self.log("shell"))
        with open(env_file, "rb") as f:
            reported_env = dict(item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item)
        with open(pid_file) as f:
            self.shell_pid = int(f.read())
        env = self._base_env()
        for name in ("DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"):
            env[name] = reported_env[name.encode()].decode()
        env["WAYLAND_DISPLAY"] = "wayland-0"
        self.env = env

        def up():
            if self._process.poll() is not None:
                raise SessionError("the shell ended at start:\n%s" % self.log("shell"))
            return self.has_name("org.gnome.Shell.Screenshot") and self.has_name("org.freedesktop.Notifications")
        # The shell starts its notification server (gjs) through the bus.
        if not _wait_until(up, START_TIMEOUT, step=0.05):
            raise SessionError("the shell's screenshot or notification service never came:\n%s" % self.log("shell"))
        # The shell starts in the overview: the desktop is what a user sees after it.
        result = self.gdbus("--dest", "org.gnome.Shell", "--object-path", "/org/gnome/Shell", "--method",
                            "org.freedesktop.DBus.Properties.Set", "org.gnome.Shell", "OverviewActive", "<false>")
        if result.returncode != 0:
            raise SessionError("OverviewActive: %s" % result.stderr.decode(errors="replace"))

    def start_portals(self):
        """GNOME's portal backend, then xdg-desktop-portal, each once the one
        before it is on the bus; the bus starts the permission store itself."""
        self.run(["dbus-update-activation-environment", "WAYLAND_DISPLAY", "DBUS_SYSTEM_BUS_ADDRESS",
                  "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "PATH", "XDG_DESKTOP_PORTAL_DIR"],
                 env_extra={"XDG_DESKTOP_PORTAL_DIR": self._portals}, check=True)
        env = {"XDG_DESKTOP_PORTAL_DIR": self._portals}
        self.start_service(XDP_GNOME, "xdp-gnome", "org.freedesktop.impl.portal.desktop.gnome", env_extra=env)
        self.start_service(XDP, "xdp", "org.freedesktop.portal.Desktop", env_extra=env)

    # -- what the tests do inside ------------------------------------------

    def helper(self, *args, timeout=30):
        """tests/gnome_helper.py inside the session; its stdout."""
        result = self.run(["/usr/bin/python3", self._helper_copy()] + list(args), capture_output=True, timeout=timeout)
        if result.returncode != 0:
            raise SessionError("gnome_helper %s: %s" % (" ".join(args), result.stderr.decode(errors="replace")))
        return result.stdout.decode()

    def _helper_copy(self):
        path = os.path.join(self.root, "gnome_helper.py")
        if not os.path.exists(path):
            shutil.copy(HELPER, path)
            os.chmod(path, 0o644)
        return path

    def shell_screenshot(self, path):
        """The shell's own picture of the screen, as a PNG at `path` (a folder the uid writes)."""
        self.helper("screenshot", path)

    def press(self, *keys):
        """Keys pressed and let go one after another, as a person at a
        keyboard would, through mutter's remote desktop interface."""
        self.helper("keys", *keys)

    def set_permission(self, value):
        """The screenshot permission stored for a host program (app id "")."""
        result = self.gdbus("--dest", "org.freedesktop.impl.portal.PermissionStore", "--object-path",
                            "/org/freedesktop/impl/portal/PermissionStore", "--method",
                            "org.freedesktop.impl.portal.PermissionStore.SetPermission", "screenshot", "true",
                            "screenshot", "", "['%s']" % value)
        if result.returncode != 0:
            raise SessionError("SetPermission: %s" % result.stderr.decode(errors="replace"))

    def permission(self):
        """The stored screenshot permission for a host program: 'yes', 'no' or None."""
        result = self.gdbus("--dest", "org.freedesktop.impl.portal.PermissionStore", "--object-path",
                            "/org/freedesktop/impl/portal/PermissionStore", "--method",
                            "org.freedesktop.impl.portal.PermissionStore.Lookup", "screenshot", "screenshot")
        text = result.stdout.decode()
        for value in ("yes", "no"):
            if "'': ['%s']" % value in text:
                return value
        return None

    def alive(self):
        return self._process is not None and self._process.poll() is None

    def stop(self):
        """What was started inside, by pid; then the shell (SIGTERM, so that
        it removes its sockets), then what is left of the session's group."""
        stop_processes(self._started, STOP_TIMEOUT)
        if self._process is not None:
            group = self._process.pid
            if self.shell_pid and self._process.poll() is None:
                try:
                    os.kill(self.shell_pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
            try:
                self._process.wait(STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                pass
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(group, sig)
                except ProcessLookupError:
                    break
                if _wait_until(lambda: not _group_alive(group), STOP_TIMEOUT / 3):
                    break
            if self._process.poll() is None:
                self._process.wait(STOP_TIMEOUT)
            self._process = None
        self._close_logs()
        try:
            check_no_mounts(self.root)
        finally:
            shutil.rmtree(self.root, ignore_errors=True)


def _group_alive(group):
    try:
        os.killpg(group, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


if __name__ == "__main__":
    # A look by hand: start, take the shell's picture, stop.
    import time
    began = time.monotonic()
    with GnomeSession() as g:
        print("started in %.1f s" % (time.monotonic() - began))
        g.start_portals()
        print("portals up in %.1f s" % (time.monotonic() - began))
        g.shell_screenshot(os.path.join(g.home, "shell.png"))
        print(subprocess.run(["identify", os.path.join(g.home, "shell.png")], capture_output=True, text=True).stdout)
