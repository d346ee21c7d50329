#!/usr/bin/python3
"""The Windows zip, checked as a user gets it.

- The release zip (i686, vistrel-<version>-win32.zip) holds exactly vtrl.exe
  and the two read-mes; the read-mes are what Notepad shows right (UTF-8 with
  a BOM, CRLF) and tell the registry key, the exit command, the log-on folder
  and the removal command the program really uses.
- The build-time checks of scripts/dist-zip.sh catch what they are there for:
  a DLL that Windows does not ship, a missing or different version record, the
  wrong architecture, a link time in the header.
- The zip of the architecture this machine's Wine runs (the x86_64 twin where
  the kernel runs no 32-bit code) is unzipped into a fresh Wine prefix, and the
  exe started from there captures with its hotkey (one end-to-end test).

Usage: tests/package/check_zip.py [--build32 DIR] [--build64 DIR]
(default build/mingw and build/mingw64, built when they are not).
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests"))
from program_tables import KEY_PATH, SECTION, TEXT  # noqa: E402

NAMES = ["readme-en.txt", "readme-ja.txt", "vtrl.exe"]
EXIT = TEXT["kMenuExit"].split("(")[0]
# What each read-me must tell, word for word.
README_PHRASES = [
    "HKEY_CURRENT_USER\\%s\\%s" % (KEY_PATH, SECTION),
    "reg delete HKCU\\%s /f" % KEY_PATH,
    "shell:startup",
    EXIT,
]
# The end-to-end test run on the unzipped exe: two Print Screen presses in
# desktop mode save C:\0.bmp and C:\1.bmp, and the program exits with 0.
E2E_TEST = "test_capture_and_files.py::test_print_screen_saves_numbered_bitmaps[desktop-mode]"


def fail(message):
    print("FAILED: " + message, file=sys.stderr)
    sys.exit(1)


def make_zip(preset, build, out, env=None):
    subprocess.run([os.path.join(ROOT, "scripts", "dist-zip.sh"), "--preset", preset, "--build", build, "--out", out],
                   check=True, env=env)
    zips = glob.glob(os.path.join(out, "*.zip"))
    if len(zips) != 1:
        fail("%s holds %s" % (out, zips))
    return zips[0]


def check_listing(path, suffix):
    m = re.fullmatch(r"vistrel-(\d+\.\d+)-%s\.zip" % suffix, os.path.basename(path))
    if not m:
        fail("zip name %s" % os.path.basename(path))
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        if names != NAMES:
            fail("the zip holds %s, not %s" % (names, NAMES))
        for name in NAMES[:2]:
            data = z.read(name)
            if not data.startswith(b"\xef\xbb\xbf"):
                fail("%s has no UTF-8 BOM" % name)
            if data.count(b"\n") != data.count(b"\r\n") or b"\r\n" not in data:
                fail("%s has line ends other than CRLF" % name)
            text = data[3:].decode("utf-8")
            if not text.startswith("Vistrel %s (vtrl.exe)\r\n" % m.group(1)):
                fail("%s does not begin with the zip's version %s: %r" % (name, m.group(1), text[:40]))
            missing = [p for p in README_PHRASES if p not in text]
            if missing:
                fail("%s does not tell %s" % (name, missing))
    print("listing and read-mes: %s, %d bytes" % (os.path.basename(path), os.path.getsize(path)))


def check_build_checks(exe, arch, tmp):
    """Each fault the exe check exists for is reported, and the shipped exe passes."""
    triplet = {"i386": "i686-w64-mingw32", "x86-64": "x86_64-w64-mingw32"}[arch]
    other_arch = {"i386": "x86-64", "x86-64": "i386"}[arch]
    version_h = os.path.join(ROOT, "core", "version.h")
    other_version_h = os.path.join(tmp, "version.h")
    with open(version_h, encoding="utf-8") as f:
        text = f.read()
    with open(other_version_h, "w", encoding="utf-8") as f:
        f.write(re.sub(r'(VTRL_PRODUCT_VERSION_TEXT\s+)"[^"]*"', r'\1"0.0-other"', text))
    timed_exe = os.path.join(tmp, "timed.exe")
    subprocess.run([triplet + "-strip", "-o", timed_exe, exe], check=True, env=dict(os.environ, SOURCE_DATE_EPOCH="1700000000"))
    runtime_dlls = sorted(glob.glob("/usr/lib/gcc/%s/*-posix/libstdc++-6.dll" % triplet))
    if not runtime_dlls:
        fail("no libstdc++-6.dll of the %s toolchain" % triplet)
    cases = [
        # (file, version.h, architecture, the fault reported or None)
        (exe, version_h, arch, None),
        (runtime_dlls[-1], version_h, arch, "imports DLLs that Windows does not ship: libgcc"),
        (runtime_dlls[-1], version_h, arch, "no version record"),
        (exe, other_version_h, arch, "ProductVersion ['%s'], not ['0.0-other']" % re.search(
            r'VTRL_PRODUCT_VERSION_TEXT\s+"([^"]*)"', text).group(1)),
        (exe, version_h, other_arch, "machine"),
        (timed_exe, version_h, arch, "holds a link time (1700000000)"),
    ]
    for path, header, machine, fault in cases:
        r = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "scripts", "check-win-exe.py"), "check", path, header,
                            "--arch", machine], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if fault is None and r.returncode != 0:
            fail("the shipped exe fails its check: %s" % r.stderr)
        if fault is not None and (r.returncode == 0 or fault not in r.stderr):
            fail("%s (%s, %s): expected %r, got %d %s" % (os.path.basename(path), header, machine, fault, r.returncode, r.stderr))
    print("build-time checks: %d cases" % len(cases))


def run_unzipped(path, build, tmp):
    """Unzips into a fresh Wine prefix and runs one capture test on the exe there."""
    probe = os.path.join(build, "tests", "e2e", "vtrl_probe.exe")
    subprocess.run(["cmake", "--build", build, "-j2", "--target", "vtrl_probe"], check=True, stdout=subprocess.DEVNULL)
    script = (
        'set -eu\n'
        'folder="$WINEPREFIX/drive_c/Vistrel"\n'
        'unzip -q "$1" -d "$folder"\n'
        'cd "$2"\n'
        'exec /usr/bin/python3 -m pytest -p no:cacheprovider -q "$3" --vtrl "$folder/vtrl.exe" --probe "$4" --artifacts "$5"\n'
    )
    r = subprocess.run([os.path.join(ROOT, "tests", "win", "with-wine-env.sh"), "sh", "-c", script, "sh", path,
                        os.path.join(ROOT, "tests", "e2e"), E2E_TEST, probe, os.path.join(tmp, "artifacts")],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    print(r.stdout, end="")
    if r.returncode != 0 or not re.search(r"\b1 passed\b", r.stdout):
        fail("the unzipped %s did not capture under Wine" % os.path.basename(path))
    print("unzipped into a fresh Wine prefix, started from C:\\Vistrel, captured: %s" % os.path.basename(path))


def runs_32bit_wine():
    try:
        return subprocess.run(["/usr/lib/wine/wine", "--version"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0
    except OSError:  # missing, or "Exec format error" from a kernel without 32-bit code
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build32", default=os.path.join(ROOT, "build", "mingw"))
    parser.add_argument("--build64", default=os.path.join(ROOT, "build", "mingw64"))
    args = parser.parse_args()
    args.build32, args.build64 = os.path.abspath(args.build32), os.path.abspath(args.build64)
    tmp = tempfile.mkdtemp(prefix="vtrl-check-zip.")
    try:
        release = make_zip("mingw", args.build32, os.path.join(tmp, "win32"))
        check_listing(release, "win32")
        with zipfile.ZipFile(release) as z:
            z.extract("vtrl.exe", os.path.join(tmp, "unzipped32"))
        check_build_checks(os.path.join(tmp, "unzipped32", "vtrl.exe"), "i386", tmp)

        # Where the kernel runs 32-bit code, Wine runs the release zip itself.
        if runs_32bit_wine():
            run_unzipped(release, args.build32, tmp)
        else:
            twin = make_zip("mingw64", args.build64, os.path.join(tmp, "win64"))
            check_listing(twin, "win64")
            run_unzipped(twin, args.build64, tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("check_zip: all passed")


if __name__ == "__main__":
    main()
