"""A private headless sway for the Wayland tests and benchmarks.

sway refuses to run as root, so it runs as an unprivileged uid (65534 by
default) through setpriv, with its own session bus (dbus-run-session) in a
mount namespace of its own, its own XDG_RUNTIME_DIR and HOME inside a folder
of the run, and nothing of the caller's display or bus in its environment.
Everything started here is stopped by its process id, and nothing is left
mounted under the run's folder at its end.

    with SwaySession(size=(1280, 720), background="#ff8000") as sway:
        sway.run(["grim", "-t", "ppm", "out.ppm"], cwd=sway.home)
        tree = sway.swaymsg("-t", "get_tree")

Plain standard library: the ctest scripts, the end-to-end suites and the
benchmarks import it alike.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile

from e2e_common import wait_until as _wait_until

SWAY = "/usr/bin/sway"
SWAYMSG = "/usr/bin/swaymsg"
GRIM = "/usr/bin/grim"
PATH = "/usr/local/bin:/usr/bin:/bin"

# How long sway may take to start and to end; a condition is waited on, these
# only bound the wait so that a broken session fails instead of hanging.
START_TIMEOUT = 30.0
STOP_TIMEOUT = 10.0

# Written by the session itself (an `exec` of its configuration): the
# environment its clients get, NUL-separated, moved into place when complete.
REPORT_SCRIPT = """#!/bin/sh
env -0 > "$1.part" && mv "$1.part" "$1"
"""


class SessionError(RuntimeError):
    pass


def stop_processes(processes, timeout):
    """Ends each process started inside a session, last first, by its pid."""
    for process in reversed(processes):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
    processes.clear()


def wait_for_report(process, env_file, names, what, log):
    """{name: value} of `names` in the environment the session's first
    client wrote to env_file (NUL-separated), once it is there; raises when
    the compositor ends first or never reports."""
    def reported():
        if process.poll() is not None:
            raise SessionError("%s ended at start (%s); its log:\n%s" % (what, process.returncode, log()))
        return os.path.exists(env_file)
    if not _wait_until(reported, START_TIMEOUT):
        raise SessionError("%s did not start within %ss; its log:\n%s" % (what, START_TIMEOUT, log()))
    with open(env_file, "rb") as f:
        reported_env = dict(item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item)
    return {name: reported_env[name.encode()].decode() for name in names if name.encode() in reported_env}


def mounts_under(folder, pid="self"):
    """The mount points at or under `folder` in the mount table of process
    `pid` (by default this one's: the machine's)."""
    folder = os.path.realpath(folder)
    with open("/proc/%s/mountinfo" % pid) as f:
        points = [re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), line.split()[4]) for line in f]
    return [point for point in points if point == folder or point.startswith(folder + "/")]


def check_no_mounts(folder):
    """Raises SessionError when anything is still mounted at or under
    `folder` once its session ended, after unmounting it: the machine's
    mount table keeps nothing of a test's, also when the check fails."""
    left = mounts_under(folder)
    for point in sorted(left, reverse=True):
        subprocess.run(["umount", "--lazy", point], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if left:
        raise SessionError("left mounted in the machine's mount table after the session: %s" % ", ".join(left))


class SessionBusCalls:
    """gdbus on a session's own bus, for classes with run(argv, ...)."""

    def gdbus(self, *args):
        return self.run(["gdbus", "call", "--session"] + list(args), capture_output=True, timeout=30)

    def has_name(self, name):
        result = self.gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                            "--method", "org.freedesktop.DBus.NameHasOwner", name)
        return result.returncode == 0 and b"true" in result.stdout


