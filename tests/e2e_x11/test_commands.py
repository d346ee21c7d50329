"""The commands of a second start (vtrl --capture, --settings, --quit) against
the running program: each ends within its bound whatever the instance does,
and what it says is what happened."""
import os
import signal
import stat
import subprocess
import time

import pytest

from driver import DEFAULTS, TEXT, X11, check, complete, error_text, message, reg_values, wait_until

# A command ends within its ten seconds; a second is left for the process itself.
BOUND = 11.0


@pytest.fixture
def stored(desktop):
    return {"Folder": desktop.shots, "Name": "cap", "Mode": "0", "Print": "0"}


def command(desktop, option):
    return subprocess.run([desktop.vtrl, option], env=desktop.env, capture_output=True, text=True, timeout=BOUND)


def ended_within(clients, started):
    """(exit status, standard error, seconds) of each client; None for one still running at the bound."""
    results = []
    for client in clients:
        try:
            _, err = client.communicate(timeout=max(0.0, started + BOUND - time.monotonic()))
            results.append((client.returncode, err, round(time.monotonic() - started, 2)))
        except subprocess.TimeoutExpired:
            try:
                with open("/proc/%d/wchan" % client.pid) as f:
                    where = f.read()
            except OSError:
                where = "?"
            client.kill()
            client.wait()
            results.append((None, "still running after %s s, in %s" % (BOUND, where), None))
    return results


def spawn(desktop, option):
    return subprocess.Popen([desktop.vtrl, option], env=desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)


def test_a_stopped_instance_ends_every_command_and_runs_none_of_them_later(desktop, program):
    # Stopped, as a stuck call leaves it; more clients than its queue holds.
    program.terminate(signal.SIGSTOP)
    try:
        started = time.monotonic()
        results = ended_within([spawn(desktop, "--capture") for _ in range(20)], started)
    finally:
        program.terminate(signal.SIGCONT)
    wrong = [r for r in results if r[0] != 1 or TEXT["kNoAnswer"] not in r[1]]
    print("the last of 20 commands to a stopped instance ended after %s s" % max(r[2] or BOUND for r in results))
    check(not wrong, "%d of 20 commands did not end with exit 1 and no answer: %s" % (len(wrong), wrong[:3]))
    # Going on, the instance takes a new command; the old ones' clients have gone.
    result = command(desktop, "--capture")
    check(result.returncode == 0, "--capture after SIGCONT: %s %r" % (result.returncode, result.stderr))
    # Answered after the capture: the file is there now.
    check(complete(os.path.join(desktop.shots, "cap0.bmp")), "no cap0.bmp when --capture returned: %s" % os.listdir(desktop.shots))
    check(command(desktop, "--quit").returncode == 0, "--quit failed")
    check(program.wait_exit(10) == 0, "the program did not end after --quit")
    check(sorted(os.listdir(desktop.shots)) == ["cap0.bmp"], "captures %s" % sorted(os.listdir(desktop.shots)))
    check(reg_values(desktop.stored())["Num"] == "1", desktop.stored())


def queued(socket_path):
    """How many connections wait in the listening socket's queue (ss's Recv-Q)."""
    out = subprocess.run(["ss", "-xlnH", "src", socket_path], capture_output=True, text=True, check=True).stdout.split()
    return int(out[2]) if len(out) > 2 else 0


def test_two_quick_settings_open_one_dialog(desktop, program):
    # Both requests wait in the queue before the instance reads either: as quick as two can come.
    socket_path = os.path.join(desktop.env["XDG_RUNTIME_DIR"], "vistrel.sock")
    program.terminate(signal.SIGSTOP)
    try:
        started = time.monotonic()
        clients = [spawn(desktop, "--settings"), spawn(desktop, "--settings")]
        check(wait_until(lambda: queued(socket_path) == 2, 5), "the two commands are not queued: %d" % queued(socket_path))
    finally:
        program.terminate(signal.SIGCONT)
    results = ended_within(clients, started)
    # One opens it and returns once it shows; the other is told it is open.
    check(sorted(r[0] for r in results) == [0, 1], "exit statuses %s" % results)
    busy = [r[1] for r in results if r[0] == 1][0]
    check(TEXT["kInstanceBusy"] in busy, "the second said %r" % busy)
    check(desktop.dialog(), "no dialog when --settings returned")
    check(len(desktop.program_windows(X11["kSettingsDialogRole"])) == 1,
          "dialogs %s" % desktop.program_windows(X11["kSettingsDialogRole"]))
    check(program.running(), "the program ended")


