"""The settings file at start: a value of the wrong type, a file that cannot be
read, a text that needs the typed form."""
import os
import stat

import pytest

from driver import (DEFAULTS, TEXT, check, complete, error_text, message, reg_file, reg_hex_text, reg_values, run,
                    settings_kept_aside, settings_not_kept, wait_until)


@pytest.mark.parametrize("name, data", [
    pytest.param("Num", "dword:00000007", id="Num-dword"),
    pytest.param("Num", "hex:07,00", id="Num-binary"),
    pytest.param("Folder", "dword:00000001", id="Folder-dword"),
])
def test_a_value_of_the_wrong_type_is_reported_by_name(desktop, launch, name, data):
    text = reg_file({"Name": "cap", "Rate": "50"}) + '"%s"=%s\n' % (name, data)
    desktop.store(text=text)
    program = launch(resident=False)
    title, shown = desktop.error_box()
    check(title == TEXT["kApplicationTitle"], "title %r" % title)
    check(shown == error_text(message("InvalidRegistryType", name)), "text %r" % shown)
    check(program.running(), "the program ended")


def earlier_captures(desktop, count):
    """Captures of an earlier run in the default folder (the home folder here), where a run that
    numbers from the default would put its first ones: {path: bytes}."""
    found = {}
    for number in range(count):
        path = os.path.join(desktop.home, "%d.bmp" % number)
        with open(path, "wb") as f:
            f.write(b"earlier capture %d" % number)
        found[path] = b"earlier capture %d" % number
    return found


def unchanged(files):
    for path, data in files.items():
        with open(path, "rb") as f:
            check(f.read() == data, "%s was written over" % path)


def test_an_unparsable_file_is_reported_with_path_and_line_and_kept(desktop, picture, launch):
    broken = reg_file({"Name": "cap"}) + "not a value\n"
    desktop.store(text=broken)
    line = broken.count("\n")
    earlier = earlier_captures(desktop, 1)
    program = launch(resident=False)
    title, shown = desktop.error_box()
    check(shown == error_text(settings_kept_aside(message("UnreadableSettingsFile", desktop.reg_path, line),
                                                  desktop.reg_path + ".bad")), "text %r" % shown)
    with open(desktop.reg_path + ".bad", encoding="utf-8") as f:
        check(f.read() == broken, "vtrl.reg.bad differs")
    # The run goes on from the defaults, and its number from the first free one.
    check(wait_until(lambda: not desktop.about_panel(), 10), "the about panel stays")
    picture.focus()
    desktop.press("Print")
    check(wait_until(lambda: complete(os.path.join(desktop.home, "1.bmp")), 10), "no 1.bmp: %s" % os.listdir(desktop.home))
    unchanged(earlier)
    check(desktop.exit_program(program) == 0, "exit code")
    check(reg_values(desktop.stored()) == dict(DEFAULTS, Num="2"), "file after Exit:\n%s" % desktop.stored())


NOBODY = 65534


def give_home_to(desktop, user):
    """The test's HOME for a program run as another user, who can write nowhere else."""
    for folder, dirs, names in os.walk(desktop.home):
        for name in [folder] + [os.path.join(folder, n) for n in dirs + names]:
            os.chown(name, user, user)
    # The way to the home folder must be open to that user.
    os.chmod(os.path.dirname(desktop.home), 0o711)
    return user


def unreadable_file(desktop):
    """A settings file that only its owner could read, run as another user (root reads any file)."""
    desktop.store({"Name": "cap", "Num": "7"})
    os.chmod(desktop.reg_path, 0)
    return give_home_to(desktop, NOBODY)


def directory_in_its_place(desktop):
    """A folder where the settings file should be: it opens, but nothing can be read from it."""
    os.makedirs(desktop.reg_path)
    with open(os.path.join(desktop.reg_path, "kept"), "wb") as f:
        f.write(b"\x00kept\n")
    return None


def fifo_in_its_place(desktop):
    """A FIFO where the settings file should be, with no writer: opened to be read, it would hold the start for ever."""
    os.makedirs(os.path.dirname(desktop.reg_path))
    os.mkfifo(desktop.reg_path, 0o600)
    return None


