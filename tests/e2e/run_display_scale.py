"""Runs the display-scale cases (test_display_scale.py) where they can show
the program: on the exe under test where this Wine puts a window where it
was asked at a scale, else (32-bit Wine 8) on the x86_64 build under a 64-bit
Wine prefix of its own. Prints the verdict and the build it chose, and keeps
them in ARTIFACTS/verdict.txt for scripts/test.sh to show; a build that is
missing fails the run.

Run inside tests/win/with-wine-env.sh:
    python3 run_display_scale.py --vtrl VTRL.EXE --probe VTRL_PROBE.EXE --artifacts DIR --x86-64-build DIR
"""
import argparse
import os
import subprocess
import sys
from xml.etree import ElementTree

import display_scale
import driver

HERE = os.path.dirname(os.path.abspath(__file__))
WITH_WINE_ENV = os.path.join(os.path.dirname(HERE), "win", "with-wine-env.sh")


def say(options, line):
    print("display scale: " + line, flush=True)
    with open(os.path.join(options.artifacts, "verdict.txt"), "a") as f:
        f.write(line + "\n")


def pytest(options, vtrl, probe, artifacts, wine=()):
    """The cases' run; a case skipped fails it too: here is where they can be shown."""
    report = os.path.join(artifacts, "display-scale.xml")
    os.makedirs(artifacts, exist_ok=True)
    command = list(wine) + ["/usr/bin/python3", "-m", "pytest", "-p", "no:cacheprovider", "-v",
                            os.path.join(HERE, "test_display_scale.py"), "--vtrl", vtrl, "--probe", probe,
                            "--artifacts", artifacts, "--junitxml", report]
    code = subprocess.run(command, cwd=HERE).returncode
    if not os.path.isfile(report):
        return code or 1
    skipped = sum(int(suite.get("skipped", 0)) for suite in ElementTree.parse(report).getroot().iter("testsuite"))
    if skipped:
        say(options, "FAILED: %d case(s) skipped where they must run" % skipped)
        return code or 1
    return code


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vtrl", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--x86-64-build", required=True, help="build/mingw64, taken where this Wine cannot show a scale")
    options = parser.parse_args()

    os.makedirs(options.artifacts, exist_ok=True)
    open(os.path.join(options.artifacts, "verdict.txt"), "w").close()
    faithful, seen = display_scale.verdict(driver.Desktop(options.vtrl, options.probe, options.artifacts))
    say(options, "%s-bit Wine is %s: %s" % (os.environ.get("VTRL_WINE_BITS", "?"), "faithful" if faithful else
                                             "not faithful", seen))
    if faithful:
        say(options, "the cases run on %s" % options.vtrl)
        return pytest(options, options.vtrl, options.probe, options.artifacts)

    build = os.path.abspath(options.x86_64_build)
    vtrl, probe = os.path.join(build, "app", "vtrl.exe"), os.path.join(build, "tests", "e2e", "vtrl_probe.exe")
    missing = [path for path in (vtrl, probe) if not os.path.isfile(path)]
    if missing:
        say(options, "FAILED: this Wine cannot show the program at a display scale, and the x86_64 build is missing "
                     "(%s): cmake --preset mingw64 && cmake --build --preset mingw64" % ", ".join(missing))
        return 1
    say(options, "the cases run on the x86_64 build %s under 64-bit Wine" % vtrl)
    return pytest(options, vtrl, probe, os.path.join(options.artifacts, "x86_64"), wine=[WITH_WINE_ENV, "--64"])


if __name__ == "__main__":
    sys.exit(main())
