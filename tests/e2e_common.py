"""What the end-to-end suites of both platforms share: checks that name what
failed, waiting on a condition, and the folder of a private CUPS daemon."""
import os
import shutil
import tempfile
import time

import pytest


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


@pytest.fixture
def cups_root():
    # Filters and the backend run as the user lp: the folder must be open to them.
    root = tempfile.mkdtemp(prefix="vtrl-cups.")
    os.chmod(root, 0o755)
    yield root
    shutil.rmtree(root, ignore_errors=True)