def snapshot(path):
    """Every entry under the settings folder: mode, owner and bytes."""
    found = {}
    for folder, dirs, names in os.walk(path):
        for name in [folder] + [os.path.join(folder, n) for n in dirs + names]:
            st = os.lstat(name)
            data = None
            if stat.S_ISREG(st.st_mode):
                with open(name, "rb") as f:
                    data = f.read()
            found[name] = (st.st_mode, st.st_uid, data)
    return found


@pytest.mark.parametrize("make", [unreadable_file, directory_in_its_place, fifo_in_its_place],
                         ids=["mode-000-as-another-user", "a-directory", "a-fifo"])
def test_a_settings_file_that_cannot_be_read_is_reported_and_left_alone(desktop, picture, make):
    earlier = earlier_captures(desktop, 2)
    user = make(desktop)
    before = snapshot(os.path.dirname(desktop.reg_path))
    program = desktop.start(user=user)
    if user is None:
        title, shown = desktop.error_box()
        check(title == TEXT["kApplicationTitle"], "title %r" % title)
        # The path, then the system's reason, then what the run does and what the user can do.
        head, tail = error_text(settings_not_kept(message("CannotReadSettingsFile", desktop.reg_path, "\0"))).split("\0")
        check(shown.startswith(head) and shown.endswith(tail) and len(shown) > len(head + tail), "text %r" % shown)
    else:
        # Another user's program cannot reach our accessibility bus: the box is
        # found and answered through X alone (its text is read in the other case).
        desktop.dismiss_error_box()
    # A program that runs: resident, its key taken, its commands true to what they did.
    check(wait_until(desktop.tray_icon, 15), "no tray icon after the box")
    check(wait_until(lambda: not desktop.about_panel(), 10), "the about panel stays")
    picture.focus()
    desktop.press("Print")
    check(wait_until(lambda: complete(os.path.join(desktop.home, "2.bmp")), 10),
          "no 2.bmp after the key: %s" % sorted(os.listdir(desktop.home)))
    as_user = ["setpriv", "--reuid", str(user), "--regid", str(user), "--clear-groups"] if user is not None else []
    program_file = desktop.vtrl if user is None else desktop.program_for_others()
    result = run(as_user + [program_file, "--capture"], env=desktop.env, timeout=15)
    check(result.returncode == 0, "--capture: %s %r" % (result.returncode, result.stderr))
    check(complete(os.path.join(desktop.home, "3.bmp")), "--capture answered 0 without 3.bmp: %s" % sorted(os.listdir(desktop.home)))
    unchanged(earlier)
    check(desktop.exit_program(program) == 0, "exit code")
    check(snapshot(os.path.dirname(desktop.reg_path)) == before, "the settings folder changed:\n%s\n%s" %
          (before, snapshot(os.path.dirname(desktop.reg_path))))


def test_a_folder_holding_a_newline_survives_a_restart(desktop, picture):
    folder = os.path.join(desktop.shots, "two\nlines")
    os.makedirs(folder)
    desktop.store(text=reg_file({"Name": "cap", "Mode": "0"}) + '"Folder"=%s\n' % reg_hex_text(folder))
    # As a user who can write only into the test's HOME: a folder misread is no capture elsewhere.
    user = give_home_to(desktop, NOBODY)
    for number in (0, 1):
        program = desktop.start(user=user)
        desktop.wait_resident(program)
        picture.focus()
        desktop.press("Print")
        check(wait_until(lambda: complete(os.path.join(folder, "cap%d.bmp" % number)), 10),
              "no cap%d.bmp in the folder: %s" % (number, [os.path.join(d, n) for d, _, ns in os.walk(desktop.home) for n in ns]))
        check(desktop.exit_program(program) == 0, "exit code")
        saved = reg_values(desktop.stored())
        check(saved.get("Folder") == folder and saved.get("Num") == str(number + 1), "file:\n%s" % desktop.stored())
    check(sorted(os.listdir(os.path.dirname(desktop.reg_path))) == ["vtrl.reg"],
          "beside the file: %s" % os.listdir(os.path.dirname(desktop.reg_path)))
