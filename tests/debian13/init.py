"""The first process of the Debian 13 root's process namespace: runs the
command in the checkout, reaps every orphan the command's tests leave (so a
stopped daemon is gone, not a zombie), passes on SIGINT and SIGTERM, and
exits with the command's status. The namespace, and all left in it, ends
with it."""
import os
import signal
import sys


def main():
    checkout, argv = sys.argv[1], sys.argv[2:]
    os.chdir(checkout)
    child = os.fork()
    if child == 0:
        for sig in (signal.SIGINT, signal.SIGTERM):
            signal.signal(sig, signal.SIG_DFL)
        try:
            os.execvp(argv[0], argv)
        except OSError as e:
            print(f"enter: {argv[0]}: {e.strerror}", file=sys.stderr)
            os._exit(127)
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda s, _f: os.kill(child, s))
    while True:
        try:
            pid, status = os.wait()
        except ChildProcessError:
            sys.exit(1)
        if pid == child:
            sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status)
                     else 128 + os.WTERMSIG(status))


main()
