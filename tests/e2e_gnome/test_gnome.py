"""The program on GNOME Shell as a user runs it: `vtrl --capture` through
GNOME's screenshot portal in each state of the desktop's permission, the
shell's own question answered with keys as a person would, and what the
user is told arriving as the desktop's notifications."""
import os
import subprocess
import time

from conftest import portal_pictures
from e2e_common import check, wait_until
from program_tables import GRANT_COMMAND, ICON_NAME, PORTAL_ANSWER_SECONDS, TEXT, TITLE, message

QUESTION_TIMEOUT = 20.0
BOX_TIMEOUT = 20.0


def rgb(path):
    """(width, height, rgb bytes) of a picture file, through ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True).stdout
    pixels = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    width, height = map(int, size.split())
    return width, height, pixels


def shell_picture(gnome, name):
    path = os.path.join(gnome.home, name)
    gnome.shell_screenshot(path)
    try:
        return rgb(path)
    finally:
        os.unlink(path)


def capture_is_the_screen(gnome, program):
    """`vtrl --capture` answers at once with one new file that is the
    shell's own picture of the screen, taken just before or just after (the
    top bar's clock may turn between them), pixel for pixel."""
    before_files = program.files()
    before = shell_picture(gnome, "before.png")
    result = program.command("--capture")
    after = shell_picture(gnome, "after.png")
    check(result.returncode == 0, "--capture: %s %s\n%s" % (result.returncode, result.stderr, program.output()))
    new = sorted(set(program.files()) - set(before_files))
    check(len(new) == 1, "files after the capture: %s" % program.files())
    taken = rgb(os.path.join(program.shots, new[0]))
    check(taken[:2] == gnome.size, "picture %dx%d, screen %dx%d" % (taken[:2] + gnome.size))
    check(taken in (before, after), "the capture differs from the screen (%d of %d bytes)" %
          (sum(a != b for a, b in zip(taken[2], before[2])), len(before[2])))


def wait_question(gnome, count=1):
    check(wait_until(lambda: gnome.bus.questions() >= count, QUESTION_TIMEOUT),
          "the shell was not asked its question (%d asked)" % gnome.bus.questions())


def test_with_the_permission_given_a_capture_is_the_screen_and_silent(gnome, program):
    gnome.set_permission("yes")
    program.start()
    program.wait_about_panel_gone()
    told = len(gnome.bus.notices())
    capture_is_the_screen(gnome, program)
    capture_is_the_screen(gnome, program)
    check(gnome.bus.questions() == 0, "the shell asked its question")
    check(gnome.bus.notices()[told:] == [], "notices: %s" % gnome.bus.notices()[told:])


def test_allowed_at_the_first_start_the_captures_work(gnome, program):
    program.start()
    # Asked while the about panel has the focus, and answered as a person would.
    wait_question(gnome)
    gnome.press("Tab", "Return")
    check(wait_until(lambda: gnome.permission() == "yes", QUESTION_TIMEOUT), "stored: %s" % gnome.permission())
    program.wait_about_panel_gone()
    capture_is_the_screen(gnome, program)
    check(gnome.bus.questions() == 1, "asked %d times" % gnome.bus.questions())


def test_denied_at_the_first_start_a_capture_shows_the_refusal_and_writes_nothing(gnome, program):
    program.start()
    wait_question(gnome)
    gnome.press("Escape")
    check(wait_until(lambda: gnome.permission() == "no", QUESTION_TIMEOUT), "stored: %s" % gnome.permission())
    program.wait_about_panel_gone()
    result = program.command("--capture")
    check(result.returncode == 1 and TEXT["kCommandFailed"] in result.stderr,
          "--capture: %s %s" % (result.returncode, result.stderr))
    # The refusal's box, with the command that grants the permission; the shell asks nothing more.
    check(wait_until(lambda: program.windows() == [TITLE], BOX_TIMEOUT), "no error box: %s" % program.windows())
    boxes = program.boxes()
    check(len(boxes) == 1 and any(GRANT_COMMAND in text for text in boxes[0]), "boxes: %s" % boxes)
    check(program.files() == [], "files: %s" % program.files())
    check(gnome.bus.questions() == 1, "asked %d times" % gnome.bus.questions())


