#!/bin/sh
# Runs a Windows program under Wine in the prefix and display that
# with-wine-env.sh prepared; prepares its own when called on its own.
set -eu
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ] || [ -z "${VTRL_WINE:-}" ]; then
    exec "$(dirname "$0")/with-wine-env.sh" "$0" "$@"
fi
exec "$VTRL_WINE" "$@"
