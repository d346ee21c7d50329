#!/usr/bin/python3
"""The screenshot portal's client on a private headless sway.

With the real portals (xdg-desktop-portal 1.16, -wlr, -gtk): the picture of
the primary output pixel-exact against grim of the same frame, and the
portal's file removed afterwards.

xdg-desktop-portal-wlr 0.7 is a version 1 backend, for which the frontend
never asks the permission question; the permission's cases run on the real
frontend, permission store and Access dialog with a stand-in backend of
version 2 (tests/linux/portal_screenshot_backend.cpp), as GNOME's is:
a stored yes copies, a stored no is refused without the backend being
asked, and a person closing the Access dialog is a refusal the store keeps.
Answers come from the portal alone: a Response forged by another connection
of the session, at the request's own path and naming a picture of the
user's, is ignored while the portal's own answer is still on its way (the
backend holds it), and the planted picture stays.

Usage: portal_screenshot_test.py PROBE BACKEND."""
import os
import shutil
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from sway_session import SwaySession, read_ppm, _wait_until  # noqa: E402
from portal_session import PortalSession  # noqa: E402

WIDTH, HEIGHT = 1280, 720
# The second output, right of the first: the portal returns both, the
# client keeps the first (Qt's primary screen).
SECOND_COLOUR = (0, 0, 255)
# The permission store's id of a host program whose systemd unit names no
# reverse-DNS id.
HOST_APP_ID = ""
# The Access dialog of xdg-desktop-portal-gtk, as sway names its window.
ACCESS_DIALOG = "xdg-desktop-portal-gtk"
STORE = "org.freedesktop.impl.portal.PermissionStore"
STORE_PATH = "/org/freedesktop/impl/portal/PermissionStore"


def pattern_pixel(x, y):
    # Every row and column differs, so a flipped, shifted or channel-swapped
    # copy cannot match.
    return (x * 255 // (WIDTH - 1), y * 255 // (HEIGHT - 1), (x // 40 + y // 40) % 2 * 200 + 20)


def write_png(path, width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))
    os.chmod(path, 0o644)


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def shot(portal, probe, out):
    result = portal.run([probe, "shot", out], capture_output=True)
    if result.returncode != 0:
        fail("probe exit %s: %s" % (result.returncode, result.stderr.decode(errors="replace")[-2000:]))
    return result.stdout.decode(errors="replace").strip()


def setup_outputs(sway):
    """The pattern on the first output, a second output beside it; grim's
    picture of the first."""
    picture = os.path.join(sway.root, "pattern.png")
    write_png(picture, WIDTH, HEIGHT, pattern_pixel)
    sway.swaymsg("output", sway.output, "bg", picture, "stretch")
    sway.swaymsg("create_output")
    second = [o["name"] for o in sway.swaymsg("-t", "get_outputs") if o["name"] != sway.output][0]
    sway.swaymsg("output", second, "resolution", "640x480", "position", str(WIDTH), "0",
                 "bg", "#%02x%02x%02x" % SECOND_COLOUR, "solid_color")
    sway.wait_colour(WIDTH - 1, HEIGHT - 1, pattern_pixel(WIDTH - 1, HEIGHT - 1))
    sway.wait_colour(WIDTH, 0, SECOND_COLOUR)
    expected = sway.grim_ppm("-o", sway.output)
    if expected[:2] != (WIDTH, HEIGHT):
        fail("grim gave %dx%d" % expected[:2])
    return expected


def check_picture(out, expected):
    with open(out, "rb") as f:
        got = read_ppm(f.read())
    if got != expected:
        if got[:2] != expected[:2]:
            fail("the portal's picture is %dx%d, grim's %dx%d" % (got[:2] + expected[:2]))
        diffs = sum(1 for i in range(0, len(got[2]), 3) if got[2][i:i + 3] != expected[2][i:i + 3])
        fail("the portal's picture differs from grim's in %d pixels" % diffs)


def real_portals(probe):
    with SwaySession(size=(WIDTH, HEIGHT), background=None) as sway:
        probe = runnable(sway, probe)
        expected = setup_outputs(sway)
        with PortalSession(sway) as portal:
            portal.set_permission(HOST_APP_ID, "yes")
            out = os.path.join(sway.home, "portal.ppm")
            line = shot(portal, probe, out)
            if line != "ok %dx%d" % (WIDTH, HEIGHT):
                fail("probe: %r\n%s" % (line, portal.log("xdp")[-1500:]))
            check_picture(out, expected)
            # The portal's file (xdg-desktop-portal-wlr: /tmp/out.png, here
            # the run's own /tmp) is gone, and nothing else was left there.
            left = [name for name in os.listdir(portal.tmp)
                    if not name.startswith("dbus-") and name != os.path.basename(sway.root)]
            if left:
                fail("left in the portal's /tmp: %s" % left)


def stored(portal):
    """The permission store's answer for the host programs' id, or None."""
    result = portal.gdbus("--dest", STORE, "--object-path", STORE_PATH, "--method", STORE + ".Lookup",
                          "screenshot", "screenshot")
    text = result.stdout.decode()
    for answer in ("yes", "no"):
        if "'%s': ['%s']" % (HOST_APP_ID, answer) in text:
            return answer
    return None


def backend_calls(portal):
    return portal.log("backend").split().count("called")


