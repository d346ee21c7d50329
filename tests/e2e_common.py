"""What the end-to-end suites and demos of both platforms share: checks that
name what failed and waiting on a condition. No test framework here: the
demos import this too (the pytest fixtures are in e2e_fixtures.py)."""
import time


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
