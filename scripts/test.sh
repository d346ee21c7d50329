#!/bin/sh
# Sets up a fresh Debian machine, builds everything and runs every test:
# native unit tests (plain and under ASan/UBSan), the native X11 program with
# its Linux-side and end-to-end tests on private Xvfb screens, a short fuzzing
# run, the Windows build, and the Windows-side and end-to-end tests under Wine.
# Usage: scripts/test.sh
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh

echo "== native: portable code and unit tests; the X11 program vtrl, its Linux-side and end-to-end tests"
cmake --preset native >/dev/null
cmake --build --preset native
ctest --preset native

echo "== native under AddressSanitizer and UndefinedBehaviorSanitizer: unit tests"
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan

echo "== fuzzing: number texts, registry reads, field rules"
scripts/fuzz.sh

echo "== Windows (i686): vtrl.exe"
cmake --preset mingw >/dev/null
cmake --build --preset mingw

# Windows programs run under Wine: the i686 build where this machine runs
# 32-bit code, otherwise the same sources built for x86_64 under 64-bit Wine.
if [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
    WINDOWS_PRESET=mingw
else
    echo "== this kernel runs no 32-bit code: Windows-side tests use the x86_64 build"
    WINDOWS_PRESET=mingw64
    cmake --preset mingw64 >/dev/null
    cmake --build --preset mingw64
fi

echo "== Windows-side tests under Wine ($WINDOWS_PRESET)"
tests/win/with-wine-env.sh ctest --preset "$WINDOWS_PRESET"
