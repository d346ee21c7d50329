#!/usr/bin/python3
"""The GNOME capture benchmark (by hand, not a test): on a private headless
GNOME Shell 43 with GNOME's screenshot portal and the permission given, from
the spawn of `vtrl --capture` (desktop mode, BMP) to its answer, which comes
once the file is closed, beside the portal's bare call (a request and its
answer, timed inside one process of the session), in interleaved rounds;
medians, at each size.

Usage: capture_bench.py VTRL [--resident LIBRARY] [--rounds N] [--sizes 1280x720,1920x1080]
Run as root (the session runs as an unprivileged uid through setpriv).
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from e2e_common import copy_program, reg_file, wait_until  # noqa: E402
from gnome_session import GnomeSession  # noqa: E402


def bench(vtrl, resident, size, rounds):
    with GnomeSession(size=size) as gnome:
        gnome.start_portals()
        gnome.set_permission("yes")
        program = copy_program(vtrl, resident, gnome.root)
        shots = gnome.make_dir(os.path.join(gnome.home, "shots"), 0o700)
        config = gnome.make_dir(os.path.join(gnome.home, ".config", "vistrel"), 0o700)
        with open(os.path.join(config, "vtrl.reg"), "w") as f:
            f.write(reg_file({"Folder": shots, "Mode": "0"}))
        gnome.popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_until(lambda: os.path.exists(os.path.join(gnome.runtime, "vistrel.sock")), 20):
            sys.exit("vtrl did not start")
        # Timed once the about panel has gone.
        if not wait_until(lambda: '"Vistrel"' in gnome.helper("windows"), 20) or \
                not wait_until(lambda: '"Vistrel"' not in gnome.helper("windows"), 20):
            sys.exit("no about panel, or it stayed")
        ours, bare = [], []
        for _ in range(rounds):
            began = time.monotonic()
            result = gnome.run([program, "--capture"], capture_output=True)
            ours.append((time.monotonic() - began) * 1000)
            if result.returncode != 0:
                sys.exit("vtrl --capture: %s" % result.stderr.decode(errors="replace"))
            bare.append(float(gnome.helper("portal", "1")))
        files = os.listdir(shots)
        if len(files) != rounds:
            sys.exit("%d files for %d captures" % (len(files), rounds))
        return statistics.median(ours), statistics.median(bare)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vtrl")
    parser.add_argument("--resident", help="the resident library that vtrl loads (build/native/lib/vtrl/libvtrl-resident.so)")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--sizes", default="1280x720,1920x1080")
    args = parser.parse_args()
    for text in args.sizes.split(","):
        size = tuple(int(v) for v in text.split("x"))
        ours, bare = bench(os.path.abspath(args.vtrl), args.resident, size, args.rounds)
        print("%s: vtrl --capture to the closed file %.0f ms, the portal's bare call %.0f ms (medians of %d)" %
              (text, ours, bare, args.rounds))


if __name__ == "__main__":
    main()
