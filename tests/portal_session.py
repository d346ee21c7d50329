"""The desktop portals inside a private SwaySession, for the portal tests.

Starts pipewire, xdg-desktop-portal-wlr (its Screenshot backend),
xdg-desktop-portal-gtk (the Access backend that xdg-desktop-portal 1.16 wants
beside it) and xdg-desktop-portal, each once the one before is on the bus,
and waits until org.freedesktop.portal.Screenshot answers.

xdg-desktop-portal-wlr 0.7 always writes its picture to /tmp/out.png. So that
no test touches the machine's /tmp, it runs in a mount namespace of its own
whose /tmp is a folder of the run (`tmp`); `command(argv)` runs argv as the
session's uid in that namespace, where it sees the same /tmp.

    with SwaySession() as sway, PortalSession(sway) as portal:
        portal.run(["probe", "shot", "out.ppm"])

With `backend` (argv of a stand-in screenshot backend, given the folder to
write its pictures to: the user's pictures folder, as GNOME's), that backend takes xdg-desktop-portal-wlr's place,
through a portals folder of the run's own (XDG_DESKTOP_PORTAL_DIR) that
lists it and xdg-desktop-portal-gtk alone; pipewire is then not needed.
"""
import os
import shutil
import subprocess

from sway_session import ServiceLogs, SessionBusCalls, SessionError, _wait_until, stop_processes

XDP = "/usr/libexec/xdg-desktop-portal"
XDP_WLR = "/usr/libexec/xdg-desktop-portal-wlr"
XDP_GTK = "/usr/libexec/xdg-desktop-portal-gtk"
PIPEWIRE = "/usr/bin/pipewire"
PORTALS = "/usr/share/xdg-desktop-portal/portals"
BACKEND_NAME = "org.freedesktop.impl.portal.desktop.vtrltest"
START_TIMEOUT = 30.0
STORE = "org.freedesktop.impl.portal.PermissionStore"
STORE_PATH = "/org/freedesktop/impl/portal/PermissionStore"


