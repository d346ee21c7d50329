#!/usr/bin/python3
"""Shows the program at work without a display of one's own: starts vtrl.exe,
presses Print Screen over a window as a person would and tells where the
capture went. Runs inside tests/win/with-wine-env.sh (see scripts/run.sh)."""
import argparse
import os
import shutil
import sys

import driver


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vtrl", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    desktop = driver.Desktop(args.vtrl, args.probe, args.artifacts)
    try:
        program = desktop.start()
        print("vtrl.exe started; the about panel shows for 1.5 seconds, then only the tray icon stays.", flush=True)
        desktop.wait_resident(program)
        picture = driver.PictureWindow(desktop)
        picture.focus()
        print("Pressing Print Screen with a window in front ...", flush=True)
        desktop.press("Print")
        path = desktop.wait_file("C:\\0.bmp")
        if not path:
            print("No capture was saved.")
            return 1
        width, height, bpp, _ = driver.bmp_header(path)
        os.makedirs(args.artifacts, exist_ok=True)
        kept = os.path.join(args.artifacts, "0.bmp")
        shutil.copyfile(path, kept)
        print("Saved C:\\0.bmp, the active window, %d x %d at %d bits per pixel (copied to %s)" % (width, height, bpp, kept))
        desktop.exit_program(program)
        return 0
    except driver.Failure as e:
        print("The demo stopped: %s" % e)
        return 1
    finally:
        desktop.end_all()


if __name__ == "__main__":
    sys.exit(main())
