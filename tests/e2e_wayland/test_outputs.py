"""The real vtrl on scaled, fractionally scaled and rotated outputs, through
the compositor's capture and through the screenshot portal: the desktop
capture is grim's frame of the output, the active window's is `grim -g` of
the rectangle sway reports for it, for an XWayland and a native Wayland
window.

Where grim's frame is defined pixel for pixel: grim scales the output's
buffer by the buffer's width over sway's logical width and resamples it with
pixman's filter. That is the identity where the logical size times the scale
is the mode, and a rectangle's pixels are whole where its logical edges times
the scale are whole. sway truncates 1280 / 1.5 to a logical width of 853, so
on a 1280x720 mode at scale 1.5 grim's scale is 1280/853 on both axes (sway's
is 1.5 down) and every pixel of its frame is a blend of neighbours (seen up
to 6 levels apart): there the capture is held to grim's size and to its
pixels to lie where grim's do. The exact case of scale 1.5 is a 1278x720 mode
(logical 852x480) with windows at even logical coordinates; of 1.25, windows
at multiples of 4."""
import os
import shutil
import subprocess

import pytest

from conftest import START_TIMEOUT, find_view, pattern_session
from e2e_common import check, wait_until
from test_wayland import bmp_pixels, differing, grim, wait_file

# (id, the output's line in sway's configuration, whether grim's pixels are exact)
OUTPUTS = [
    ("scale-2", "resolution 1280x720 scale 2", True),
    ("scale-1.25", "resolution 1280x720 scale 1.25", True),
    ("scale-1.5", "resolution 1278x720 scale 1.5", True),
    ("scale-1.5-resampled", "resolution 1280x720 scale 1.5", False),
    ("transform-90", "resolution 1280x720 transform 90", True),
]
# The focused window's place and size in logical units: multiples of 4, so
# whole pixels at 1.25 and 1.5 alike.
WINDOW = (128, 88, 420, 232)
WINDOWS = {
    # An X client through XWayland, drawn by the compositor scaled up.
    "xwayland": ('class="Xmessage"', ["xmessage", "-name", "Xmessage", "a window to capture"], {}),
    # A Qt window on Qt's Wayland platform, its picture in device pixels.
    "wayland": ('app_id="vtrl-pattern"', None, {"QT_QPA_PLATFORM": "wayland"}),
}


def window_rule(criteria):
    x, y, w, h = WINDOW
    # No title bar: sway's rectangle is then the whole of what is placed.
    return "for_window [%s] floating enable, border none, resize set %d %d, move position %d %d, focus" % (
        criteria, w, h, x, y)


@pytest.fixture
def sway(request, pattern_png, session_options):
    """A private sway whose output is the test's: its configuration line, the
    pattern stretched as its background, drawn before the test goes on."""
    # swaybg draws a moment after the start; at a fractional scale its
    # picture is resampled, so the sign it is there is a frame of many
    # colours that stays as it is.
    def drawn(session):
        previous = []

        def steady_and_many():
            frame = grim(session)
            colours = len({frame[2][i:i + 3] for i in range(0, len(frame[2]), 3 * 97)})
            steady = previous[-1:] == [frame]
            previous[:] = [frame]
            return steady and colours > 256
        check(wait_until(steady_and_many, START_TIMEOUT, step=0.2), "the background was never drawn")
    yield from pattern_session(request, "vtrl-e2e-out.", (1280, 720), pattern_png, session_options, drawn)


def mean_difference(ours, theirs, dx, dy):
    """The mean difference of a channel between our picture and grim's moved
    by (dx, dy), over every third row and leaving out 3 pixels at the edges."""
    w, h, pixels = ours
    gpixels = theirs[2]
    total = count = 0
    for y in range(3, h - 3, 3):
        a = pixels[(y * w + 3) * 3:(y * w + w - 3) * 3]
        g = gpixels[((y + dy) * w + 3 + dx) * 3:((y + dy) * w + w - 3 + dx) * 3]
        total += sum(abs(p - q) for p, q in zip(a, g))
        count += len(a)
    return total / count


