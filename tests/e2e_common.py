"""What the end-to-end suites and demos of both platforms share: checks that
name what failed and waiting on a condition. No test framework here: the
demos import this too (the pytest fixtures are in e2e_fixtures.py)."""
import os
import shutil
import time

from program_tables import KEY_PATH, SECTION, VALUE_NAMES


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, timeout, step=0.05):
    """The predicate's first true value within the time, or None."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            return None
        time.sleep(step)


def copy_program(vtrl, resident, folder):
    """The program file and the resident library it loads, copied into folder
    as they lie relative to each other (the program finds the library from its
    own path), for a session's uid that may not reach the build tree; the
    copy's path. Without a library only the program file is copied."""
    relative = os.path.relpath(os.path.realpath(resident), os.path.dirname(os.path.realpath(vtrl))) if resident else None
    ups = relative.split(os.sep).count("..") if relative else 0
    program = os.path.join(folder, *["bin"] * ups, "vtrl")
    copies = [(vtrl, program)] + ([(resident, os.path.join(os.path.dirname(program), relative))] if resident else [])
    for source, target in copies:
        target = os.path.normpath(target)
        os.makedirs(os.path.dirname(target), mode=0o755, exist_ok=True)
        shutil.copy(source, target)
        os.chmod(target, 0o755)
    return program


def reg_file(values):
    """The settings file of the program with these {name: text} values, in the table's order."""
    lines = ["Windows Registry Editor Version 5.00", "", "[HKEY_CURRENT_USER\\%s\\%s]" % (KEY_PATH, SECTION)]
    for name in VALUE_NAMES:
        if name in values:
            lines.append('"%s"="%s"' % (name, values[name].replace("\\", "\\\\").replace('"', '\\"')))
    return "\r\n".join(lines) + "\r\n"