def dialog_shown(sway):
    def walk(node):
        if node.get("app_id") == ACCESS_DIALOG:
            return True
        return any(walk(child) for child in node.get("nodes", []) + node.get("floating_nodes", []))
    return walk(sway.swaymsg("-t", "get_tree"))


def permission_cases(probe, backend):
    with SwaySession(size=(WIDTH, HEIGHT), background=None) as sway:
        probe, backend = runnable(sway, probe), runnable(sway, backend)
        expected = setup_outputs(sway)
        with PortalSession(sway, backend=[backend]) as portal:
            out = os.path.join(sway.home, "portal.ppm")
            # A stored yes: the copy, the frontend telling the backend it checked.
            portal.set_permission(HOST_APP_ID, "yes")
            line = shot(portal, probe, out)
            if line != "ok %dx%d" % (WIDTH, HEIGHT):
                fail("stored yes: %r\n%s" % (line, portal.log("xdp")[-1500:]))
            check_picture(out, expected)
            if portal.log("backend").split() != ["called", "1"]:
                fail("stored yes: the backend said %r" % portal.log("backend"))
            if os.listdir(portal.pictures):
                fail("stored yes: left in the backend's folder: %s" % os.listdir(portal.pictures))
            # A stored no: refused, with the way to grant it; the backend never asked.
            portal.set_permission(HOST_APP_ID, "no")
            line = shot(portal, probe, out)
            if not line.startswith("error refused-stored ") or backend_calls(portal) != 1:
                fail("stored no: %r, %d backend calls" % (line, backend_calls(portal)))
            # Nothing stored: AskPermission brings the Access dialog up; the
            # person closes it; the refusal is remembered and stored.
            portal.gdbus("--dest", STORE, "--object-path", STORE_PATH, "--method", STORE + ".Delete",
                         "screenshot", "screenshot")
            if stored(portal) is not None:
                fail("the permission was not removed")
            asking = subprocess.Popen(portal.command([probe, "ask"]), env=sway.environment(), cwd=sway.home,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
            try:
                if not _wait_until(lambda: dialog_shown(sway), 30, step=0.1):
                    fail("no Access dialog")
                sway.swaymsg("[app_id=%s]" % ACCESS_DIALOG, "kill")
                answer = asking.communicate(timeout=30)[0].decode().strip()
            finally:
                if asking.poll() is None:
                    asking.kill()
                    asking.wait()
            if answer != "refused" or stored(portal) != "no" or backend_calls(portal) != 1:
                fail("dialog closed: %r, stored %r, %d backend calls" % (answer, stored(portal),
                                                                        backend_calls(portal)))
        forged_response(sway, probe, backend, expected)


def forged_response(sway, probe, backend, expected):
    with PortalSession(sway, backend=[backend, "--hold"]) as portal:
        portal.set_permission(HOST_APP_ID, "yes")
        # A picture of the user's where GNOME's portal writes its own.
        planted = os.path.join(portal.pictures, "Screenshot-planted.png")
        write_png(planted, 64, 48, lambda x, y: (255, 0, 0))
        os.chown(planted, sway.uid, sway.gid)
        out = os.path.join(sway.home, "portal.ppm")
        shooting = subprocess.Popen(portal.command([probe, "shot", out]), env=sway.environment(), cwd=sway.home,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        try:
            # The request's path, as the frontend hands it to the backend.
            if not _wait_until(lambda: "handle " in portal.log("backend"), 30, step=0.05):
                fail("the backend was not asked: %s" % portal.log("xdp")[-1500:])
            handle = portal.log("backend").split("handle ", 1)[1].split()[0]
            forged = portal.run(["gdbus", "emit", "--session", "--object-path", handle, "--signal",
                                 "org.freedesktop.portal.Request.Response", "uint32 0",
                                 "{'uri': <'file://%s'>}" % planted], capture_output=True, timeout=30)
            if forged.returncode != 0:
                fail("gdbus emit: %s" % forged.stderr.decode(errors="replace"))
            # Only now the portal's own answer.
            released = portal.gdbus("--dest", "org.freedesktop.impl.portal.desktop.vtrltest", "--object-path",
                                    "/org/freedesktop/portal/desktop", "--method", "org.vtrltest.Control.Release")
            if released.returncode != 0:
                fail("Release: %s" % released.stderr.decode(errors="replace"))
            line = shooting.communicate(timeout=60)[0].decode().strip()
        finally:
            if shooting.poll() is None:
                shooting.kill()
                shooting.wait()
        if not os.path.exists(planted):
            fail("the forged answer's file was removed (the probe said %r)" % line)
        if line != "ok %dx%d" % (WIDTH, HEIGHT):
            fail("forged answer: %r" % line)
        check_picture(out, expected)
        left = [name for name in os.listdir(portal.pictures) if name != os.path.basename(planted)]
        if left:
            fail("forged answer: left in the pictures folder: %s" % left)


def runnable(sway, path):
    """A copy the session's uid can run wherever the build tree lies (a clone
    in root's home is closed to other users), inside the session's folder,
    which the portal's private /tmp keeps in view."""
    copy = os.path.join(sway.root, os.path.basename(path))
    shutil.copy(path, copy)
    os.chmod(copy, 0o755)
    return copy


def main():
    probe, backend = sys.argv[1:3]
    real_portals(probe)
    permission_cases(probe, backend)
    print("ok")


if __name__ == "__main__":
    main()
