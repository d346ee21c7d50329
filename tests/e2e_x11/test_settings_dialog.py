"""The settings dialog: its texts, the number fields' corrections, OK, Cancel and Esc, the key switch."""
import os

import pytest

from driver import DEFAULTS, DIALOG_SIZE, TEXT, check, complete, reg_file, reg_values, wait_until

FOLDER, NAME, COUNT, QUALITY = 0, 1, 2, 3


def test_the_dialog_shows_its_texts_and_the_first_start_values(desktop, program):
    dialog = desktop.open_dialog()
    left, top, right, bottom = dialog["rect"]
    check((right - left, bottom - top) == DIALOG_SIZE, "dialog %s" % (dialog["rect"],))
    check(dialog["title"] == TEXT["kApplicationTitle"], "title %r" % dialog["title"])
    labels = {a.name for a in desktop.visible_accessibles("label")}
    for key in ("kLabelFolder", "kLabelName", "kLabelCount", "kLabelQuality", "kLabelHotKey"):
        check(TEXT[key] in labels, "no label %r in %s" % (TEXT[key], labels))
    buttons = {a.name for a in desktop.visible_accessibles("push button")}
    check({TEXT["kOk"], TEXT["kCancel"]} <= buttons, "buttons %s" % buttons)
    radios = [(a.name, desktop.checked(a)) for a in desktop.visible_accessibles("radio button")]
    check(radios == [(TEXT["kModeDesktop"], False), (TEXT["kModeWindow"], True)], "radio buttons %s" % radios)
    boxes = sorted((a.name, desktop.checked(a)) for a in desktop.visible_accessibles("check box"))
    check(boxes == sorted([(TEXT["kClientOnly"], False), (TEXT["kSaveAsJpeg"], False)]), "check boxes %s" % boxes)
    combo = desktop.control("combo box")
    check(combo.name == TEXT["kHotKeyNames"][0] or desktop.text_of(combo) == TEXT["kHotKeyNames"][0],
          "hotkey list shows %r" % combo.name)
    check([desktop.field_text(i) for i in range(4)] == ["", "", "0", "75"], "fields %s" % [desktop.field_text(i) for i in range(4)])
    desktop.close_dialog("escape")


@pytest.mark.parametrize("field, typed, shown, saved", [
    pytest.param(COUNT, "1234", "1234", ("Num", "1234"), id="count-kept"),
    pytest.param(COUNT, "40000", "0", ("Num", "0"), id="count-above-32767"),
    pytest.param(COUNT, "65537", "65537", ("Num", "0"), id="count-65537-commits-the-shown-count"),
    pytest.param(COUNT, "12a3", "123", ("Num", "123"), id="count-letters-dropped"),
    pytest.param(QUALITY, "0", "1", ("Rate", "1"), id="quality-0"),
    pytest.param(QUALITY, "150", "100", ("Rate", "100"), id="quality-150"),
    # Typed one digit at a time, 655 is already above 100.
    pytest.param(QUALITY, "65537", "100", ("Rate", "100"), id="quality-typed-65537"),
])
def test_the_number_fields_correct_what_is_typed(desktop, program, field, typed, shown, saved):
    desktop.open_dialog()
    desktop.replace_text(field, typed, expect=shown)
    desktop.close_dialog("ok")
    check(desktop.exit_program(program) == 0, "exit code")
    check(desktop.stored() == reg_file(dict(DEFAULTS, **{saved[0]: saved[1]})), "file:\n%s" % desktop.stored())


@pytest.mark.parametrize("how, committed", [
    pytest.param("ok", True, id="ok"),
    pytest.param("cancel", False, id="cancel"),
    pytest.param("escape", False, id="escape"),
])
def test_ok_commits_and_cancel_or_escape_do_not(desktop, program, how, committed):
    desktop.open_dialog()
    desktop.replace_text(NAME, "shot")
    desktop.close_dialog(how)
    check(desktop.exit_program(program) == 0, "exit code")
    expected = dict(DEFAULTS, Name="shot") if committed else DEFAULTS
    check(desktop.stored() == reg_file(expected), "file:\n%s" % desktop.stored())


def test_choosing_f12_takes_effect_at_once(desktop, program, picture):
    desktop.open_dialog()
    desktop.replace_text(FOLDER, desktop.shots)
    desktop.replace_text(NAME, "k")
    combo = desktop.control("combo box")
    desktop.click(*desktop.centre(combo))
    desktop.press("Down", "Return")
    check(wait_until(lambda: desktop.control("combo box").name == TEXT["kHotKeyNames"][1], 5), "F12 not selected")
    desktop.close_dialog("ok")
    picture.focus()
    # Print Screen is no longer the program's: it reaches the focused window and saves nothing.
    desktop.press("Print")
    desktop.press("F12")
    path = os.path.join(desktop.shots, "k0.bmp")
    check(wait_until(lambda: complete(path), 10), "F12 saved no k0.bmp: %s" % os.listdir(desktop.shots))
    # Exit comes after both keys: once the program has ended, a capture of
    # Print Screen would have landed and counted.
    check(desktop.exit_program(program) == 0, "exit code")
    check(sorted(os.listdir(desktop.shots)) == ["k0.bmp"], "captures %s" % os.listdir(desktop.shots))
    saved = reg_values(desktop.stored())
    check(saved["HotKey"] == "1" and saved["Num"] == "1", desktop.stored())