def test_quit_returns_once_the_settings_are_saved(desktop, program, stored):
    check(command(desktop, "--print-mode").returncode == 0, "--print-mode failed")
    # Gone from under the program, which writes it whole at no other moment
    # than its close: what stands there when --quit returns is the quit's.
    os.unlink(desktop.reg_path)
    result = command(desktop, "--quit")
    check(result.returncode == 0, "--quit: %s %r" % (result.returncode, result.stderr))
    # Read at once: the client returned after the save.
    check(os.path.exists(desktop.reg_path), "no settings file when --quit returned")
    check(reg_values(desktop.stored()) == dict(DEFAULTS, **dict(stored, Print="1")), "the file when --quit returned:\n%s" % desktop.stored())
    check(program.wait_exit(10) == 0, "the program did not end after --quit")


def test_a_capture_with_no_window_to_take_says_so_and_saves_nothing(desktop, launch, picture):
    desktop.store({"Folder": desktop.shots, "Name": "cap", "Mode": "1"})
    program = launch()
    # No window has the focus: nothing to take in active-window mode.
    desktop.x.set_input_focus(desktop.X.PointerRoot, desktop.X.RevertToPointerRoot, desktop.X.CurrentTime)
    desktop.x.sync()
    result = command(desktop, "--capture")
    check(result.returncode == 1 and TEXT["kNoWindowToCapture"] in result.stderr,
          "--capture: %s %r" % (result.returncode, result.stderr))
    check(os.listdir(desktop.shots) == [], "files: %s" % os.listdir(desktop.shots))
    # With a window to take, the answer is done and its file is there.
    picture.focus()
    result = command(desktop, "--capture")
    check(result.returncode == 0, "--capture: %s %r" % (result.returncode, result.stderr))
    check(complete(os.path.join(desktop.shots, "cap0.bmp")), "files: %s" % os.listdir(desktop.shots))
    check(program.running(), "the program ended")


def test_an_instance_without_its_channel_says_so_and_so_do_its_commands(desktop, launch):
    # Something that is no socket where the channel's socket goes: the program may not remove it.
    with open(os.path.join(desktop.env["XDG_RUNTIME_DIR"], "vistrel.sock"), "w") as f:
        f.write("not a socket\n")
    program = launch(resident=False)
    title, shown = desktop.error_box()
    check(shown == error_text(TEXT["kCommandsUnavailable"]), "the box said %r" % shown)
    result = command(desktop, "--capture")
    check(result.returncode == 1 and TEXT["kInstanceNotListening"] in result.stderr,
          "--capture: %s %r" % (result.returncode, result.stderr))
    check(program.running(), "the program ended")


def test_a_fifo_at_the_captures_path_is_refused_and_the_program_goes_on(desktop, program):
    # Planted where the next capture goes, with nobody at its other end: an
    # open to write would wait for a reader for good.
    path = os.path.join(desktop.shots, "cap0.bmp")
    os.mkfifo(path, 0o600)
    result = command(desktop, "--capture")
    check(result.returncode == 1 and TEXT["kCommandFailed"] in result.stderr,
          "--capture: %s %r" % (result.returncode, result.stderr))
    title, shown = desktop.error_box()
    check(title == TEXT["kApplicationTitle"] and shown == error_text(message("CannotCreateFile", path)),
          "the box: %r %r" % (title, shown))
    check(stat.S_ISFIFO(os.lstat(path).st_mode), "the FIFO was replaced")
    result = command(desktop, "--suspend")
    check(result.returncode == 0, "--suspend after the refusal: %s %r" % (result.returncode, result.stderr))
    program.terminate()
    check(program.wait_exit(10) == 0, "SIGTERM did not end the program")
