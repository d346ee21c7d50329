"""The settings file at start: a value of the wrong type, a file that cannot be read."""
import os
import re

import pytest

from driver import DEFAULTS, SECTION, KEY_PATH, TEXT, check, error_text, reg_file

MESSAGES = open(os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "core",
                             "messages.cpp"), encoding="utf-8").read()


def message(function, *args):
    """A message of core/messages.cpp with its arguments put in."""
    body = re.search(function + r"\([^)]*\) \{\s*return (.*?);\s*\}", MESSAGES, re.S).group(1)
    parts = re.findall(r'"((?:[^"\\]|\\.)*)"|([\w:]+(?:\([^)]*\))?)', body)
    out, values = "", list(args)
    for literal, name in parts:
        if name:
            out += str(values.pop(0))
        else:
            out += literal.replace('\\"', '"')
    return out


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


def test_an_unreadable_file_is_reported_with_path_and_line_and_kept(desktop, launch):
    broken = reg_file({"Name": "cap"}) + "not a value\n"
    desktop.store(text=broken)
    line = broken.count("\n")
    program = launch(resident=False)
    title, shown = desktop.error_box()
    check(shown == error_text(message("UnreadableSettingsFile", desktop.reg_path, line)), "text %r" % shown)
    with open(desktop.reg_path + ".bad", encoding="utf-8") as f:
        check(f.read() == broken, "vtrl.reg.bad differs")
    check(desktop.exit_program(program) == 0, "exit code")
    check(desktop.stored() == reg_file(DEFAULTS), "file after Exit:\n%s" % desktop.stored())