# The shifts that a misplaced picture would match grim's blend better with.
AROUND = [(dx, dy) for dx in (-2, -1, 0, 1, 2) for dy in (-2, -1, 0, 1, 2) if (dx, dy) != (0, 0)]
# Across only: the stretched background changes by a third of a level a
# row, less than grim's blend moves its rows.
ACROSS = [(-2, 0), (-1, 0), (1, 0), (2, 0)]


def compare(ours, theirs, exact, what, shifts=AROUND):
    """Our picture against grim's: equal sizes, and equal pixels; where grim
    blends, ours lie where grim's do: no shift of a pixel or two matches
    grim's blend better than none."""
    (w, h, pixels), (gw, gh, gpixels) = ours, theirs
    check((w, h) == (gw, gh), "%s: %dx%d, grim %dx%d" % (what, w, h, gw, gh))
    if exact:
        check(pixels == gpixels, "%s: %d pixels differ from grim's" % (what, differing(pixels, gpixels)))
        return
    here = mean_difference(ours, theirs, 0, 0)
    for dx, dy in shifts:
        moved = mean_difference(ours, theirs, dx, dy)
        check(here < moved, "%s: grim's blend is nearer moved by %d,%d (%.2f) than in place (%.2f)" % (what, dx, dy, moved, here))
    print("%s: %.2f levels from grim's blend on average" % (what, here))


def output_ids():
    return [o[0] for o in OUTPUTS]


# The compositor's capture, and the desktop's screenshot portal (whose wlr
# backend saves the whole desktop with grim, and the program cuts its screen).
PATHS = pytest.mark.parametrize("portals,permission,program_env", [
    (None, None, {}),
    ("real", "yes", {"VTRL_SCREEN_COPY": "portal"}),
], ids=["direct", "portal"])


@pytest.mark.parametrize("session_options,exact", [({"config_lines": ["output HEADLESS-1 " + o[1]]}, o[2])
                                                   for o in OUTPUTS], ids=output_ids())
@PATHS
@pytest.mark.stored({"Mode": "0"})
def test_the_desktop_is_grims_frame_of_the_output(sway, program, exact):
    check(program.command("--capture").returncode == 0, "--capture failed")
    ours = bmp_pixels(wait_file(program, "0.bmp"))
    compare(ours, grim(sway), exact, "the desktop", ACROSS)
    check(ours[2][:ours[0] * 3] != bytes(ours[0] * 3), "the top row is black")


@pytest.mark.parametrize("kind", sorted(WINDOWS))
@pytest.mark.parametrize("session_options,exact", [
    ({"xwayland": True, "config_lines": ["output HEADLESS-1 " + o[1]] + [window_rule(w[0]) for w in WINDOWS.values()]}, o[2])
    for o in OUTPUTS], ids=output_ids())
@PATHS
@pytest.mark.stored({"Mode": "1", "Client": "0"})
def test_the_active_window_is_grims_cut_of_its_rectangle(request, sway, program, exact, kind):
    criteria, argv, env = WINDOWS[kind]
    if not argv:
        # A copy the session's uid can run wherever the build tree lies.
        argv = [os.path.join(sway.root, "pattern-window")]
        shutil.copy(request.config.option.pattern_window, argv[0])
        os.chmod(argv[0], 0o755)
    window = sway.popen(argv, env_extra=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    seen = []

    def placed():
        node = find_view(sway.swaymsg("-t", "get_tree"), window.pid)
        seen[:] = [node and (node.get("focused"), node["rect"])]
        if not node or not node.get("focused"):
            return None
        r = node["rect"]
        return r if (r["x"], r["y"], r["width"], r["height"]) == WINDOW else None
    rect = wait_until(placed, START_TIMEOUT)
    check(rect, "the window never stood focused at %s: %s" % (WINDOW, seen))
    # A frame that no longer changes: the window has drawn itself.
    geometry = "%d,%d %dx%d" % WINDOW
    check(wait_until(lambda: grim(sway, "-g", geometry) == grim(sway, "-g", geometry), START_TIMEOUT),
          "the window kept changing")
    theirs = grim(sway, "-g", geometry)
    check(program.command("--capture").returncode == 0, "--capture failed")
    ours = bmp_pixels(wait_file(program, "0.bmp"))
    compare(ours, theirs, exact, "the %s window" % kind)
