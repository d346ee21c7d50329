#!/bin/sh
# Inside the Debian 13 root (tests/debian13/enter.sh): the Debian package
# built on Debian 12 installs with apt from the root's own archive, its
# program answers, its manual page opens and its resident library loads on
# the root's Qt with every symbol found. The root's changes vanish with the
# namespace.
# Usage: tests/debian13/package-check.sh DEB
set -eu
DEB=$1
fail() { echo "FAILED: $*" >&2; exit 1; }
upstream=$(dpkg-deb -f "$DEB" Version | sed 's/-[^-]*$//')
# apt reads a local file given as a path.
case $DEB in /*) ;; *) DEB=./$DEB ;; esac
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$DEB" >/tmp/apt.log 2>&1 ||
    { cat /tmp/apt.log >&2; fail "apt-get install $DEB"; }
version=$(vtrl --version) || fail "vtrl --version failed"
case $version in
    *"($upstream)"*) ;;
    *) fail "vtrl --version: $version (package $upstream)" ;;
esac
man -P cat vtrl 2>/dev/null | grep -q vtrl || fail "man vtrl shows no page"
LIBRARY=/usr/lib/x86_64-linux-gnu/vtrl/libvtrl-resident.so
missing=$(ldd -r "$LIBRARY" 2>&1 | grep -e 'not found' -e 'undefined symbol' || true)
[ -z "$missing" ] || fail "$LIBRARY on this root: $missing"
echo "vistrel $upstream on Debian $(cat /etc/debian_version): $version; qt $(dpkg-query -W -f='${Version}' libqt6core6t64)"
