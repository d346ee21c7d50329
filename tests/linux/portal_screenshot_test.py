#!/usr/bin/python3
"""The screenshot portal's client on a private headless sway with the real
portals (xdg-desktop-portal 1.16, -wlr, -gtk): the picture of the primary
output pixel-exact against grim of the same frame, and the portal's file
removed afterwards.

Usage: portal_screenshot_test.py PROBE (tests/linux/portal_probe.cpp)."""
import os
import struct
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


def main():
    probe = os.path.abspath(sys.argv[1])
    with SwaySession(size=(WIDTH, HEIGHT), background=None) as sway:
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

        with PortalSession(sway) as portal:
            portal.set_permission(HOST_APP_ID, "yes")
            out = os.path.join(sway.home, "portal.ppm")
            result = portal.run([probe, "shot", out], capture_output=True)
            line = result.stdout.decode(errors="replace").strip()
            if result.returncode != 0 or line != "%s %dx%d" % ("ok", WIDTH, HEIGHT):
                fail("probe: %r (exit %s)\n%s\n%s" % (line, result.returncode,
                                                     result.stderr.decode(errors="replace")[-2000:],
                                                     portal.log("xdp")[-1500:]))
            with open(out, "rb") as f:
                got = read_ppm(f.read())
            if got != expected:
                diffs = sum(1 for i in range(0, len(got[2]), 3) if got[2][i:i + 3] != expected[2][i:i + 3])
                fail("the portal's picture differs from grim's in %d pixels" % diffs)
            # The portal's file (xdg-desktop-portal-wlr: /tmp/out.png, here
            # the run's own /tmp) is gone, and nothing else was left there.
            left = [name for name in os.listdir(portal.tmp)
                    if not name.startswith("dbus-") and name != os.path.basename(sway.root)]
            if left:
                fail("left in the portal's /tmp: %s" % left)
    print("ok")


if __name__ == "__main__":
    main()
