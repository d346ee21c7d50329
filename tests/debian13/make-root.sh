#!/bin/sh
# Makes a Debian 13 (trixie) root with everything the build and the tests
# need, from the Debian mirror this machine's own apt sources name, and keeps
# it under the checkout's build folder. It is made again only when what it
# would hold changes: the package list and the call are kept beside it.
# Usage: tests/debian13/make-root.sh [ROOT]   (default build/debian13/root)
set -eu
cd "$(dirname "$0")/../.."
CHECKOUT=$PWD
ROOT=${1:-$CHECKOUT/build/debian13/root}
SUITE=trixie
STAMP=$ROOT.stamp

# The mirror: the URIs of the machine's own deb entry for its release's main
# suite (deb822 stanzas first, then one-line entries).
HOST_CODENAME=$(. /etc/os-release && echo "$VERSION_CODENAME")
MIRROR=$(awk -v codename="$HOST_CODENAME" '
    function flush() {
        if (deb && suite && uris != "" && found == "") found = uris
        deb = 0; suite = 0; uris = ""
    }
    /^[[:space:]]*$/ { flush(); next }
    /^#/ { next }
    /^Types:/ { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
    /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == codename) suite = 1 }
    /^URIs:/ { uris = $2 }
    END { flush(); if (found != "") print found }
' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
if [ -z "$MIRROR" ]; then
    MIRROR=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | awk -v codename="$HOST_CODENAME" '
        $1 == "deb" { u = ""; for (i = 2; i <= NF; i++) { if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; continue } if (u == "") u = $i; else if ($i == codename) { print u; exit } } }' || true)
fi
if [ -z "$MIRROR" ]; then
    echo "make-root: no deb entry for $HOST_CODENAME in this machine's apt sources to take the mirror from" >&2
    exit 1
fi

command -v mmdebstrap >/dev/null || { echo "make-root: no mmdebstrap (scripts/install-deps.sh installs it)" >&2; exit 1; }
PACKAGES=$(scripts/install-deps.sh --list "$SUITE" | sort -u | tr '\n' ',' | sed 's/,$//')
# What the root is made from, bar the mirror (the same archive under any name).
WANT=$(printf 'mmdebstrap --variant=apt --architectures=amd64,i386 --skip=cleanup/apt/lists %s\n%s\n' "$SUITE" "$PACKAGES")
if [ -f "$STAMP" ] && [ -d "$ROOT/usr" ] && [ "$(cat "$STAMP")" = "$WANT" ]; then
    echo "debian13 root: up to date ($ROOT)"
    exit 0
fi

# Made beside the old one and moved into place whole, so a root cut short is
# never taken for a made one.
rm -f "$STAMP"
NEW=$ROOT.new
rm -rf "$NEW" "$ROOT.old"
mkdir -p "$(dirname "$ROOT")"
echo "debian13 root: making $ROOT ($SUITE, $(printf '%s\n' "$PACKAGES" | tr ',' '\n' | wc -l) packages and their dependencies)"
# mmdebstrap mounts /proc, /sys and /dev into the root while it works: in
# a mount namespace of its own, so none of it reaches the host's mount table,
# and in a process namespace, so nothing a package's scripts start outlives it.
unshare --mount --propagation private --pid --fork --kill-child -- \
    mmdebstrap --quiet --variant=apt --architectures=amd64,i386 --skip=cleanup/apt/lists \
    --include="$PACKAGES" "$SUITE" "$NEW" "deb $MIRROR $SUITE main"
[ ! -e "$ROOT" ] || mv "$ROOT" "$ROOT.old"
mv "$NEW" "$ROOT"
rm -rf "$ROOT.old"
printf '%s\n' "$WANT" >"$STAMP"
echo "debian13 root: made, $(du -sh "$ROOT" | cut -f1)"
