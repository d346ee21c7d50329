#!/usr/bin/python3
"""The Wayland capture benchmark (by hand, not a test): on a private headless
sway showing a busy picture, from the spawn of `vtrl --capture` to the closed
file, beside `grim -t ppm` (copy and raw dump) and `grim` (PNG) spawned the
same way, in interleaved rounds; medians and paired ratios, at 1366x768 and
1920x1080; then the same program through the desktop's screenshot portal. Then where the direct copy's time goes (vtrl_wayland_phases: the
compositor's offer and copy, the conversion, the JPEG encoding).

Usage: capture_bench.py VTRL [PHASES] [--resident LIBRARY] [--rounds N] [--sizes 1366x768,1920x1080]
Run as root (the session runs as an unprivileged uid through setpriv).
"""
import argparse
import ctypes
import os
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from e2e_common import copy_program  # noqa: E402
from portal_session import PortalSession  # noqa: E402
from sway_session import SwaySession, _wait_until  # noqa: E402

IN_CLOSE_WRITE = 0x08
IN_MOVED_TO = 0x80
KEY_PATH = "software\\morvane\\vtrl"
SECTION = "Env"
TIMEOUT = 20.0


class Watch:
    """inotify on one folder: the names of files closed after writing or moved in."""

    def __init__(self, folder):
        self.libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, folder.encode(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0:
            raise OSError(ctypes.get_errno(), "inotify")

    def drain(self):
        try:
            while os.read(self.fd, 65536):
                pass
        except BlockingIOError:
            pass

    def wait(self, predicate, timeout=TIMEOUT):
        """Time of the first event whose name satisfies the predicate."""
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise TimeoutError("no file within %ss" % timeout)
            now = time.perf_counter()
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                continue
            pos = 0
            while pos < len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, pos)
                name = data[pos + 16:pos + 16 + length].rstrip(b"\0").decode()
                pos += 16 + length
                if mask & (IN_CLOSE_WRITE | IN_MOVED_TO) and predicate(name):
                    return now

    def close(self):
        os.close(self.fd)


def reg_file(values):
    lines = ["Windows Registry Editor Version 5.00", "", "[HKEY_CURRENT_USER\\%s\\%s]" % (KEY_PATH, SECTION)]
    for name, value in values.items():
        lines.append('"%s"="%s"' % (name, value.replace("\\", "\\\\").replace('"', '\\"')))
    return "\r\n".join(lines) + "\r\n"


