"""The settings in the registry: what a first start leaves, what Exit, log-off and
the dialog's OK save, and what becomes of a value of the wrong type."""
import pytest

from driver import DEFAULTS, ENV_KEY, NUM_ED, PROGRAM_KEY, VALUE_NAMES, check, wait_until


def test_a_first_start_leaves_an_empty_key_and_exit_saves_nine_texts(desktop, program):
    check(desktop.reg_values(PROGRAM_KEY) == {}, "program key: %s" % desktop.reg_values(PROGRAM_KEY))
    check(desktop.reg_subkeys(PROGRAM_KEY) == [], "program key has subkeys before a save")
    check(desktop.exit_program(program) == 0, "exit code")
    values = desktop.reg_values()
    check(values is not None and set(values) == set(VALUE_NAMES), "values %s" % values)
    for name, text in DEFAULTS.items():
        check(values[name] == ("REG_SZ", text), "%s is %s" % (name, values[name]))


def test_log_off_saves_the_settings(desktop, program):
    desktop.open_menu()
    desktop.choose("p")
    # The switch stored the settings already; gone, the key can come back only from the log-off's save.
    check(wait_until(lambda: (desktop.reg_values() or {}).get("Print") == ("REG_SZ", "1"), 10), "print mode not stored")
    check(desktop.reg("delete", ENV_KEY, "/f").returncode == 0, "reg delete failed")
    desktop.wine_run(["wineboot", "--end-session"], timeout=60)
    check(program.wait_exit(20) is not None, "the program did not end at log-off")
    values = desktop.reg_values()
    check(values is not None and values.get("Print") == ("REG_SZ", "1"), "after log-off: %s" % values)


SURVIVORS = {"Folder": "C:\\shots", "Name": "cap", "Num": "7", "Mode": "0", "Client": "1", "Rate": "50", "HotKey": "2"}


@pytest.mark.parametrize("name, kind, data", [
    pytest.param("Num", "REG_DWORD", 7, id="Num-dword"),
    pytest.param("Num", "REG_BINARY", b"\x07\x00", id="Num-binary"),
    pytest.param("Num", "REG_MULTI_SZ", ["7", "8"], id="Num-multi-text"),
    pytest.param("Folder", "REG_DWORD", 1, id="Folder-dword"),
])
def test_a_value_of_the_wrong_type_is_reported_and_only_it_gets_its_default(desktop, launch, name, kind, data):
    desktop.store(dict(SURVIVORS, **{name: (kind, data)}))
    program = launch(resident=False)
    title, text = desktop.error_box(15)
    check(title == "Vistrel", "error box title %r" % title)
    check("'%s'" % name in text, "error text %r" % text)
    check(program.running(), "the program ended")
    check(desktop.exit_program(program) == 0, "exit code")
    expected = dict(DEFAULTS, **SURVIVORS)
    expected[name] = DEFAULTS[name]
    check(desktop.reg_texts() == expected, "saved %s, expected %s" % (desktop.reg_texts(), expected))


@pytest.mark.parametrize("stored", [{"Folder": "C:\\shots", "Name": "cap", "Num": "5", "Mode": "0"}], ids=["four-values"])
def test_ok_stores_every_setting_at_once_so_a_killed_process_keeps_them(desktop, program, stored):
    desktop.open_dialog()
    desktop.replace_text(NUM_ED, "42")
    desktop.close_dialog("ok")
    # Stored while the program runs on, before any Exit.
    check(wait_until(lambda: (desktop.reg_values() or {}).get("Num") == ("REG_SZ", "42"), 10),
          "not stored at OK: %s" % desktop.reg_values())
    program.kill()
    check(desktop.reg_texts() == dict(DEFAULTS, **dict(stored, Num="42")), "%s after the kill: %s" % (ENV_KEY, desktop.reg_values()))


@pytest.mark.parametrize("stored", [{"Folder": "C:\\shots", "Name": "cap", "Num": "5", "Mode": "0"}], ids=["four-values"])
def test_cancel_then_a_killed_process_leaves_the_stored_settings_as_they_were(desktop, program, stored):
    desktop.open_dialog()
    desktop.replace_text(NUM_ED, "42")
    desktop.close_dialog("escape")
    program.kill()
    check(desktop.reg_values() == {n: ("REG_SZ", v) for n, v in stored.items()},
          "%s after the kill: %s" % (ENV_KEY, desktop.reg_values()))
