#!/usr/bin/python3
"""Shows one capture of the native vtrl on a private screen: starts it beside a
tray, presses Print Screen over a window as a person would and tells where the
capture went. Runs inside tests/linux/with-x11-env.sh (scripts/run.sh does that).
Usage: demo.py --vtrl PATH --artifacts DIR
"""
import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver  # noqa: E402
from driver import bmp_header, wait_until  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vtrl", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()

    desktop = driver.Desktop(args.vtrl, args.artifacts)
    tray = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "120",
                             "--height", "24", "--transparent", "false", "--SetDockType", "true"],
                            env=desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    picture = None
    try:
        desktop.store({"Folder": desktop.shots, "Mode": "1"})
        program = desktop.start()
        print("vtrl started; the about panel shows for 1.5 seconds, then only the tray icon stays.", flush=True)
        desktop.wait_resident(program)
        picture = driver.PictureWindow(desktop)
        print("Pressing Print Screen with a window in front ...", flush=True)
        picture.focus()
        desktop.press("Print")
        path = os.path.join(desktop.shots, "0.bmp")
        if not wait_until(lambda: driver.complete(path), 10):
            print("No capture was saved.")
            return 1
        width, height, bpp = bmp_header(path)[2:5]
        os.makedirs(args.artifacts, exist_ok=True)
        kept = os.path.join(args.artifacts, "0.bmp")
        shutil.copyfile(path, kept)
        print("Saved the active window, %d x %d at %d bits per pixel (copied to %s)" % (width, height, bpp, kept))
        program.terminate()
        program.wait_exit(10)
        print("Ended with SIGTERM; the settings file reads:\n" + desktop.stored())
        return 0
    finally:
        if picture:
            picture.close()
        desktop.end_all()
        tray.kill()
        tray.wait()
        shutil.rmtree(desktop.tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
