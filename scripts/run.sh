#!/bin/sh
# Sets up a fresh Debian machine, builds Vistrel and runs it.
#   scripts/run.sh            the native X11 program vtrl: on the current display
#                             ($DISPLAY) until Exit in its tray menu; without a
#                             display, on a private Xvfb with a tray, where Print
#                             Screen is pressed for you and the capture reported.
#   scripts/run.sh --windows  vtrl.exe under Wine, in the same two ways.
set -eu
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--windows" ]; then
    exec scripts/run-windows.sh
fi

scripts/install-deps.sh >/dev/null
# Debian's python3 (with python3-xlib) for the build's scripts and the demo: a
# python3 found first on the PATH may be another.
cmake --preset native -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build --preset native --target vtrl >/dev/null
VTRL="$PWD/build/native/linux/vtrl"

if [ -n "${DISPLAY:-}" ]; then
    echo "Starting $VTRL; choose Exit (終了) in its tray menu to end it."
    exec "$VTRL"
fi

exec tests/linux/with-x11-env.sh /usr/bin/python3 tests/e2e_x11/demo.py --vtrl "$VTRL" --artifacts "$PWD/build/native/demo"
