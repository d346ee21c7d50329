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
