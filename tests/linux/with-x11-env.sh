#!/bin/sh
# Runs a command on a private Xvfb display with a throwaway HOME, XDG_* folders
# and XDG_RUNTIME_DIR, all removed afterwards; the machine's own display,
# session bus, printers and home folder are never seen.
# Usage: with-x11-env.sh [--screen WxH] command [args...]
set -eu

SCREEN=1024x768
if [ "${1:-}" = "--screen" ]; then
    SCREEN=$2
    shift 2
fi

WORK=$(mktemp -d /tmp/vtrl-x11.XXXXXX)
chmod 755 "$WORK"
. "$(dirname "$0")/../private-home.sh"
private_home "$WORK"
# No session bus unless a test starts its own; Qt and libraries then cannot
# reach (or autolaunch) the machine's.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-session-bus"
# No CUPS server unless a test starts its own.
export CUPS_SERVER="$WORK/no-cups.sock"
unset WAYLAND_DISPLAY XDG_SESSION_TYPE SESSION_MANAGER 2>/dev/null || true

# Xvfb picks a free display itself and writes its number to the descriptor.
# -noreset: what a client sets on the server (RandR monitors from xrandr)
# stays when that client disconnects; without it the server resets whenever
# its last client goes.
Xvfb -displayfd 3 -screen 0 "${SCREEN}x24" -nolisten tcp -noreset 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!

cleanup() {
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

i=0
while ! grep -q '[0-9]' "$WORK/display" 2>/dev/null; do
    i=$((i + 1))
    if [ "$i" -gt 200 ] || ! kill -0 "$XVFB_PID" 2>/dev/null; then
        echo "Xvfb did not start" >&2
        cat "$WORK/xvfb.log" >&2
        exit 1
    fi
    sleep 0.05
done
export DISPLAY=":$(tr -dc 0-9 <"$WORK/display")"
export VTRL_X11_WORK="$WORK"

status=0
"$@" || status=$?
exit "$status"
