"""Start, the about panel, the tray menu, single instance, and what Exit and SIGTERM save."""
import os
import signal
import subprocess
import time

import pytest

from driver import ABOUT_SIZE, DEFAULTS, TEXT, check, menu_key, reg_file, reg_values, wait_until


def test_the_about_panel_shows_centred_borderless_for_about_one_and_a_half_seconds(desktop, launch):
    program = launch(resident=False)
    panel = wait_until(desktop.about_panel, 10)
    shown = time.monotonic()
    check(panel, "no about panel")
    left, top, right, bottom = panel["rect"]
    check((right - left, bottom - top) == ABOUT_SIZE, "panel %s" % (panel["rect"],))
    check((left, top) == ((desktop.screen[0] - ABOUT_SIZE[0]) // 2, (desktop.screen[1] - ABOUT_SIZE[1]) // 2),
          "panel at %s" % (panel["rect"],))
    check(panel["title"] == TEXT["kApplicationTitle"], "title %r" % panel["title"])
    # Motif hints with the decorations flag (2) and no decorations: no frame from a window manager.
    motif = panel["motif"]
    check(motif is not None and (motif[0] & 2) and motif[2] == 0, "_MOTIF_WM_HINTS %s" % (motif,))
    check(wait_until(lambda: not desktop.about_panel(), 10), "the panel stays")
    gone = time.monotonic() - shown
    check(1.2 <= gone <= 2.5, "the panel was shown %.2f s" % gone)
    check(program.running(), "the program ended")


@pytest.mark.parametrize("entry", ["kMenuPrintMode", "kMenuSuspend"])
def test_a_right_click_opens_the_menu_and_an_entry_toggles_its_mark(desktop, program, entry):
    # The menu as it shows with every mark off; choosing the entry changes its
    # picture (the mark), choosing it again brings the first picture back.
    first = desktop.open_menu()
    unmarked = desktop.pixels(first["rect"])
    desktop.choose(menu_key(TEXT[entry]))
    second = desktop.open_menu()
    check(second["rect"] == first["rect"], "the menu moved: %s, %s" % (first["rect"], second["rect"]))
    check(desktop.pixels(second["rect"]) != unmarked, "no mark after choosing %s" % entry)
    desktop.choose(menu_key(TEXT[entry]))
    third = desktop.open_menu()
    check(desktop.pixels(third["rect"]) == unmarked, "the mark stays after choosing %s twice" % entry)
    desktop.choose("Escape")


@pytest.mark.parametrize("stored", [{"Print": "1"}], ids=["print-stored"])
def test_a_stored_print_mode_shows_its_mark_and_exit_keeps_it(desktop, program):
    marked = desktop.pixels(desktop.open_menu()["rect"])
    desktop.choose(menu_key(TEXT["kMenuPrintMode"]))
    check(desktop.pixels(desktop.open_menu()["rect"]) != marked, "choosing print mode did not change the menu")
    desktop.choose(menu_key(TEXT["kMenuPrintMode"]))
    check(desktop.pixels(desktop.open_menu()["rect"]) == marked, "the stored mark did not come back")
    desktop.choose("Escape")
    # The switch stored the mark already; gone, the file can come back only from Exit's save.
    os.remove(desktop.reg_path)
    check(desktop.exit_program(program) == 0, "exit code")
    check('"Print"="1"' in desktop.stored(), desktop.stored())


def test_a_second_start_ends_at_once_with_0_and_shows_nothing(desktop, program):
    before = desktop.program_windows()
    second = desktop.start()
    code = second.wait_exit(5)
    check(code == 0, "second start: exit %s" % code)
    check(desktop.program_windows() == before, "windows now %s" % desktop.program_windows())
    check(program.running(), "the first instance ended")


def test_a_second_start_with_another_runtime_folder_and_the_same_settings_ends_at_once_with_0(desktop, program):
    # As from su or ssh -X: the same home folder, another runtime folder.
    other = os.path.join(desktop.home, "other-runtime")
    os.makedirs(other, mode=0o700)
    before = desktop.program_windows()
    second = desktop.start(env_extra={"XDG_RUNTIME_DIR": other})
    code = second.wait_exit(5)
    check(code == 0, "second start: exit %s" % code)
    check(desktop.program_windows() == before, "windows now %s" % desktop.program_windows())
    check(os.listdir(other) == [], "the second start left %s in its runtime folder" % os.listdir(other))
    check(program.running(), "the first instance ended")


def test_two_starts_at_the_same_instant_leave_one_running(desktop):
    a, b = desktop.start(), desktop.start()
    ended = wait_until(lambda: [p for p in (a, b) if not p.running()], 10)
    check(ended and len(ended) == 1, "ended: %d of 2" % len(ended or []))
    check(ended[0].wait_exit(1) == 0, "the refused start's exit code")
    survivor = a if a.running() else b
    desktop.wait_resident(survivor)
    check(len([p for p in (a, b) if p.running()]) == 1, "both run")


def test_exit_writes_the_nine_values_exactly(desktop, program):
    check(desktop.exit_program(program) == 0, "exit code")
    check(desktop.stored() == reg_file(DEFAULTS), "file:\n%s" % desktop.stored())


@pytest.mark.parametrize("stored", [{"Folder": "/tmp/写真", "Name": "cap", "Num": "65535", "Rate": "300", "HotKey": "7"}],
                         ids=["odd-values"])
def test_sigterm_saves_like_exit(desktop, program, stored):
    desktop.open_menu()
    desktop.choose(menu_key(TEXT["kMenuPrintMode"]))
    # The switch stores the settings; gone, the file can come back only from the signal's save.
    check(wait_until(lambda: '"Print"="1"' in desktop.stored(), 10), "print mode not stored")
    os.remove(desktop.reg_path)
    program.terminate()
    check(program.wait_exit(10) is not None, "SIGTERM did not end the program")
    expected = dict(DEFAULTS, Folder="/tmp/写真", Name="cap", Num="-1", Rate="300", HotKey="0", Print="1")
    # The values already in the file keep their places; the others follow them.
    check(reg_values(desktop.stored()) == expected, "file:\n%s" % desktop.stored())


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP], ids=["SIGTERM", "SIGINT", "SIGHUP"])
def test_a_signal_to_end_saves_like_exit(desktop, launch, picture, sig):
    desktop.store({"Folder": desktop.shots, "Name": "cap", "Mode": "0"})
    program = launch()
    picture.focus()
    desktop.press("Print")
    check(wait_until(lambda: os.path.exists(os.path.join(desktop.shots, "cap0.bmp")), 10), "no capture")
    desktop.open_menu()
    desktop.choose(menu_key(TEXT["kMenuPrintMode"]))
    check(wait_until(lambda: '"Print"="1"' in desktop.stored(), 10), "print mode not stored")
    os.remove(desktop.reg_path)
    program.terminate(sig)
    check(program.wait_exit(10) is not None, "%s did not end the program" % sig.name)
    expected = dict(DEFAULTS, Folder=desktop.shots, Name="cap", Mode="0", Num="1", Print="1")
    check(reg_values(desktop.stored()) == expected, "file after %s:\n%s" % (sig.name, desktop.stored()))
