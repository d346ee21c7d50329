"""pytest fixtures that the end-to-end suites of both platforms share."""
import os
import shutil
import subprocess
import tempfile

import pytest

from e2e_common import check, reg_file, wait_until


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


class SessionProgram:
    """The real vtrl inside a private session (tests/sway_session.py's
    UidSession: GNOME's, KWin's), as its user starts and commands it."""

    START_TIMEOUT = 20.0

    def __init__(self, session, vtrl):
        self.session = session
        self.vtrl = vtrl
        self.shots = session.make_dir(os.path.join(session.home, "shots"), 0o700)
        self.reg_path = os.path.join(session.home, ".config", "vistrel", "vtrl.reg")
        self.socket = os.path.join(session.runtime, "vistrel.sock")
        self.log_path = os.path.join(session.root, "vtrl.log")
        self.process = None

    def store(self, values):
        """The settings file before the start: these values, the captures into the test's folder."""
        self.session.make_dir(os.path.dirname(self.reg_path), 0o700)
        with open(self.reg_path, "w", encoding="utf-8") as f:
            f.write(reg_file(dict({"Folder": self.shots}, **values)))
        os.chown(self.reg_path, self.session.uid, self.session.gid)

    def start(self, env_extra=None):
        """Started, and listening on its socket for commands."""
        self.log = open(self.log_path, "wb")
        self.process = self.session.popen([self.vtrl], env_extra=env_extra, stdout=self.log, stderr=subprocess.STDOUT)
        check(wait_until(lambda: os.path.exists(self.socket) or self.process.poll() is not None, self.START_TIMEOUT),
              "vtrl did not start within %ss" % self.START_TIMEOUT)
        check(self.process.poll() is None, "vtrl ended at start (%s): %s" % (self.process.returncode, self.output()))
        return self

    def end(self, request):
        """Ended if still running, its output kept beside a failed test's artifacts."""
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        if self.process:
            keep_log(request, "vtrl.log", self.output())

    def command(self, option):
        """`vtrl <option>` in the session, as a desktop's key binding runs it."""
        return self.session.run([self.vtrl, option], capture_output=True, text=True, timeout=30)

    def files(self):
        return sorted(os.listdir(self.shots))

    def output(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")
