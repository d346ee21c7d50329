#!/usr/bin/python3
"""What the private test sessions' services mount stays in the session's own
mount namespace: a mount made in the namespace of the session's first
process (its bus, which starts the document portal, whose FUSE folder is the
runtime folder's doc) never reaches the machine's mount table, and nothing
is mounted under the session's folder once it has ended. For the sway,
GNOME and KWin sessions in turn (the portals' session runs inside sway's).

Usage: session_mounts_test.py (as root: the sessions' setpriv, the mount)."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from gnome_session import GnomeSession  # noqa: E402
from kwin_session import KWinSession  # noqa: E402
from sway_session import SessionError, SwaySession, mounts_under  # noqa: E402


def unmount(points):
    """What a failed check found, unmounted: the machine keeps none of it."""
    for point in sorted(points, reverse=True):
        subprocess.run(["umount", "--lazy", point], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def check_session(kind):
    """The faults found with one session, [] when none."""
    faults = []
    session = kind()
    root = os.path.realpath(session.root)
    try:
        session.start()
        doc = session.make_dir(os.path.join(os.path.realpath(session.runtime), "doc"), 0o700)
        # Where the session's bus runs, as the document portal it starts mounts.
        mounted = subprocess.run(["nsenter", "--target", str(session._process.pid), "--mount", "--", "mount", "-t",
                                  "tmpfs", "-o", "size=64k", "vtrltest", doc], capture_output=True, text=True)
        if mounted.returncode != 0:
            faults.append("mount: %s" % mounted.stderr.strip())
        elif doc not in mounts_under(root, session._process.pid):
            faults.append("the mount is not in the session's own mount table")
        elif mounts_under(root):
            faults.append("the session's mount is in the machine's mount table: %s" % mounts_under(root))
    finally:
        try:
            session.stop()
        except SessionError as error:
            faults.append("at the session's end: %s" % error)
        left = mounts_under(root)
        if left:
            faults.append("left mounted after the session: %s" % left)
            unmount(left)
    return faults


def main():
    failed = False
    for kind in (SwaySession, GnomeSession, KWinSession):
        faults = check_session(kind)
        for fault in faults:
            print("FAIL: %s: %s" % (kind.__name__, fault))
        failed = failed or bool(faults)
        if not faults:
            print("%s: the mount stayed in the session's namespace and ended with it" % kind.__name__)
    if failed:
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