class PortalSession(ServiceLogs, SessionBusCalls):
    LOG_PREFIX = "portal-"

    def __init__(self, sway, backend=None):
        self.sway = sway
        self.backend = backend
        self.tmp = os.path.join(sway.root, "portal-tmp")
        # Where GNOME's backend writes its pictures: the user's pictures folder.
        self.pictures = os.path.join(sway.home, "Pictures")
        self._processes = []
        self._ns_pid = None
        self._logs = []

    def start(self):
        # What started before a failure is stopped: the session's uid keeps
        # nothing running past its test.
        try:
            return self._start_all()
        except BaseException:
            self.stop()
            raise

    def _start_all(self):
        env = {}
        if self.backend:
            self.sway.make_dir(self.pictures, 0o700)
            portals = os.path.join(self.sway.root, "portals")
            os.makedirs(portals, exist_ok=True)
            os.chmod(portals, 0o755)
            with open(os.path.join(portals, "vtrltest.portal"), "w") as f:
                f.write("[portal]\nDBusName=%s\nInterfaces=org.freedesktop.impl.portal.Screenshot;\nUseIn=sway;\n"
                        % BACKEND_NAME)
            shutil.copy(os.path.join(PORTALS, "gtk.portal"), portals)
            for name in os.listdir(portals):
                os.chmod(os.path.join(portals, name), 0o644)
            env["XDG_DESKTOP_PORTAL_DIR"] = portals
            self._start(self.backend[0], "backend", lambda: self.has_name(BACKEND_NAME),
                        argv_extra=list(self.backend[1:]) + [self.pictures])
        else:
            self.sway.make_dir(self.tmp, 0o1777)
            self._start(PIPEWIRE, "pipewire",
                        lambda: os.path.exists(os.path.join(self.sway.runtime, "pipewire-0")))
            # The namespace's first process: root binds the run's folder on
            # /tmp, then becomes the session's uid; the others join it by its pid.
            wlr = self._start(XDP_WLR, "wlr", lambda: self.has_name("org.freedesktop.impl.portal.desktop.wlr"),
                              private_tmp=True)
            self._ns_pid = wlr.pid
        self._start(XDP_GTK, "gtk", lambda: self.has_name("org.freedesktop.impl.portal.desktop.gtk"))
        self._start(XDP, "xdp", self.screenshot_ready, argv_extra=["-v"], env=env)
        return self

    def _start(self, program, name, ready, private_tmp=False, argv_extra=(), env=None):
        log = self.open_log(name)
        argv = [program] + list(argv_extra)
        if private_tmp:
            argv = ["unshare", "--mount", "--propagation", "private", "sh", "-c", self._private_tmp_script(),
                    self.tmp] + self.sway.command(argv)
        else:
            argv = self.command(argv)
        process = subprocess.Popen(argv, env=self.sway.environment(env), cwd=self.sway.home,
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        self._processes.append(process)

        def up():
            if process.poll() is not None:
                raise SessionError("%s ended at start (%s):\n%s" % (name, process.returncode, self.log(name)))
            return ready()
        if not _wait_until(up, START_TIMEOUT, step=0.05):
            raise SessionError("%s was not ready within %ss:\n%s" % (name, START_TIMEOUT, self.log(name)))
        return process

    def _private_tmp_script(self):
        # What of the machine's /tmp the session needs (its bus socket, its
        # runtime folder and home when the run lies in /tmp) is bound into
        # the run's folder first, at the same names, so it stays reachable.
        bus = self.sway.env["DBUS_SESSION_BUS_ADDRESS"].split("path=", 1)[1].split(",", 1)[0]
        steps = []
        for path in (bus, self.sway.root):
            if os.path.dirname(path) != "/tmp":
                continue
            inside = '"$0/%s"' % os.path.basename(path)
            make = "mkdir -p" if os.path.isdir(path) else "touch"
            steps.append("%s %s && mount --bind '%s' %s" % (make, inside, path, inside))
        steps += ['mount --rbind "$0" /tmp', 'exec "$@"']
        return " && ".join(steps)

    def _log_folder(self):
        return self.sway.root

    def command(self, argv):
        """argv as the session's uid, in the namespace with the run's /tmp once it exists."""
        inner = self.sway.command(argv)
        if self._ns_pid is None:
            return inner
        return ["nsenter", "--target", str(self._ns_pid), "--mount", "--"] + inner

    def run(self, argv, timeout=120, **kw):
        kw.setdefault("cwd", self.sway.home)
        kw.setdefault("stdin", subprocess.DEVNULL)
        return subprocess.run(self.command(argv), env=self.sway.environment(), timeout=timeout, **kw)

    def screenshot_ready(self):
        # Asked only once the portal owns its name: a call to a name nobody
        # owns yet has the bus start a second portal of its own, which
        # outlives this one and takes the name from the next session's.
        if not self.has_name("org.freedesktop.portal.Desktop"):
            return False
        result = self.gdbus("--dest", "org.freedesktop.portal.Desktop", "--object-path",
                            "/org/freedesktop/portal/desktop", "--method", "org.freedesktop.DBus.Properties.Get",
                            "org.freedesktop.portal.Screenshot", "version")
        return result.returncode == 0

    def set_permission(self, app_id, answer):
        """The permission store's screenshot entry for app_id: 'yes' or 'no'."""
        result = self.gdbus("--dest", STORE, "--object-path", STORE_PATH,
                            "--method", STORE + ".SetPermission", "screenshot", "true", "screenshot", app_id,
                            "['%s']" % answer)
        if result.returncode != 0:
            raise SessionError("SetPermission: %s" % result.stderr.decode(errors="replace"))

    def stop(self):
        stop_processes(self._processes, 10)
        self._close_logs()
