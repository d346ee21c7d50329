"""Captures with the hotkey: what is saved, under which name, and what stops a capture."""
import os

import pytest

from driver import MESSAGE_BOX, SCREEN, VK_SNAPSHOT, bmp_header, check, complete, wait_until


@pytest.mark.parametrize("stored, size_of", [
    pytest.param({"Mode": "0"}, lambda picture: (SCREEN[0], SCREEN[1], 24), id="desktop-mode"),
    pytest.param({}, lambda picture: (picture.rect[2] - picture.rect[0], picture.rect[3] - picture.rect[1], 32),
                 id="window-mode"),
])
def test_print_screen_saves_numbered_bitmaps(desktop, program, picture, size_of):
    picture.focus()
    desktop.press("Print")
    path = desktop.wait_file("C:\\0.bmp")
    check(path, "no C:\\0.bmp")
    check(bmp_header(path)[:3] == size_of(picture), "header %s, window %s" % (bmp_header(path), picture.rect))
    desktop.press("Print")
    check(desktop.wait_file("C:\\1.bmp"), "the second press saved no C:\\1.bmp")
    check(desktop.exit_program(program) == 0, "exit code")
    check(desktop.reg_texts()["Num"] == "2", "Num %s" % desktop.reg_texts()["Num"])


@pytest.mark.parametrize("stored, file_name, name_after, num_after, num_kept", [
    pytest.param({"Folder": "C:\\shots", "Name": "cap", "Num": "7"}, "cap7.bmp", "cap", "8", "9", id="counts-up"),
    pytest.param({"Folder": "C:\\shots", "Name": "cap", "Num": "32767"}, "cap32767.bmp", "cap$", "0", "1", id="rolls-over"),
])
def test_captures_count_up_and_roll_over(desktop, program, picture, file_name, name_after, num_after, num_kept):
    os.makedirs(desktop.c_path("C:\\shots"))
    picture.focus()
    desktop.press("Print")
    check(desktop.wait_file("C:\\shots\\" + file_name), "no %s" % file_name)
    # Kept before any Exit, past the file and past the next one too (so that
    # the next capture keeps nothing before its file): a program that ends
    # without its close never numbers over a file.
    now = lambda: {n: t for n, (_, t) in (desktop.reg_values() or {}).items() if n in ("Name", "Num")}
    check(wait_until(lambda: now() == {"Name": name_after, "Num": num_kept}, 10), "stored while running: %s" % now())
    check(desktop.exit_program(program) == 0, "exit code")
    values = desktop.reg_texts()
    check((values["Name"], values["Num"]) == (name_after, num_after), "after %s: %s" % (file_name, values))


@pytest.mark.parametrize("stored", [{"Folder": "C:\\no-such-folder", "Name": "cap", "Num": "7"}], ids=["missing-folder"])
def test_a_missing_folder_is_reported_and_the_number_stays(desktop, program, picture):
    picture.focus()
    desktop.press("Print")
    title, text = desktop.error_box()
    check(title == "Vistrel", "title %r" % title)
    check("C:\\no-such-folder\\cap7.bmp" in text, "text %r" % text)
    check(desktop.exit_program(program) == 0, "exit code")
    check(desktop.reg_texts()["Num"] == "7", "Num %s" % desktop.reg_texts()["Num"])


@pytest.mark.parametrize("stored", [{"Folder": "C:\\no-such-folder", "Name": "cap", "Num": "7"}], ids=["missing-folder"])
def test_a_press_while_an_error_box_is_open_captures_nothing(desktop, program, picture, keys):
    picture.focus()
    desktop.press("Print")
    check(wait_until(lambda: desktop.window_of(MESSAGE_BOX), 10), "no error box")
    mark = keys.mark()
    desktop.press("Print")
    keys.wait_press(VK_SNAPSHOT, mark)
    # The box is dismissed by a message queued after the hotkey's.
    desktop.error_box()
    os.makedirs(desktop.c_path("C:\\no-such-folder"))
    picture.focus()
    desktop.press("Print")
    check(desktop.wait_file("C:\\no-such-folder\\cap7.bmp"), "no capture once the folder is there")
    check(not desktop.window_of(MESSAGE_BOX), "a second error box")
    check(desktop.exit_program(program) == 0, "exit code")
    check(desktop.captures("C:\\no-such-folder") == ["cap7.bmp"], "captures %s" % desktop.captures("C:\\no-such-folder"))
    check(desktop.reg_texts()["Num"] == "8", "Num %s" % desktop.reg_texts()["Num"])


@pytest.mark.parametrize("stored", [{"Mode": "0"}], ids=["desktop-mode"])
def test_a_larger_file_of_the_same_name_is_replaced_whole(desktop, program, picture):
    path = desktop.c_path("C:\\0.bmp")
    with open(path, "wb") as f:
        f.write(b"\xa5" * (10 * 1024 * 1024))
    picture.focus()
    desktop.press("Print")
    expected = 54 + SCREEN[0] * SCREEN[1] * 3
    done = wait_until(lambda: complete(path), 10)
    check(done, "C:\\0.bmp is %d bytes, its header %s" % (os.path.getsize(path), bmp_header(path) if complete(path) else "-"))
    check(bmp_header(path) == (SCREEN[0], SCREEN[1], 24, expected), "header %s" % (bmp_header(path),))
    check(desktop.exit_program(program) == 0, "exit code")
    check(os.path.getsize(path) == expected, "C:\\0.bmp is %d bytes, not %d" % (os.path.getsize(path), expected))


@pytest.mark.parametrize("stored", [{"Mode": "0"}], ids=["desktop-mode"])
def test_a_held_key_captures_once_per_repeat(desktop, program, picture, keys):
    picture.focus()
    mark = keys.mark()
    desktop.xdotool("keydown", "Print")
    try:
        # The X server repeats a held key: hold it for a few repeats.
        repeated = wait_until(lambda: keys.events(VK_SNAPSHOT, mark).count("down") >= 6, 10)
    finally:
        desktop.xdotool("keyup", "Print")
    check(repeated, "the held key did not repeat: %s" % keys.since(mark))
    keys.wait_press(VK_SNAPSHOT, mark)
    presses = keys.events(VK_SNAPSHOT, mark).count("down")
    names = ["%d.bmp" % n for n in range(presses)]
    check(wait_until(lambda: all(complete(desktop.c_path("C:\\" + n)) for n in names), 30),
          "%d presses, captures %s" % (presses, desktop.captures()))
    check(desktop.exit_program(program) == 0, "exit code")
    check(desktop.captures() == sorted(names), "%d presses, captures %s" % (presses, desktop.captures()))
    check(desktop.reg_texts()["Num"] == str(presses), "%d presses, Num %s" % (presses, desktop.reg_texts()["Num"]))
