#!/bin/sh
# Runs a command with a throwaway Wine prefix, HOME, XDG_* folders and a
# private Xvfb display, all removed afterwards: nothing reaches the machine's
# home folder. Usage: with-wine-env.sh [--64] command [args...]
# Exports VTRL_WINE (the loader to run a program with) and VTRL_WINE_BITS
# (32, or 64 where this machine's kernel cannot run 32-bit code or --64 asks
# for a 64-bit prefix, to run x86_64 builds).
set -eu
bits=
if [ "${1:-}" = --64 ]; then bits=64; shift; fi

WORK=$(mktemp -d /tmp/vtrl-wine.XXXXXX)
# Wine links the prefix's user folders into HOME and keeps its caches under XDG_*.
. "$(dirname "$0")/../private-home.sh"
private_home "$WORK"
export WINEPREFIX="$WORK/prefix"
export WINEDEBUG=-all
# No Mono or Gecko install, and no menu builder: it writes desktop entries and
# MIME types into the home folder.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# No session bus unless a test starts its own.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-session-bus"
unset WAYLAND_DISPLAY 2>/dev/null || true
# No CUPS server unless a test starts its own: Wine never reaches the machine's.
export CUPS_SERVER="$WORK/no-cups.sock"

if [ -z "$bits" ] && [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
    export WINEARCH=win32 VTRL_WINE_BITS=32 VTRL_WINE=/usr/lib/wine/wine
    WINESERVER=/usr/lib/wine/wineserver32
else
    export WINEARCH=win64 VTRL_WINE_BITS=64 VTRL_WINE=/usr/lib/wine/wine64
    export WINELOADER=/usr/lib/wine/wine64
    WINESERVER=/usr/lib/wine/wineserver64
fi
export WINESERVER

# A free display number.
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
export DISPLAY=":$n"

cleanup() {
    "$WINESERVER" -k >/dev/null 2>&1 || true
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

i=0
while [ ! -e "/tmp/.X11-unix/X$n" ]; do
    i=$((i + 1))
    if [ "$i" -gt 100 ]; then echo "Xvfb did not start" >&2; cat "$WORK/xvfb.log" >&2; exit 1; fi
    sleep 0.1
done

"$VTRL_WINE" wineboot --init >"$WORK/boot.log" 2>&1 || { cat "$WORK/boot.log" >&2; exit 1; }
"$WINESERVER" -w
# A crash ends the process at once instead of waiting behind Wine's debugger.
"$VTRL_WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d 'no-such-debugger.exe' /f >/dev/null 2>&1
"$VTRL_WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 1 /f >/dev/null 2>&1
# Japanese texts: link the system fonts to the CJK font installed from Debian's
# packages, and let "MS UI Gothic" fall back to it.
for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "MS Sans Serif"; do
    "$VTRL_WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$face" /t REG_MULTI_SZ /d 'ipag.ttf,IPAGothic' /f >/dev/null 2>&1
done
"$VTRL_WINE" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' /t REG_SZ /d 'IPAGothic' /f >/dev/null 2>&1
# One server for the whole run makes every later start fast.
"$WINESERVER" -p >/dev/null 2>&1 || true

status=0
"$@" || status=$?
exit "$status"
