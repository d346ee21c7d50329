#!/bin/sh
# The Debian 13 leg of the test command: makes (or finds made) a Debian 13
# root under build/debian13 from this machine's own Debian mirror, builds the
# checkout there with -Werror into build/native-debian13, runs the native
# suites there, and installs the Debian package built on this machine there.
# Everything inside runs in namespaces of its own (tests/debian13/enter.sh):
# the host's mounts, network and processes stay as they were.
# Usage: scripts/test-debian13.sh [DEB]   (DEB: dist/vistrel_*_amd64.deb to install)
set -eu
cd "$(dirname "$0")/.."
DEB=${1:-}
ROOT=build/debian13/root
if [ -n "$DEB" ]; then
    [ -f "$DEB" ] || { echo "no package $DEB" >&2; exit 2; }
    # The root sees the checkout alone.
    case $(realpath "$DEB") in
        "$(pwd -P)"/*) DEB=$(realpath --relative-to=. "$DEB") ;;
        *) echo "the package $DEB must lie inside the checkout" >&2; exit 2 ;;
    esac
fi

step_start=0
step() { step_start=$(date +%s); echo "== debian 13: $*"; }
took() { echo "   ($(($(date +%s) - step_start)) s)"; }
mounts_before=$(cat /proc/self/mountinfo)
run_start=$(date +%s)

step "the root (tests/debian13/make-root.sh)"
tests/debian13/make-root.sh "$ROOT"
took

step "configure and build with -Werror (build/native-debian13)"
tests/debian13/enter.sh "$ROOT" sh -euc '
    cmake --preset native-debian13 -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
    cmake --build --preset native-debian13'
took

# A failed step is told at the end: the later ones still run.
failed=""
# Two at a time: the serial X11 end-to-end entry sets the pace, and every
# other entry keeps to sessions of its own.
step "native tests"
tests/debian13/enter.sh "$ROOT" ctest --preset native-debian13 -j2 || failed="$failed, native tests"
took

if [ -n "$DEB" ]; then
    step "the package built here, installed there ($DEB)"
    tests/debian13/enter.sh "$ROOT" tests/debian13/package-check.sh "$DEB" || failed="$failed, the package"
    took
fi

if [ "$(cat /proc/self/mountinfo)" != "$mounts_before" ]; then
    failed="$failed, the host's mount table changed"
fi
if [ -n "$failed" ]; then
    echo "FAILED: debian 13: ${failed#, } ($(($(date +%s) - run_start)) s)"
    exit 1
fi
echo "== debian 13: done in $(($(date +%s) - run_start)) s; the host's mount table as before"
