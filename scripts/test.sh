#!/bin/sh
# Sets up a fresh Debian machine, builds everything and runs every test:
# native unit tests (plain and under ASan/UBSan), the native X11 program with
# its Linux-side and end-to-end tests on private Xvfb screens, a short fuzzing
# run, the Windows build, and the Windows-side and end-to-end tests under Wine;
# then the native build and tests again in a Debian 13 root of the run's own.
# Usage: scripts/test.sh
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# The run touches nothing of the machine's home folder: every step sees a HOME
# and XDG folders of its own (the suites' wrappers make fresh ones again), and
# the real home folder is listed before and after; any difference fails the
# run. Listed are the names at its top (a new or removed entry) and, whole,
# the folders where desktop programs, Wine, fontconfig, the session bus and
# CUPS's cups-pdf write. The rest of the home belongs to other tools that may
# work beside the run, and the checkout is the run's own.
REAL_HOME=${HOME:?}
RUN=$(mktemp -d /tmp/vtrl-test-run.XXXXXX)
trap 'rm -rf "$RUN"' EXIT INT TERM
list_home() {
    {
    find "$REAL_HOME" -mindepth 1 -maxdepth 1 -printf 'name %p\n'
    for d in .config .local .cache .wine .dbus .pki .fontconfig .Xauthority .ICEauthority .xsession-errors .mime.types Desktop PDF Pictures; do
        [ -e "$REAL_HOME/$d" ] || continue
        find "$REAL_HOME/$d" -xdev -path "$PWD" -prune -o -printf '%y %m %U %s %T@ %p\n'
    done
    } | LC_ALL=C sort
}
list_home >"$RUN/home-before"
. tests/private-home.sh
private_home "$RUN"
# Debian's python3 for the build's scripts too: a python3 found first on the
# PATH may be another, or (pyenv's) look for its files under HOME.
PYTHON=/usr/bin/python3

echo "== native: portable code and unit tests; the X11 program vtrl, its Linux-side and end-to-end tests"
cmake --preset native -DPython3_EXECUTABLE="$PYTHON" >/dev/null
cmake --build --preset native
ctest --preset native

echo "== native under AddressSanitizer and UndefinedBehaviorSanitizer: unit tests"
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan

echo "== fuzzing: number texts, registry reads, field rules, the settings file's format"
scripts/fuzz.sh

echo "== Windows (i686): vtrl.exe"
cmake --preset mingw >/dev/null
cmake --build --preset mingw

# The x86_64 build as well: the Windows-side tests' build where this machine
# runs no 32-bit code, and the display-scale cases' where 32-bit Wine cannot
# place a window at a scale (tests/e2e/run_display_scale.py).
echo "== Windows (x86_64): vtrl.exe"
cmake --preset mingw64 >/dev/null
cmake --build --preset mingw64

# Windows programs run under Wine: the i686 build where this machine runs
# 32-bit code, otherwise the same sources built for x86_64 under 64-bit Wine.
if [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
    WINDOWS_PRESET=mingw
else
    echo "== this kernel runs no 32-bit code: Windows-side tests use the x86_64 build"
    WINDOWS_PRESET=mingw64
fi

echo "== Windows-side tests under Wine ($WINDOWS_PRESET)"
tests/win/with-wine-env.sh ctest --preset "$WINDOWS_PRESET"
echo "== the display-scale cases: where they ran, and why"
cat "build/$WINDOWS_PRESET/e2e-artifacts/display-scale/verdict.txt"

echo "== the release artefacts (scripts/dist.sh): the Debian package and the Windows zip"
scripts/dist.sh
echo "== the Debian package: places and modes, lintian, desktop entries, manual page, the unpacked vtrl capturing"
tests/package/check_deb.sh dist/vistrel_*_amd64.deb
echo "== the Windows zip: listing, read-mes, build-time checks, the unzipped exe capturing under Wine"
"$PYTHON" tests/package/check_zip.py

# ---- The Debian 13 leg: the same sources built with -Werror and the native
# suites run in a Debian 13 root the step makes under build/debian13, and the
# package above installed there. Its own step; this block alone switches it.
echo "== Debian 13 (scripts/test-debian13.sh): a root of its own, the build, the native tests, the package"
scripts/test-debian13.sh dist/vistrel_*_amd64.deb
# ---- end of the Debian 13 leg

echo "== the real home folder ($REAL_HOME) after the run"
list_home >"$RUN/home-after"
if ! diff -u "$RUN/home-before" "$RUN/home-after"; then
    echo "FAILED: the run changed the home folder (lines above: type, mode, owner, size, time, path)"
    exit 1
fi
echo "unchanged: $(wc -l <"$RUN/home-after") entries"
