"""The end of the display under the program, and a kill of it: it ends at
once, and the next start numbers on without writing over a capture. Each
case runs on an X server of its own, which it may end."""
import os
import subprocess

import pytest

from driver import check, complete, reg_values, run, wait_until

TIMEOUT = 15


class XServer:
    """A private Xvfb that the test may end as a crash or a log-out does."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "640x480x24", "-nolisten", "tcp"],
                                        pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        check(number.isdigit(), "Xvfb gave no display number")
        self.display = ":" + number

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


@pytest.fixture
def servers():
    started = []
    yield lambda: started.append(XServer()) or started[-1]
    for server in started:
        server.kill()


def socket_id(path):
    """What tells one socket file from another made at the same path (an inode number may come again)."""
    try:
        st = os.stat(path)
    except FileNotFoundError:
        return None
    return st.st_ino, st.st_ctime_ns


def start(desktop, server):
    """vtrl on the server, once it listens on a socket of its own (not one an
    earlier run left behind)."""
    path = os.path.join(desktop.env["XDG_RUNTIME_DIR"], "vistrel.sock")
    old = socket_id(path)
    env = dict(desktop.env, DISPLAY=server.display)
    log = open(os.path.join(desktop.home, "vtrl-%s.log" % server.display[1:]), "a+")
    process = subprocess.Popen([desktop.vtrl], env=env, stdout=log, stderr=subprocess.STDOUT)
    process.said = lambda: open(log.name).read()
    desktop.live.append(process)
    check(wait_until(lambda: socket_id(path) not in (None, old) or process.poll() is not None, TIMEOUT),
          "vtrl did not listen: %s" % process.said())
    check(process.poll() is None, "vtrl ended at start (%s): %s" % (process.returncode, process.said()))
    return process, env


def capture(desktop, program, env, name):
    result = run([desktop.vtrl, "--capture"], env=env, timeout=TIMEOUT)
    check(result.returncode == 0, "--capture: %s %s" % (result.returncode, result.stderr))
    path = os.path.join(desktop.shots, name)
    check(wait_until(lambda: complete(path), TIMEOUT),
          "no whole %s: %s; vtrl said: %s" % (name, sorted(os.listdir(desktop.shots)), program.said()))


def snapshot(desktop):
    """{name: (bytes, mtime_ns)} of the capture files."""
    found = {}
    for name in sorted(os.listdir(desktop.shots)):
        path = os.path.join(desktop.shots, name)
        with open(path, "rb") as f:
            found[name] = (f.read(), os.stat(path).st_mtime_ns)
    return found


def the_next_start_keeps(desktop, server, before, name):
    """A new start's capture is `name`, beside every file of `before` as it was; the program then quits."""
    again, env = start(desktop, server)
    capture(desktop, again, env, name)
    after = snapshot(desktop)
    check(sorted(after) == sorted(list(before) + [name]), "files: %s" % sorted(after))
    for kept in before:
        check(after[kept] == before[kept], "%s was written over after the restart" % kept)
    check(run([desktop.vtrl, "--quit"], env=env, timeout=TIMEOUT).returncode == 0, "--quit failed")
    check(again.wait(TIMEOUT) == 0, "vtrl did not end cleanly")


@pytest.mark.parametrize("ending", ["server", "kill"], ids=["x-server-ended", "sigkill"])
def test_no_capture_is_overwritten_after_the_display_or_the_program_ends(desktop, servers, ending):
    desktop.store({"Folder": desktop.shots, "Mode": "0"})
    server = servers()
    program, env = start(desktop, server)
    capture(desktop, program, env, "0.bmp")
    capture(desktop, program, env, "1.bmp")
    before = snapshot(desktop)
    if ending == "server":
        server.kill()
        server = servers()
    else:
        program.kill()
    # Ended at once, no box left waiting on a display that is gone.
    try:
        program.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        raise AssertionError("vtrl still runs %ss after the end" % TIMEOUT)
    # Each file's number was kept before it, and after it the one past the
    # next: a run that ends without its close leaves a gap of one.
    the_next_start_keeps(desktop, server, before, "3.bmp")
    check(reg_values(desktop.stored())["Num"] == "4", "stored: %s" % desktop.stored())


def test_a_kill_the_moment_a_capture_file_appears_never_lets_the_next_start_write_over_it(desktop, servers):
    desktop.store({"Folder": desktop.shots, "Mode": "0"})
    server = servers()
    program, env = start(desktop, server)
    capture(desktop, program, env, "0.bmp")
    # The next capture, and SIGKILL as soon as its file is there: a number
    # past it must already be stored.
    path = os.path.join(desktop.shots, "1.bmp")
    client = subprocess.Popen([desktop.vtrl, "--capture"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(wait_until(lambda: os.path.exists(path), TIMEOUT, step=0.0005), "no 1.bmp: %s" % sorted(os.listdir(desktop.shots)))
    program.kill()
    program.wait(TIMEOUT)
    client.wait(TIMEOUT)
    the_next_start_keeps(desktop, server, snapshot(desktop), "2.bmp")
