#!/usr/bin/python3
"""The KWin capture benchmark (by hand, not a test): on a private headless
KWin (Plasma 5.27) whose cache of desktop entries holds the program's, from
the spawn of `vtrl --capture` (desktop mode, BMP) to its answer, which comes
once the file is closed, through KWin's own screenshots; beside a bare
ScreenShot2 call to its last byte, timed inside the tests' caller (kwin_shot.cpp),
in interleaved rounds; then the same program through the screenshot portal
(VTRL_SCREEN_COPY=portal, KDE's portal started) where that path answers.
Medians.

Usage: capture_bench.py VTRL KWIN_SHOT [--resident LIBRARY] [--rounds N] [--sizes 1280x720,1920x1080]
Run as root (the session runs as an unprivileged uid through setpriv).
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from e2e_common import copy_program, reg_file, wait_until  # noqa: E402
from kwin_session import KWinSession  # noqa: E402


def install(session, vtrl, resident, shot):
    apps = os.path.join(session.root, "share", "applications")
    os.makedirs(apps)
    # The program file beside its library, as installed.
    session.program_path = copy_program(vtrl, resident, session.root)
    shot_path = os.path.join(session.root, "kwin-shot")
    shutil.copy(shot, shot_path)
    os.chmod(shot_path, 0o755)
    for name, path in (("vtrl", session.program_path), ("kwin-shot", shot_path)):
        with open(os.path.join(apps, name + ".desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=%s\nExec=%s\n"
                    "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n" % (name, path))
    session.build_sycoca()


def rounds_of(session, rounds, env_extra, bare=None):
    """Starts the program, times `vtrl --capture` (and `bare()` after each);
    returns (times, bare times, the first failure's text or None)."""
    program = session.program_path
    shots = session.make_dir(os.path.join(session.home, "shots"), 0o700)
    for name in os.listdir(shots):
        os.unlink(os.path.join(shots, name))
    config = session.make_dir(os.path.join(session.home, ".config", "vistrel"), 0o700)
    with open(os.path.join(config, "vtrl.reg"), "w") as f:
        f.write(reg_file({"Folder": shots, "Mode": "0"}))
    process = session.popen([program], env_extra=env_extra, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    socket = os.path.join(session.runtime, "vistrel.sock")
    try:
        if not wait_until(lambda: os.path.exists(socket), 20):
            sys.exit("vtrl did not start")
        ours, floor = [], []
        for _ in range(rounds):
            began = time.monotonic()
            result = session.run([program, "--capture"], capture_output=True)
            ours.append((time.monotonic() - began) * 1000)
            if result.returncode != 0:
                return ours, floor, result.stderr.decode(errors="replace").strip()
            if bare:
                floor.append(bare())
        if len(os.listdir(shots)) != rounds:
            sys.exit("%d files for %d captures" % (len(os.listdir(shots)), rounds))
        return ours, floor, None
    finally:
        # SIGTERM, as the session's end: a failure's box would keep --quit waiting.
        process.terminate()
        process.wait(30)
        wait_until(lambda: not os.path.exists(socket), 10)


def bench(vtrl, resident, shot, size, rounds):
    session = KWinSession(size=size)
    session.data_dirs = [os.path.join(session.root, "share")]
    session.start(before=lambda s: install(s, vtrl, resident, shot))
    try:
        def bare():
            raw = os.path.join(session.home, "bare.raw")
            result = session.run([os.path.join(session.root, "kwin-shot"), "screen", raw], capture_output=True)
            if result.returncode != 0:
                sys.exit("kwin-shot: %s" % result.stdout)
            return json.loads(result.stdout)["ms"]
        kwin = rounds_of(session, rounds, None, bare)
        session.start_portals()
        portal = rounds_of(session, rounds, {"VTRL_SCREEN_COPY": "portal"})
    finally:
        session.stop()
    return kwin, portal


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vtrl")
    parser.add_argument("kwin_shot")
    parser.add_argument("--resident", help="the resident library that vtrl loads (build/native/lib/vtrl/libvtrl-resident.so)")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--sizes", default="1280x720,1920x1080")
    args = parser.parse_args()
    for text in args.sizes.split(","):
        size = tuple(int(v) for v in text.split("x"))
        (ours, bare, failed), (portal, _, portal_failed) = bench(
            os.path.abspath(args.vtrl), args.resident and os.path.abspath(args.resident), os.path.abspath(args.kwin_shot),
            size, args.rounds)
        if failed:
            sys.exit("%s: vtrl --capture through KWin failed: %s" % (text, failed))
        line = "%s: vtrl --capture through ScreenShot2 %.0f ms, the bare call to its last byte %.0f ms" % (
            text, statistics.median(ours), statistics.median(bare))
        if portal_failed:
            line += "; the portal path fails here after %.0f ms (%s)" % (portal[0], portal_failed)
        else:
            line += "; vtrl --capture through the portal %.0f ms" % statistics.median(portal)
        print(line + " (medians of %d)" % args.rounds)


if __name__ == "__main__":
    main()