def _colour(text):
    """'#rrggbb' as an (r, g, b) tuple."""
    text = text.lstrip("#")
    if len(text) != 6:
        raise ValueError("colour is #rrggbb: %r" % text)
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def read_ppm(data):
    """(width, height, rgb bytes) of a binary PPM (P6, maxval 255)."""
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if pos >= len(data):
            raise ValueError("short PPM: the header ends after %d fields" % len(fields))
        if data[pos:pos + 1] == b"#":
            end = data.find(b"\n", pos)
            if end < 0:
                raise ValueError("short PPM: a comment without its line's end")
            pos = end + 1
            continue
        end = pos
        while end < len(data) and not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255" or not fields[1].isdigit() or not fields[2].isdigit():
        raise ValueError("not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height * 3]
    if len(pixels) != width * height * 3:
        raise ValueError("short PPM")
    return width, height, pixels


class UidSession(SessionBusCalls):
    """What the private sessions share: a uid of their own (uid, gid), its
    folders (home, runtime) and environment (env), and the processes run
    inside as that uid (kept in _started, stopped at the session's end)."""

    def make_dir(self, path, mode=0o755):
        """A folder the session's uid owns (and may write), parents made by root."""
        os.makedirs(path, exist_ok=True)
        os.chown(path, self.uid, self.gid)
        os.chmod(path, mode)
        return path

    def _user_env(self, desktop):
        """The session's user's environment, with the desktop's own names."""
        env = {
            "PATH": PATH,
            "HOME": self.home,
            "LANG": "C.UTF-8",
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local/state"),
            "XDG_SESSION_TYPE": "wayland",
        }
        env.update(desktop)
        return env

    # -- processes inside ------------------------------------------------

    def command(self, argv):
        """argv run as the session's uid."""
        return ["setpriv", "--reuid", str(self.uid), "--regid", str(self.gid), "--clear-groups", "--"] + list(argv)

    def session_command(self, argv):
        """The session's first process (its bus, and so every service the
        bus starts) as the session's uid in a mount namespace of its own:
        what they mount (the document portal's FUSE folder in the runtime
        folder) ends with the session and never reaches the machine's
        mount table."""
        return ["unshare", "--mount", "--propagation", "private", "--"] + self.command(argv)

    def environment(self, env_extra=None):
        env = dict(self.env)
        for name, value in (env_extra or {}).items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env

    def popen(self, argv, env_extra=None, **kw):
        """subprocess.Popen of argv inside the session, as its uid; stopped
        at stop() if still running. env_extra: names to add (None removes)."""
        kw.setdefault("cwd", self.home)
        kw.setdefault("stdin", subprocess.DEVNULL)
        process = subprocess.Popen(self.command(argv), env=self.environment(env_extra), **kw)
        self._started.append(process)
        return process

    def run(self, argv, env_extra=None, timeout=60, **kw):
        """subprocess.run of argv inside the session, as its uid."""
        kw.setdefault("cwd", self.home)
        kw.setdefault("stdin", subprocess.DEVNULL)
        return subprocess.run(self.command(argv), env=self.environment(env_extra), timeout=timeout, **kw)


class ServiceLogs:
    """The logs of the services a session starts, `<LOG_PREFIX><name>.log` in
    its log folder, read back when one fails and closed at stop; and the
    session as a context manager. Needs `_logs`, `start` and `stop`."""

    LOG_PREFIX = ""

    def _log_folder(self):
        return self.root

    def open_log(self, name):
        log = open(os.path.join(self._log_folder(), "%s%s.log" % (self.LOG_PREFIX, name)), "wb")
        self._logs.append(log)
        return log

    def log(self, name):
        try:
            with open(os.path.join(self._log_folder(), "%s%s.log" % (self.LOG_PREFIX, name)), "rb") as f:
                return f.read().decode(errors="replace")[-3000:]
        except OSError:
            return ""

    def _close_logs(self):
        for log in self._logs:
            log.close()
        self._logs = []

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False


class ServiceSession(ServiceLogs, UidSession):
    """A session that starts the desktop's services inside, each logged to
    `<name>.log` in its root and awaited on the bus (KWin's, GNOME's)."""

    SERVICE_TIMEOUT = 60.0

    def start_service(self, program, name, bus_name, args=(), env_extra=None):
        log = self.open_log(name)
        process = self.popen([program] + list(args), env_extra=env_extra, stdout=log, stderr=subprocess.STDOUT)

        def up():
            if process.poll() is not None:
                raise SessionError("%s ended at start:\n%s" % (name, self.log(name)))
            return self.has_name(bus_name)
        if not _wait_until(up, self.SERVICE_TIMEOUT, step=0.05):
            raise SessionError("%s not on the bus:\n%s" % (name, self.log(name)))
        return process


class SwaySession(UidSession):
    """A headless sway 1.7 as `uid`, with one output of `size` (more with
    `swaymsg create_output`), filled with `background` ('#rrggbb', or None
    for sway's default), XWayland when `xwayland`, and `config_lines` added
    to its configuration (e.g. 'bindsym Print exec ...').

    `root` is a folder of the caller's (made when None and removed at stop);
    the session's folders go inside it and are owned by `uid`."""

    def __init__(self, root=None, size=(1280, 720), background="#ff8000", xwayland=False, config_lines=(),
                 uid=65534, gid=65534, output="HEADLESS-1"):
        self.size = tuple(size)
        self.background = background
        self.xwayland = xwayland
        self.config_lines = list(config_lines)
        self.uid, self.gid = uid, gid
        self.output = output
        self._own_root = root is None
        self.root = root or tempfile.mkdtemp(prefix="vtrl-sway.")
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        self.config_path = os.path.join(self.root, "sway.config")
        self.log_path = os.path.join(self.root, "sway.log")
        self.env = {}
        self.sway_pid = None
        self._process = None
        self._log = None
        self._started = []

    def _prepare(self):
        os.makedirs(self.root, exist_ok=True)
        os.chmod(self.root, 0o755)  # the uid passes through to its folders
        self.make_dir(self.home, 0o700)
        self.make_dir(self.runtime, 0o700)
        for sub in (".config", ".local", ".local/share", ".cache", ".local/state", "Pictures"):
            self.make_dir(os.path.join(self.home, sub), 0o700)
        report = os.path.join(self.root, "report-env.sh")
        with open(report, "w") as f:
            f.write(REPORT_SCRIPT)
        os.chmod(report, 0o755)
        self._env_file = os.path.join(self.runtime, "session.env")
        # A session started again in the same root (the next log-in) reports afresh.
        if os.path.exists(self._env_file):
            os.remove(self._env_file)
        width, height = self.size
        lines = ["output %s resolution %dx%d position 0 0" % (self.output, width, height)]
        if self.background:
            lines.append("output * bg %s solid_color" % self.background)
        lines.append("xwayland %s" % ("enable" if self.xwayland else "disable"))
        lines.extend(self.config_lines)
        lines.append("exec %s %s" % (report, self._env_file))
        with open(self.config_path, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.chmod(self.config_path, 0o644)

    def _base_env(self):
        return self._user_env({"XDG_CURRENT_DESKTOP": "sway"})

    # -- start and stop --------------------------------------------------

    def start(self):
        self._prepare()
        env = self._base_env()
        env.update({"WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"})
        self._log = open(self.log_path, "wb")
        self._process = subprocess.Popen(
            self.session_command(["dbus-run-session", "--", SWAY, "-c", self.config_path]),
            env=env, cwd=self.home, stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT)
        try:
            self._wait_started()
        except BaseException:
            self.stop()
            raise
        return self

    def _wait_started(self):
        env = self._base_env()
        env.update(wait_for_report(self._process, self._env_file,
                                   ("WAYLAND_DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"), "sway", self.log))
        if "SWAYSOCK" not in env or "WAYLAND_DISPLAY" not in env:
            raise SessionError("the session reported no SWAYSOCK/WAYLAND_DISPLAY:\n%s" % env)
        if self.xwayland and "DISPLAY" not in env:
            raise SessionError("XWayland asked for, but the session reported no DISPLAY")
        self.env = env
        # A config error would put swaynag's bar over the output: say it at once.
        if "Error(s) loading config" in self.log():
            raise SessionError("sway's configuration has errors:\n%s" % self.log())
        # sway-ipc.<uid>.<pid>.sock names the compositor's process.
        self.sway_pid = int(os.path.basename(env["SWAYSOCK"]).split(".")[2])
        if self.background:
            self.wait_colour(0, 0, _colour(self.background))

    def wait_colour(self, x, y, rgb, timeout=START_TIMEOUT):
        """Waits until grim sees `rgb` at (x, y) of the whole layout (swaybg
        draws the background a moment after the session starts)."""
        def seen():
            result = self.run([GRIM, "-t", "ppm", "-g", "%d,%d 1x1" % (x, y), "-"], capture_output=True)
            if result.returncode != 0:
                return False
            return tuple(read_ppm(result.stdout)[2][:3]) == tuple(rgb)
        if not _wait_until(seen, timeout, step=0.05):
            raise SessionError("the output never showed %s at %d,%d" % (rgb, x, y))

    def alive(self):
        return self._process is not None and self._process.poll() is None

    def stop(self):
        """Ends what was started inside, then sway (swaymsg exit), by process id."""
        stop_processes(self._started, STOP_TIMEOUT)
        if self._process is not None:
            if self._process.poll() is None and self.env.get("SWAYSOCK"):
                subprocess.run([SWAYMSG, "-s", self.env["SWAYSOCK"], "exit"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=STOP_TIMEOUT)
            try:
                self._process.wait(STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                # sway did not end: end it by its pid; dbus-run-session then ends too.
                for pid in (self.sway_pid, self._process.pid):
                    if pid:
                        try:
                            os.kill(pid, signal.SIGKILL)
                        except ProcessLookupError:
                            pass
                self._process.wait()
            self._process = None
        if self._log:
            self._log.close()
            self._log = None
        try:
            check_no_mounts(self.root)
        finally:
            if self._own_root:
                shutil.rmtree(self.root, ignore_errors=True)

    def kill_compositor(self):
        """Ends sway at once (SIGKILL to its pid), as a crash would; its
        clients see the connection drop."""
        os.kill(self.sway_pid, signal.SIGKILL)
        self._process.wait(STOP_TIMEOUT)

    def log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode(errors="replace")[-4000:]
        except OSError:
            return ""

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False

    def swaymsg(self, *args):
        """swaymsg with the session's socket. With -t get_* (or -r) the parsed
        JSON reply; else the command's results. Raises SessionError on failure."""
        args = list(args)
        query = "-r" in args or any(a.startswith("get_") for a in args)
        if query and "-r" not in args:
            args.insert(0, "-r")
        result = subprocess.run([SWAYMSG, "-s", self.env["SWAYSOCK"]] + args, capture_output=True, timeout=STOP_TIMEOUT)
        if result.returncode != 0:
            raise SessionError("swaymsg %s: %s%s" % (" ".join(args), result.stdout.decode(errors="replace"),
                                                     result.stderr.decode(errors="replace")))
        if query:
            return json.loads(result.stdout)
        return result.stdout.decode()

    def grim_ppm(self, *args):
        """grim -t ppm of the session (args e.g. '-o', 'HEADLESS-1'):
        (width, height, rgb bytes)."""
        result = self.run([GRIM, "-t", "ppm"] + list(args) + ["-"], capture_output=True)
        if result.returncode != 0:
            raise SessionError("grim: %s" % result.stderr.decode(errors="replace"))
        return read_ppm(result.stdout)


if __name__ == "__main__":
    # A look by hand: start, report, stop.
    with SwaySession(xwayland=True) as s:
        print(json.dumps(s.env, indent=1))
        print([o["name"] for o in s.swaymsg("-t", "get_outputs")])
        w, h, _ = s.grim_ppm()
        print("grim", w, h)
