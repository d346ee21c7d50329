"""pytest fixtures that the end-to-end suites of both platforms share."""
import os
import shutil
import tempfile

import pytest


@pytest.fixture
def cups_root():
    # Filters and the backend run as the user lp: the folder must be open to them.
    root = tempfile.mkdtemp(prefix="vtrl-cups.")
    os.chmod(root, 0o755)
    yield root
    shutil.rmtree(root, ignore_errors=True)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """Marks a test that failed, in its body or its fixtures, for keep_log."""
    outcome = yield
    if outcome.get_result().failed:
        item.failed_here = True


def keep_log(request, suffix, text):
    """Keeps `text` beside the artifacts as <test>.<suffix> when the test failed."""
    if not getattr(request.node, "failed_here", False):
        return
    artifacts = request.config.option.artifacts
    os.makedirs(artifacts, exist_ok=True)
    with open(os.path.join(artifacts, "%s.%s" % (request.node.name, suffix)), "w") as f:
        f.write(text)
