"""The settings dialog: its form, its fields, OK against Cancel, the hotkey
choice, captures while it is open and two dialogs at once."""
import pytest

from driver import (APP_WINDOW, DEFAULTS, DIALOG, DIALOG_SIZE, FOLDER_ED, HOTKEY_BOX, JPEG_FLG, MODE_DESKTOP, MODE_WINDOW,
                    NAME_ED, NUM_ED, RATE_ED, SCREEN, SETTING, VK_F12, VK_SNAPSHOT, bmp_header, check, client_rect,
                    wait_until)


def test_the_settings_dialog_opens_centred_with_a_taskbar_entry(desktop, program):
    dialog = desktop.open_dialog()
    check(dialog["title"] == "Vistrel", "title %r" % dialog["title"])
    check(dialog["client"] == list(DIALOG_SIZE), "client area %s" % dialog["client"])
    left, top, right, bottom = dialog["rect"]
    check(abs((left + right) - SCREEN[0]) <= 1 and abs((top + bottom) - SCREEN[1]) <= 1, "not centred: %s" % dialog["rect"])
    check(desktop.window_of(APP_WINDOW), "no taskbar entry while the dialog shows")
    c = desktop.controls()
    check(c[NUM_ED]["text"] == DEFAULTS["Num"] and c[RATE_ED]["text"] == DEFAULTS["Rate"], "fields %s %s" % (c[NUM_ED], c[RATE_ED]))
    check(c[HOTKEY_BOX]["state"] == 0 and c[MODE_WINDOW]["state"] == 1, "selection %s %s" % (c[HOTKEY_BOX], c[MODE_WINDOW]))
    desktop.screenshot("settings-dialog.png")
    desktop.close_dialog("escape")
    check(wait_until(lambda: not desktop.window_of(APP_WINDOW), 5), "the taskbar entry stayed")
    check(desktop.exit_program(program) == 0, "exit code")


@pytest.mark.parametrize("field, typed, shown", [
    pytest.param(NUM_ED, "a1b2 c", "12", id="count-letters"),
    pytest.param(RATE_ED, "x9-0", "90", id="quality-letters"),
    # Above the count's range in 16 bits (40000 is negative there): back to its lowest.
    pytest.param(NUM_ED, "40000", str(SETTING["Num"]["min"]), id="count-too-large"),
])
def test_the_number_fields_take_digits_only_and_correct_what_is_too_large(desktop, program, field, typed, shown):
    desktop.open_dialog()
    desktop.replace_text(field, typed, expect=shown)
    desktop.close_dialog("escape")
    check(desktop.exit_program(program) == 0, "exit code")


@pytest.mark.parametrize("closing", ["cancel", "escape"])
def test_cancel_and_esc_change_nothing(desktop, program, closing):
    desktop.open_dialog()
    desktop.replace_text(FOLDER_ED, "C:\\elsewhere")
    desktop.replace_text(NUM_ED, "99")
    desktop.close_dialog(closing)
    desktop.open_dialog()
    c = desktop.controls()
    check((c[FOLDER_ED]["text"], c[NUM_ED]["text"]) == ("", "0"), "the dialog shows %r %r" % (c[FOLDER_ED]["text"], c[NUM_ED]["text"]))
    desktop.close_dialog("escape")
    check(desktop.exit_program(program) == 0, "exit code")
    values = desktop.reg_texts()
    check((values["Folder"], values["Num"]) == ("", "0"), "saved %s" % values)


def test_ok_commits_the_changes(desktop, program):
    desktop.open_dialog()
    desktop.replace_text(FOLDER_ED, "C:\\shots")
    desktop.replace_text(NAME_ED, "snap")
    desktop.replace_text(NUM_ED, "42")
    desktop.click_control(MODE_DESKTOP)
    desktop.click_control(JPEG_FLG)
    check(wait_until(lambda: desktop.controls()[MODE_DESKTOP]["state"] == 1 and desktop.controls()[JPEG_FLG]["state"] == 1, 5),
          "the clicks did not take")
    desktop.replace_text(RATE_ED, "90")
    desktop.close_dialog("ok")
    check(desktop.exit_program(program) == 0, "exit code")
    values = desktop.reg_texts()
    expected = {"Folder": "C:\\shots", "Name": "snap", "Num": "42", "Mode": "0", "Jpeg": "1", "Rate": "90", "Client": "0"}
    for name, text in expected.items():
        check(values[name] == text, "%s is %s" % (name, values[name]))


