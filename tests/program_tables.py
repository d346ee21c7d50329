"""The program's own tables, read from its headers, for the end-to-end suites
of both platforms: the texts, the settings with their defaults and limits, the
settings dialog's control numbers and size, and where the settings are kept.
A change there is a change here, with nothing copied."""
import os
import re

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def header(path):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as f:
        return f.read()


def _macros():
    """The string macros of core/version.h, which texts may be made of."""
    return dict(re.findall(r'#define (VTRL_\w+) "((?:[^"\\]|\\.)*)"', header("core/version.h")))


def _texts():
    macros = _macros()
    found = {}
    # Each text is string literals and macros side by side, as C joins them.
    for name, value in re.findall(r'inline constexpr char (k\w+)\[\] =\s*((?:"(?:[^"\\]|\\.)*"|VTRL_\w+|\s)+);', header("core/texts.h")):
        found[name] = "".join(literal if literal or not macro else macros[macro]
                              for literal, macro in re.findall(r'"((?:[^"\\]|\\.)*)"|(VTRL_\w+)', value))
    names = re.search(r"kHotKeyNames\[3\] = \{([^}]*)\}", header("core/texts.h")).group(1)
    found["kHotKeyNames"] = re.findall(r'"([^"]*)"', names)
    return found


def _settings():
    rules = re.findall(r'inline constexpr SettingRule (\w+)\{"(\w+)", SettingKind::(\w+), (-?\d+), (-?\d+), (-?\d+)\}',
                       header("core/settings_table.h"))
    return [{"name": name, "kind": kind, "default": int(d), "min": int(lo), "max": int(hi)} for _, name, kind, d, lo, hi in rules]


def _form():
    form = header("dialog/env_form.h")
    ids = dict((k, int(v)) for k, v in re.findall(r"(\w+) = (\d+)", re.search(r"namespace env_id \{(.*?)\}", form, re.S).group(1)))
    size = re.search(r"kEnvFormWidth = (\d+), kEnvFormHeight = (\d+)", form)
    limit = int(re.search(r"kNumberFieldLimit = (\d+)", form).group(1))
    return ids, (int(size.group(1)), int(size.group(2))), limit


TEXT = _texts()
SETTINGS = _settings()
SETTING = {s["name"]: s for s in SETTINGS}
VALUE_NAMES = [s["name"] for s in SETTINGS]
DEFAULTS = {s["name"]: ("" if s["kind"] == "Text" else str(s["default"])) for s in SETTINGS}
ENV_IDS, DIALOG_SIZE, NUMBER_LIMIT = _form()
KEY_PATH = re.search(r'kSettingsKeyPath\[\] = "([^"]*)"', header("store/settings_store.h")).group(1).replace("\\\\", "\\")
SECTION = re.search(r'kSettingsSection\[\] = "([^"]*)"', header("store/settings_store.h")).group(1)