def test_left_unanswered_a_capture_ends_at_the_bound_with_a_notice_and_the_next_after_allow_works(gnome, program):
    program.start()
    wait_question(gnome)
    program.wait_about_panel_gone()
    began = time.monotonic()
    result = program.command("--capture")
    took = time.monotonic() - began
    check(result.returncode == 1 and TEXT["kCommandFailed"] in result.stderr,
          "--capture: %s %s" % (result.returncode, result.stderr))
    check(PORTAL_ANSWER_SECONDS <= took < PORTAL_ANSWER_SECONDS + 2, "the capture took %.1f s" % took)
    told = message("ScreenCopyNoAnswer", PORTAL_ANSWER_SECONDS)
    # The shell's own notification server has taken it.
    check(wait_until(lambda: gnome.bus.answered("Notify", told), BOX_TIMEOUT), "notices: %s" % gnome.bus.notices())
    # It names the program and its icon, and carries the icon's picture for a program not installed.
    senders = gnome.bus.notice_senders()
    check(len(senders) >= 1 and all(name == TITLE and icon == ICON_NAME and image and image[0] > 0 and image[1] > 0
                                    and image[2] == 4 * image[0] for name, icon, image in senders),
          "senders: %s" % senders)
    check(program.files() == [], "files: %s" % program.files())
    # The notice says it all: no box waits beside the shell's question.
    check(program.windows() == [] and program.boxes() == [], "windows: %s" % program.windows())
    gnome.press("Tab", "Return")
    check(wait_until(lambda: gnome.permission() == "yes", QUESTION_TIMEOUT), "stored: %s" % gnome.permission())
    result = program.command("--capture")
    check(result.returncode == 0, "--capture: %s %s\n%s" % (result.returncode, result.stderr, program.output()))
    check(len(program.files()) == 1, "files: %s" % program.files())
    check(portal_pictures(gnome.home) == [], "portal files left: %s" % portal_pictures(gnome.home))


CUSTOM = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/vistrel/"


def test_print_screen_bound_as_a_custom_shortcut_captures(gnome, program):
    """The README's binding: GNOME's own Print Screen binding set aside and a
    custom shortcut running `vtrl --capture` added (the program found on the
    PATH, as an installed one is); gsd-media-keys takes the key from the
    shell, and a key press runs it."""
    gnome.set_permission("yes")
    program.start()
    program.wait_about_panel_gone()
    keybinding = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:" + CUSTOM
    for schema, key, value in (("org.gnome.shell.keybindings", "show-screenshot-ui", "[]"),
                               ("org.gnome.settings-daemon.plugins.media-keys", "custom-keybindings", "['%s']" % CUSTOM),
                               (keybinding, "name", TITLE),
                               (keybinding, "command", "vtrl --capture"),
                               (keybinding, "binding", "Print")):
        gnome.run(["gsettings", "set", schema, key, value], check=True)
    gnome.start_service("/usr/libexec/gsd-media-keys", "gsd-media-keys", "org.gnome.SettingsDaemon.MediaKeys",
                        env_extra={"PATH": "%s:%s" % (os.path.dirname(program.vtrl), gnome.env["PATH"])})
    check(wait_until(lambda: gnome.bus.answered("GrabAccelerators", 'string "Print"'), QUESTION_TIMEOUT), "Print Screen was never grabbed")
    gnome.press("Print")
    # The whole screen as a 24-bit BMP, once its last byte is written.
    whole = 54 + gnome.size[0] * gnome.size[1] * 3

    def saved():
        files = program.files()
        return len(files) == 1 and os.path.getsize(os.path.join(program.shots, files[0])) == whole
    check(wait_until(saved, QUESTION_TIMEOUT), "files: %s" % program.files())
    width, height, _ = rgb(os.path.join(program.shots, program.files()[0]))
    check((width, height) == gnome.size, "picture %dx%d" % (width, height))
