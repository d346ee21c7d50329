"""A hotkey that another program holds: told once in a balloon, taken when
the menu opens after the holder has let it go, and worded for Windows 11's
own Print Screen setting."""
import pytest

from driver import MESSAGE_BOX, VK_SNAPSHOT, check, wait_until
from program_tables import TEXT, key_notice

PRINT_SCREEN = TEXT["kHotKeyNames"][0]
# Wine shows a balloon 2 s after the program asks for it: a notice that has
# not shown after this long was never asked for.
NO_NOTICE_SECONDS = 5


def test_a_held_key_is_told_once_and_taken_at_the_menu_once_let_go(desktop, print_screen_holder, balloons, launch,
                                                                   picture):
    program = launch()
    check(wait_until(lambda: balloons.texts(), 20), "no notice of the held key")
    picture.focus()
    desktop.press("Print")
    check(wait_until(lambda: print_screen_holder.presses() == 1, 5), "the other program did not get Print Screen")
    # Still held: the menu tries again, in vain, and tells nothing new.
    desktop.open_menu()
    desktop.close_menu()

    desktop.end(print_screen_holder.process)
    check(wait_until(lambda: not desktop.holds_hotkey(VK_SNAPSHOT), 10), "Print Screen is still held")
    desktop.open_menu()
    desktop.close_menu()
    check(wait_until(lambda: desktop.holds_hotkey(VK_SNAPSHOT), 10), "Print Screen was not taken when the menu opened")
    picture.focus()
    desktop.press("Print")
    check(desktop.wait_file("C:\\0.bmp"), "Print Screen does not capture")
    check(desktop.exit_program(program) == 0, "exit code")
    check(desktop.captures() == ["0.bmp"], "captures: %s" % desktop.captures())
    check(balloons.texts() == [key_notice("program", PRINT_SCREEN)], "notices: %s" % balloons.texts())
    check(not desktop.window_of(MESSAGE_BOX), "a message box")


@pytest.mark.parametrize("stored", [{"HotKey": "1"}], ids=["F12"])
def test_with_f12_chosen_a_held_print_screen_is_no_concern(desktop, print_screen_holder, balloons, program, picture):
    picture.focus()
    desktop.press("F12")
    check(desktop.wait_file("C:\\0.bmp"), "F12 does not capture")
    check(not wait_until(lambda: balloons.texts(), NO_NOTICE_SECONDS), "notices: %s" % balloons.texts())
    check(desktop.exit_program(program) == 0, "exit code")


# Windows 11 with its setting missing (its default), on, and off.
@pytest.mark.parametrize("snipping, holder", [(None, "snipping"), (1, "snipping"), (0, "program")],
                         ids=["setting-missing", "setting-on", "setting-off"])
def test_on_windows_11_the_notice_names_its_own_print_screen_setting(desktop, windows_11, snipping, holder,
                                                                    print_screen_holder, balloons, launch):
    windows_11(snipping)
    program = launch()
    check(wait_until(lambda: balloons.texts(), 20), "no notice of the held key")
    check(balloons.texts() == [key_notice(holder, PRINT_SCREEN)], "notices: %s" % balloons.texts())
    check(desktop.exit_program(program) == 0, "exit code")
