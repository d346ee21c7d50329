"""What the end-to-end suites and demos of both platforms share: checks that
name what failed and waiting on a condition. No test framework here: the
demos import this too (the pytest fixtures are in e2e_fixtures.py)."""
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


def reg_file(values):
    """The settings file of the program with these {name: text} values, in the table's order."""
    lines = ["Windows Registry Editor Version 5.00", "", "[HKEY_CURRENT_USER\\%s\\%s]" % (KEY_PATH, SECTION)]
    for name in VALUE_NAMES:
        if name in values:
            lines.append('"%s"="%s"' % (name, values[name].replace("\\", "\\\\").replace('"', '\\"')))
    return "\r\n".join(lines) + "\r\n"