class Bench:
    def __init__(self, sway, vtrl, resident):
        self.sway = sway
        self.vtrl = copy_program(vtrl, resident, sway.root)
        self.shots = sway.make_dir(os.path.join(sway.home, "shots"), 0o700)
        self.watch = Watch(self.shots)
        self.process = None

    def start(self, jpeg, portal=None):
        """The program with JPEG or BMP; with `portal` (a PortalSession) it
        copies through the desktop's screenshot portal, running where the
        portal writes its pictures."""
        reg = os.path.join(self.sway.home, ".config", "vistrel", "vtrl.reg")
        self.sway.make_dir(os.path.dirname(reg), 0o700)
        with open(reg, "w", encoding="utf-8") as f:
            f.write(reg_file({"Folder": self.shots, "Name": "b", "Num": "0", "Mode": "0",
                              "Jpeg": "1" if jpeg else "0", "Rate": "75"}))
        os.chown(reg, self.sway.uid, self.sway.gid)
        self.log = open(os.path.join(self.sway.root, "vtrl.log"), "ab")
        if portal:
            self.process = subprocess.Popen(portal.command([self.vtrl]), env=self.sway.environment({"VTRL_SCREEN_COPY": "portal"}),
                                            cwd=self.sway.home, stdin=subprocess.DEVNULL, stdout=self.log,
                                            stderr=subprocess.STDOUT)
        else:
            self.process = self.sway.popen([self.vtrl], stdout=self.log, stderr=subprocess.STDOUT)
        socket = os.path.join(self.sway.runtime, "vistrel.sock")
        if not _wait_until(lambda: os.path.exists(socket) or self.process.poll() is not None, TIMEOUT) \
                or self.process.poll() is not None:
            raise RuntimeError("vtrl did not start")
        # The about panel shows, then goes: wait until none of its windows shows.
        _wait_until(self.own_views, TIMEOUT)
        if not _wait_until(lambda: not self.own_views(), TIMEOUT):
            raise RuntimeError("the about panel stayed")

    def own_views(self):
        found = []

        def walk(node):
            if node.get("pid") == self.process.pid and node.get("visible"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.sway.swaymsg("-t", "get_tree"))
        return found

    def stop(self):
        if self.process and self.process.poll() is None:
            self.sway.run([self.vtrl, "--quit"], capture_output=True)
            self.process.wait(TIMEOUT)
        self.process = None

    def clear(self):
        for name in os.listdir(self.shots):
            os.unlink(os.path.join(self.shots, name))
        self.watch.drain()

    def vtrl_capture(self, ext):
        """(spawn to closed file, spawn to the command's exit) in ms."""
        self.clear()
        start = time.perf_counter()
        command = self.sway.popen([self.vtrl, "--capture"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        closed = self.watch.wait(lambda name: name.endswith(ext))
        command.wait(TIMEOUT)
        exited = time.perf_counter()
        if command.returncode != 0:
            raise RuntimeError("vtrl --capture exited %d" % command.returncode)
        return (closed - start) * 1000, (exited - start) * 1000

    def grim(self, *args):
        """grim spawned the same way: spawn to closed file, in ms."""
        self.clear()
        name = "g." + ("ppm" if "ppm" in args else "png")
        start = time.perf_counter()
        command = self.sway.popen(["grim"] + list(args) + [os.path.join(self.shots, name)])
        closed = self.watch.wait(lambda n: n == name)
        command.wait(TIMEOUT)
        if command.returncode != 0:
            raise RuntimeError("grim exited %d" % command.returncode)
        return (closed - start) * 1000


def interleaved(kinds, rounds):
    """{name: [ms per round]}, each round running every kind, the order rotated."""
    times = {name: [] for name, _ in kinds}
    for r in range(rounds):
        for i in range(len(kinds)):
            name, run = kinds[(i + r) % len(kinds)]
            times[name].append(run())
    return times


def paired(a, b):
    return statistics.median(x / y for x, y in zip(a, b))


def bench_size(args, size, picture_folder):
    width, height = size
    picture = os.path.join(picture_folder, "busy-%dx%d.png" % size)
    # A busy picture: plasma clouds with text over them, as a desktop has.
    subprocess.run(["convert", "-size", "%dx%d" % size, "-seed", "7", "plasma:", "-pointsize", "18", "-fill", "black",
                    "-annotate", "+40+60", "Vistrel benchmark " * 8, "-depth", "8", "-type", "TrueColor",
                    "PNG24:" + picture], check=True)
    os.chmod(picture, 0o644)
    first = tuple(subprocess.run(["convert", picture, "-crop", "1x1+0+0", "-depth", "8", "rgb:-"],
                                 capture_output=True, check=True).stdout)
    root = tempfile.mkdtemp(prefix="vtrl-bench-wl.")
    lines = ["output * bg %s stretch" % picture]
    # The portals start first: a program that asks the bus for them before
    # would have the bus start its own xdg-desktop-portal, without the backends.
    with SwaySession(root=root, size=size, background=None, config_lines=lines) as sway, PortalSession(sway) as portal:
        portal.set_permission("", "yes")
        sway.wait_colour(0, 0, first)
        bench = Bench(sway, args.vtrl, args.resident)
        results = {}
        try:
            for jpeg, ext in ((True, ".jpg"), (False, ".bmp")):
                bench.start(jpeg)
                label = "vtrl jpeg75" if jpeg else "vtrl bmp"
                exits = []

                def run_vtrl():
                    closed, exited = bench.vtrl_capture(ext)
                    exits.append(exited)
                    return closed
                kinds = [(label, run_vtrl), ("grim -t ppm", lambda: bench.grim("-t", "ppm"))]
                if jpeg:
                    kinds.append(("grim (png)", lambda: bench.grim()))
                # One of each first, not counted: caches, the first buffer.
                for _, run in kinds:
                    run()
                exits.clear()
                times = interleaved(kinds, args.rounds)
                results[label] = times[label]
                results[label + " cmd-exit"] = exits
                results.setdefault("grim -t ppm", []).extend(times["grim -t ppm"])
                results["ppm/" + label] = times["grim -t ppm"]
                if "grim (png)" in times:
                    results["grim (png)"] = times["grim (png)"]
                bench.stop()
            # The portal's path: the same program through xdg-desktop-portal
            # (with its wlr backend, which runs grim to a PNG file).
            bench.start(True, portal)
            kinds = [("vtrl jpeg75 portal", lambda: bench.vtrl_capture(".jpg")[0]),
                     ("grim -t ppm", lambda: bench.grim("-t", "ppm"))]
            for _, run in kinds:
                run()
            times = interleaved(kinds, args.rounds)
            results["vtrl jpeg75 portal"] = times["vtrl jpeg75 portal"]
            results["ppm/portal"] = times["grim -t ppm"]
            bench.stop()
            phases = ""
            if args.phases:
                run = sway.run([os.path.abspath(args.phases), str(args.rounds)], capture_output=True, text=True)
                phases = run.stdout.strip() or run.stderr.strip()
        finally:
            bench.stop()
            bench.watch.close()
    shutil.rmtree(root, ignore_errors=True)

    print("\n%dx%d, %d interleaved rounds, medians (ms):" % (width, height, args.rounds))
    for name in ("vtrl jpeg75", "vtrl bmp", "grim -t ppm", "grim (png)", "vtrl jpeg75 cmd-exit", "vtrl bmp cmd-exit",
                 "vtrl jpeg75 portal"):
        if results.get(name):
            v = results[name]
            print("  %-22s %7.1f   (min %.1f, max %.1f)" % (name, statistics.median(v), min(v), max(v)))
    print("  paired ratios (median of per-round ratios):")
    print("    vtrl jpeg75 / grim -t ppm  %.2f" % paired(results["vtrl jpeg75"], results["ppm/vtrl jpeg75"]))
    print("    vtrl jpeg75 / grim (png)   %.2f" % paired(results["vtrl jpeg75"], results["grim (png)"]))
    print("    vtrl bmp    / grim -t ppm  %.2f" % paired(results["vtrl bmp"], results["ppm/vtrl bmp"]))
    print("    vtrl jpeg75 portal / grim -t ppm  %.2f" % paired(results["vtrl jpeg75 portal"], results["ppm/portal"]))
    if phases:
        print("  direct path in-process (vtrl_wayland_phases, medians): " + phases)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vtrl")
    parser.add_argument("phases", nargs="?")
    parser.add_argument("--resident", help="the resident library that vtrl loads (build/native/lib/vtrl/libvtrl-resident.so)")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--sizes", default="1366x768,1920x1080")
    args = parser.parse_args()
    args.vtrl = os.path.abspath(args.vtrl)
    with tempfile.TemporaryDirectory(prefix="vtrl-bench-pics.") as folder:
        os.chmod(folder, 0o755)
        for text in args.sizes.split(","):
            w, h = text.split("x")
            bench_size(args, (int(w), int(h)), folder)


if __name__ == "__main__":
    main()