def test_choosing_f12_takes_effect_at_once(desktop, program, picture, keys):
    desktop.open_dialog()
    desktop.select_item(HOTKEY_BOX, 1)
    desktop.close_dialog("ok")
    # The program switches keys once the dialog has gone, which under Wine
    # without a window manager takes a few seconds.
    check(wait_until(lambda: desktop.holds_hotkey(VK_F12), 15), "F12 was not registered")
    check(not desktop.holds_hotkey(VK_SNAPSHOT), "Print Screen is still registered")
    picture.focus()
    mark = keys.mark()
    desktop.press("Print")
    keys.wait_press(VK_SNAPSHOT, mark)
    desktop.press("F12")
    check(desktop.wait_file("C:\\0.bmp"), "F12 does not capture")
    check(desktop.exit_program(program) == 0, "exit code")
    check(desktop.captures() == ["0.bmp"], "captures %s: Print Screen still captures" % desktop.captures())
    values = desktop.reg_texts()
    check((values["HotKey"], values["Num"]) == ("1", "1"), "HotKey %s, Num %s" % (values["HotKey"], values["Num"]))


@pytest.mark.parametrize("stored", [{"Mode": "0", "Num": "0"}], ids=["desktop-mode"])
def test_a_press_while_the_dialog_is_open_captures_with_the_settings_before_ok(desktop, program):
    dialog = desktop.open_dialog()
    desktop.replace_text(NUM_ED, "42")
    desktop.press("Print")
    path = desktop.wait_file("C:\\0.bmp")
    check(path, "no C:\\0.bmp")
    check(bmp_header(path)[:3] == (SCREEN[0], SCREEN[1], 24), "not the whole screen: %s" % (bmp_header(path),))
    # The dialog is in the picture: its client area, as the screen shows it now.
    shot = desktop.screenshot("dialog-captured.png")
    area = client_rect(dialog)
    captured, shown = desktop.pixels(path, area), desktop.pixels(shot, area)
    differing = sum(1 for i in range(0, len(shown), 3) if max(abs(a - b) for a, b in zip(captured[i:i + 3], shown[i:i + 3])) > 24)
    # The caret blinks in the count field: a few pixels may differ.
    check(differing <= 100, "%d pixels of the dialog differ between the capture and the screen" % differing)
    check(len(set(captured[i:i + 3] for i in range(0, len(captured), 3))) > 10, "the dialog's area is blank in the capture")
    desktop.close_dialog("escape")
    check(desktop.exit_program(program) == 0, "exit code")
    check(desktop.captures() == ["0.bmp"], "captures %s" % desktop.captures())
    check(desktop.reg_texts()["Num"] == "1", "Num %s" % desktop.reg_texts()["Num"])


def test_exit_with_two_dialogs_open_ends_the_program(desktop, program):
    desktop.open_dialog()
    desktop.open_menu()
    desktop.choose("e")
    check(wait_until(lambda: len(desktop.dialogs()) == 2, 10), "no second dialog")
    check(desktop.exit_program(program) == 0, "Exit with dialogs open")


def test_a_second_dialog_disables_the_first_and_the_last_ok_wins(desktop, program):
    first = desktop.open_dialog()
    second = desktop.open_dialog()
    check(second["hwnd"] != first["hwnd"], "the same dialog twice")
    state = desktop.window_by_handle(first["hwnd"])
    check(state and not state["enabled"], "the first dialog is enabled under the second: %s" % state)
    desktop.replace_text(NAME_ED, "second")
    desktop.replace_text(NUM_ED, "2")
    desktop.close_dialog("ok")
    check(wait_until(lambda: (desktop.window_by_handle(first["hwnd"]) or {}).get("enabled"), 10),
          "the first dialog stays disabled after the second closed")
    desktop.take_keyboard(first)
    desktop.replace_text(NAME_ED, "first")
    desktop.replace_text(NUM_ED, "1")
    desktop.close_dialog("ok")
    check(wait_until(lambda: not desktop.window_of(DIALOG), 10), "a dialog stays")
    check(desktop.exit_program(program) == 0, "exit code")
    values = desktop.reg_texts()
    check((values["Name"], values["Num"]) == ("first", "1"), "saved Name %r, Num %r" % (values["Name"], values["Num"]))
