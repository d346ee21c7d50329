"""The resident program: about panel, single instance, tray icon and menu, hotkey."""
import subprocess
import time

from driver import APP_WINDOW, ENV_KEY, HOTKEY_BOX, MAIN_WINDOW, MESSAGE_BOX, SCREEN, TRAY, VK_F12, VK_SNAPSHOT, check, read_line, wait_until
from program_tables import TEXT, key_notice

PRINT_SCREEN = TEXT["kHotKeyNames"][0]


def menu_has_check_mark(desktop, menu):
    """Whether any entry of the open menu shows a check mark, read off the screen."""
    desktop.wait_painted(menu["rect"])
    path = desktop.screenshot("menu-check.png")
    left, top, right, bottom = menu["rect"]
    # The column left of the captions, where marks are drawn: dark pixels there are a mark.
    column = desktop.pixels(path, (left + 2, top + 2, left + 18, bottom - 2))
    dark = sum(1 for i in range(0, len(column), 3) if sum(column[i:i + 3]) < 3 * 128)
    return dark > 0.01 * len(column) / 3


def test_about_panel_shows_for_a_moment_then_the_tray_icon_stays(desktop, launch):
    watch = desktop.spawn([desktop.wine, desktop.probe, "showtime", MAIN_WINDOW], stdout=subprocess.PIPE, text=True)
    check(read_line(watch).strip() == "showtime|watching", "the probe does not watch the panel")
    program = launch(resident=False)
    panel = wait_until(lambda: desktop.window_of(MAIN_WINDOW), 15, 0.02)
    check(panel, "no about panel")
    left, top, right, bottom = panel["rect"]
    check((right - left, bottom - top) == (168, 70), "panel size %s" % panel["rect"])
    check(panel["client"] == [168, 70], "client area %s" % panel["client"])
    check((left, top) == ((SCREEN[0] - 168) // 2, (SCREEN[1] - 70) // 2), "panel not centred: %s" % panel["rect"])
    check(not panel["style"] & 0x00C00000 and not panel["style"] & 0x00800000, "the panel has a caption or border")
    check(desktop.window_of(APP_WINDOW), "no taskbar entry while the panel shows")
    check(panel["title"] == "Vistrel", panel["title"])
    desktop.wait_painted(panel["rect"])
    desktop.screenshot("about-panel.png")
    geometries = [desktop.x_geometry(x) for x in desktop.x_windows("^Vistrel$")]
    check((428, 349, 168, 70) in geometries, "X windows: %s" % geometries)

    check(wait_until(lambda: not desktop.window_of(MAIN_WINDOW), 5, 0.02), "the panel did not go")
    line = read_line(watch, 10).strip()
    check(line.startswith("showtime|") and line[9:].isdigit(), "probe showtime: %r" % line)
    check(1000 <= int(line[9:]) <= 3000, "the panel went after %s ms" % line[9:])
    check(wait_until(lambda: not desktop.window_of(APP_WINDOW), 3), "the taskbar entry stayed")
    check(desktop.window_of(TRAY), "no tray icon")
    # The splash timer would show the panel again at its next tick, 1.5 s on;
    # that it does not is seen only by waiting past it.
    time.sleep(2)
    check(program.running(), "the program ended")
    check(not desktop.window_of(MAIN_WINDOW), "the panel came back")
    check(desktop.exit_program(program) == 0, "exit code")


def test_a_second_start_ends_at_once_and_shows_nothing(desktop, program, launch):
    before = [w for w in desktop.windows() if w["class"].startswith("Vistrel")]
    second = desktop.wine_run([desktop.vtrl, "--any", "argument"], timeout=20)
    check(second.returncode == 0, "second start exit code %d" % second.returncode)
    after = [w for w in desktop.windows() if w["class"].startswith("Vistrel")]
    check(len(after) == len(before), "the second start made windows: %s" % after)
    check(not desktop.window_of(MAIN_WINDOW), "a panel showed")
    check(program.running(), "the first instance ended")
    check(desktop.exit_program(program) == 0, "exit code")
    third = launch(resident=False)
    check(wait_until(lambda: desktop.window_of(MAIN_WINDOW), 15), "no start after the first ended")
    desktop.wait_resident(third)
    check(desktop.exit_program(third) == 0, "exit code")


def test_suspend_stops_captures_and_exit_removes_the_icon(desktop, program, picture, keys):
    desktop.open_menu()
    desktop.screenshot("tray-menu.png")
    desktop.choose("s")
    picture.focus()
    mark = keys.mark()
    desktop.press("Print")
    keys.wait_press(VK_SNAPSHOT, mark)

    desktop.open_menu(by_click=True)
    desktop.choose("s")
    picture.focus()
    desktop.press("Print")
    # The press after resuming is the first capture: the one while suspended made none.
    check(desktop.wait_file("C:\\0.bmp"), "no capture after resuming")
    check(desktop.exit_program(program) == 0, "exit code")
    check(desktop.captures() == ["0.bmp"], "captures: %s" % desktop.captures())
    check(desktop.reg_texts()["Num"] == "1", "Num %s" % desktop.reg_texts()["Num"])
    check(wait_until(lambda: not desktop.window_of(TRAY), 10), "the tray icon stayed")


def test_a_press_while_the_tray_menu_is_open_captures_nothing(desktop, program, picture, keys):
    picture.focus()
    desktop.open_menu()
    mark = keys.mark()
    desktop.press("Print")
    keys.wait_press(VK_SNAPSHOT, mark)
    # The hotkey's message is queued before the Escape that closes the menu.
    desktop.close_menu()
    picture.focus()
    desktop.press("Print")
    check(desktop.wait_file("C:\\0.bmp"), "no capture after the menu closed")
    check(desktop.exit_program(program) == 0, "exit code")
    check(desktop.captures() == ["0.bmp"], "captures: %s" % desktop.captures())
    check(desktop.reg_texts()["Num"] == "1", "Num %s" % desktop.reg_texts()["Num"])


def test_print_screen_held_by_another_program_is_told_and_f12_can_be_chosen(desktop, print_screen_holder, balloons,
                                                                           launch, picture, keys):
    program = launch()
    check(wait_until(lambda: balloons.texts(), 20), "no notice of the held key")
    check(balloons.texts() == [key_notice("program", PRINT_SCREEN)], "notices: %s" % balloons.texts())
    check(not desktop.window_of(MESSAGE_BOX), "a message box at the start")
    picture.focus()
    desktop.press("Print")
    check(wait_until(lambda: print_screen_holder.presses() == 1, 5), "the other program did not get Print Screen")

    desktop.open_dialog()
    desktop.select_item(HOTKEY_BOX, 1)
    desktop.close_dialog("ok")
    check(wait_until(lambda: desktop.holds_hotkey(VK_F12), 10), "F12 was not registered")
    picture.focus()
    desktop.press("F12")
    check(desktop.wait_file("C:\\0.bmp"), "F12 does not capture")
    check(desktop.exit_program(program) == 0, "exit code")
    check(desktop.captures() == ["0.bmp"], "captures: %s" % desktop.captures())
    check(desktop.reg_texts()["Num"] == "1", "Num %s" % desktop.reg_texts()["Num"])
    check(not desktop.window_of(MESSAGE_BOX), "a message box")
    # The menu and the dialog tried Print Screen again, in vain: still one notice.
    check(balloons.texts() == [key_notice("program", PRINT_SCREEN)], "notices: %s" % balloons.texts())


def test_closing_the_application_window_closes_the_program(desktop, program):
    desktop.open_menu()
    desktop.choose("p")
    # The switch stored the settings already; gone, the key can come back only from the close's save.
    check(wait_until(lambda: (desktop.reg_values() or {}).get("Print") == ("REG_SZ", "1"), 10), "print mode not stored")
    check(desktop.reg("delete", ENV_KEY, "/f").returncode == 0, "reg delete failed")
    answer = desktop.ask("close-app")
    check(answer.code == 0, "no application window to close: %r" % answer)
    check(program.wait_exit(15) == 0, "the program did not end with exit code 0")
    check(desktop.reg_texts()["Print"] == "1", "settings not saved")


def test_print_mode_is_remembered(desktop, launch):
    program = launch()
    check(not menu_has_check_mark(desktop, desktop.open_menu()), "a mark at the first start")
    desktop.choose("p")
    check(menu_has_check_mark(desktop, desktop.open_menu()), "no mark after choosing print mode")
    desktop.screenshot("menu-print-mode.png")
    desktop.close_menu()
    check(desktop.exit_program(program) == 0, "exit code")
    check(desktop.reg_texts()["Print"] == "1", "Print %s" % desktop.reg_texts()["Print"])

    program = launch()
    check(menu_has_check_mark(desktop, desktop.open_menu()), "print mode not checked after a restart")
    desktop.close_menu()
    check(desktop.exit_program(program) == 0, "exit code")

