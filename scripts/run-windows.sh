#!/bin/sh
# Sets up a fresh Debian machine, builds vtrl.exe and runs it under Wine
# (scripts/run.sh --windows). With a display ($DISPLAY), the program starts
# there and keeps running until Exit in its tray menu. Without one, it runs on
# a private Xvfb screen, where a press of Print Screen is made for you and the
# saved capture is reported.
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh >/dev/null

# The i686 build where this machine runs 32-bit code, otherwise the x86_64 one.
if [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
    PRESET=mingw BITS=32
else
    PRESET=mingw64 BITS=64
fi
cmake --preset "$PRESET" >/dev/null
cmake --build --preset "$PRESET" --target vtrl vtrl_probe >/dev/null
VTRL="$PWD/build/$PRESET/app/vtrl.exe"
PROBE="$PWD/build/$PRESET/tests/e2e/vtrl_probe.exe"

if [ -n "${DISPLAY:-}" ]; then
    export WINEPREFIX="${WINEPREFIX:-$HOME/.local/share/vistrel/wine$BITS}"
    export WINEDEBUG="${WINEDEBUG:--all}"
    # No Mono or Gecko install prompts when the prefix is made, and no menu
    # entries of the prefix in the desktop's menus.
    export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
    if [ "$BITS" = 32 ]; then
        export WINEARCH=win32
        WINE=/usr/lib/wine/wine
    else
        export WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64
        WINE=/usr/lib/wine/wine64
    fi
    mkdir -p "$(dirname "$WINEPREFIX")"
    echo "Starting $VTRL in $WINEPREFIX; choose Exit (終了) in its tray menu to end it."
    exec "$WINE" "$VTRL"
fi

# Debian's python3, whose packages install-deps.sh installed (a python3 found
# first on the PATH may be another).
exec tests/win/with-wine-env.sh /usr/bin/python3 tests/e2e/demo.py --vtrl "$VTRL" --probe "$PROBE" \
    --artifacts "$PWD/build/$PRESET/e2e-artifacts"
