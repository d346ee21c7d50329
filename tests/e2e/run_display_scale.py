"""Runs the display-scale cases (test_display_scale.py) where they can show
the program: on the exe under test where this Wine puts a window where it
was asked at a scale, else (32-bit Wine 8) on the x86_64 build under a 64-bit
Wine prefix of its own. Prints the verdict and the build it chose; a build
that is missing fails the run.

Run inside tests/win/with-wine-env.sh:
    python3 run_display_scale.py --vtrl VTRL.EXE --probe VTRL_PROBE.EXE --artifacts DIR --x86-64-build DIR
"""
import argparse
import os
import subprocess
import sys

import display_scale
import driver

HERE = os.path.dirname(os.path.abspath(__file__))
WITH_WINE_ENV = os.path.join(os.path.dirname(HERE), "win", "with-wine-env.sh")


def pytest(vtrl, probe, artifacts, wine=()):
    command = list(wine) + ["/usr/bin/python3", "-m", "pytest", "-p", "no:cacheprovider", "-v", "-s",
                            os.path.join(HERE, "test_display_scale.py"), "--vtrl", vtrl, "--probe", probe,
                            "--artifacts", artifacts]
    return subprocess.run(command, cwd=HERE).returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vtrl", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--x86-64-build", required=True, help="build/mingw64, taken where this Wine cannot show a scale")
    options = parser.parse_args()

    faithful, seen = display_scale.verdict(driver.Desktop(options.vtrl, options.probe, options.artifacts))
    print("display scale: %s-bit Wine is %s: %s" % (os.environ.get("VTRL_WINE_BITS", "?"),
                                                   "faithful" if faithful else "not faithful", seen), flush=True)
    if faithful:
        print("display scale: the cases run on %s" % options.vtrl, flush=True)
        return pytest(options.vtrl, options.probe, options.artifacts)

    build = os.path.abspath(options.x86_64_build)
    vtrl, probe = os.path.join(build, "app", "vtrl.exe"), os.path.join(build, "tests", "e2e", "vtrl_probe.exe")
    missing = [path for path in (vtrl, probe) if not os.path.isfile(path)]
    if missing:
        print("FAILED: this Wine cannot show the program at a display scale, and the x86_64 build is missing (%s): "
              "cmake --preset mingw64 && cmake --build --preset mingw64" % ", ".join(missing), flush=True)
        return 1
    print("display scale: the cases run on the x86_64 build %s under 64-bit Wine" % vtrl, flush=True)
    return pytest(vtrl, probe, os.path.join(options.artifacts, "x86_64"), wine=[WITH_WINE_ENV, "--64"])


if __name__ == "__main__":
    sys.exit(main())
