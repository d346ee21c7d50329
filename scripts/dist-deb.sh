#!/bin/sh
# Builds the Debian package dist/vistrel_<version>_amd64.deb from the current
# tree, without touching the machine's package database.
# Usage: scripts/dist-deb.sh [--build DIR] [--out DIR]
#   --build DIR  the Release build folder (default build/deb-package)
#   --out DIR    where the .deb goes (default dist)
# SOURCE_DATE_EPOCH, when set, fixes every date and time in the package; by
# default it is the last commit's time, so two runs from the same commit give
# the same bytes.
#
# The package is a tree staged by `cmake --install` and packed by
# `dpkg-deb --root-owner-group --build`: the install rules stay the one list of
# what goes where, every byte of the control data is written here in plain
# sight, and dpkg-deb sorts the members and takes their times from the tree,
# so the result is reproducible. CPack's DEB generator writes its own control
# files and changelog handling (no changelog.Debian, no DEP-5 copyright), and
# dpkg-buildpackage would need a debian/ source package for a program that is
# built by CMake anyway.
set -eu
cd "$(dirname "$0")/.."
SRC=$(pwd -P)

BUILD=build/deb-package
OUT=dist
while [ $# -gt 0 ]; do
    case $1 in
        --build) BUILD=$2; shift 2 ;;
        --out) OUT=$2; shift 2 ;;
        *) echo "usage: $0 [--build DIR] [--out DIR]" >&2; exit 2 ;;
    esac
done

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
export LC_ALL=C TZ=UTC
umask 022

# The version and the maker's notice come from the program's one place. The
# file version (1.0.1.1) is the package's: it grows with every release, where
# the product version (1.00) may stay for a fix.
header_text() {
    sed -n "s/^#define $1 \"\\(.*\\)\"\$/\\1/p" core/version.h
}
UPSTREAM=$(header_text VTRL_FILE_VERSION_TEXT)
PRODUCT=$(header_text VTRL_PRODUCT_VERSION_TEXT)
COPYRIGHT=$(header_text VTRL_COPYRIGHT | sed 's/^Copyright (C) //')
if [ -z "$UPSTREAM" ] || [ -z "$PRODUCT" ] || [ -z "$COPYRIGHT" ]; then
    echo "core/version.h: no version or copyright found" >&2
    exit 1
fi
VERSION="$UPSTREAM-1"
PACKAGE=vistrel
ARCH=$(dpkg --print-architecture)
MAINTAINER="Vistrel maintainers <maintainers@vistrel.invalid>"

# Release build of the program alone, with Debian's hardening flags; the
# source and build folders are mapped away so no path of this machine stays in
# the program.
mkdir -p "$BUILD"
BUILD_ABS=$(cd "$BUILD" && pwd -P)
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
MAP="-ffile-prefix-map=$SRC=. -ffile-prefix-map=$BUILD_ABS=."
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
CFLAGS="$(dpkg-buildflags --get CFLAGS) $CPPFLAGS $MAP"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS $MAP"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DPython3_EXECUTABLE=/usr/bin/python3 \
    -DCMAKE_C_FLAGS="$CFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
    -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" >/dev/null
# The program file and the resident library it loads.
cmake --build "$BUILD" --target vtrl -j"${JOBS:-2}"

WORK=$(mktemp -d /tmp/vistrel-deb.XXXXXX)
trap 'rm -rf "$WORK"' EXIT INT TERM
# dpkg-shlibdeps expects the package's tree at debian/<package>, with its
# DEBIAN folder.
ROOT="$WORK/debian/$PACKAGE"
DOC="$ROOT/usr/share/doc/$PACKAGE"
mkdir -p "$ROOT/DEBIAN"
DESTDIR="$ROOT" cmake --install "$BUILD" >/dev/null
# The resident library's place, as GNUInstallDirs lays out a /usr prefix on Debian.
LIBRARY="usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/vtrl/libvtrl-resident.so"
[ -f "$ROOT/$LIBRARY" ] || { echo "the install put no $LIBRARY" >&2; exit 1; }
# Stripped as Debian strips programs and libraries (what dh_strip does).
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$ROOT/usr/bin/vtrl" "$ROOT/$LIBRARY"
gzip -9n "$ROOT/usr/share/man/man1/vtrl.1"

mkdir -p "$DOC"
cat >"$DOC/copyright" <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Vistrel

Files: *
Copyright: $COPYRIGHT
License: freeware
 Vistrel is given away by its maker as freeware (フリーソフト), free of
 charge. The maker has published no other licence terms.
EOF
DATE=$(date -u -R -d "@$SOURCE_DATE_EPOCH")
cat >"$WORK/changelog" <<EOF
$PACKAGE ($VERSION) unstable; urgency=medium

  * Vistrel $PRODUCT (file version $UPSTREAM) for Debian desktops.

 -- $MAINTAINER  $DATE
EOF
gzip -9n <"$WORK/changelog" >"$DOC/changelog.Debian.gz"

# Dependencies from the libraries the program file and its resident library
# link, with the versions their shlibs files ask for.
cat >"$WORK/debian/control" <<EOF
Source: $PACKAGE

Package: $PACKAGE
Architecture: any
EOF
DEPENDS=$(cd "$WORK" && dpkg-shlibdeps -O "debian/$PACKAGE/usr/bin/vtrl" "debian/$PACKAGE/$LIBRARY" |
    sed -n 's/^shlibs:Depends=//p')
if [ -z "$DEPENDS" ]; then
    echo "dpkg-shlibdeps found no dependencies" >&2
    exit 1
fi

# Every directory 0755 and file 0644 (the library too: it is loaded, never
# executed) but the program; every time the same.
find "$ROOT" -type d -exec chmod 0755 {} +
find "$ROOT" -type f -exec chmod 0644 {} +
chmod 0755 "$ROOT/usr/bin/vtrl"

# What dpkg-gencontrol counts: each file's size in KiB rounded up, one for
# anything else.
INSTALLED_SIZE=$(find "$ROOT" -mindepth 1 -path "$ROOT/DEBIAN" -prune -o -printf '%y %s\n' |
    awk '$1 == "f" { n += int(($2 + 1023) / 1024); next } { n += 1 } END { print n }')

cat >"$ROOT/DEBIAN/control" <<EOF
Package: $PACKAGE
Version: $VERSION
Architecture: $ARCH
Maintainer: $MAINTAINER
Installed-Size: $INSTALLED_SIZE
Depends: $DEPENDS
Recommends: qt6-wayland, xdg-desktop-portal
Section: graphics
Priority: optional
Description: resident screen capture at one key press
 Vistrel lives in the notification area and, at one global key (Print
 Screen, F12 or Home), saves the screen or the active window as a
 numbered BMP or JPEG file, or prints it. Its menus and messages are in
 Japanese.
 .
 It runs on X11 and on Wayland desktops; there it copies the screen
 through the compositor's capture protocol or the desktop's screenshot
 portal, and "vtrl --capture" can be bound to a key in the desktop's
 keyboard settings.
EOF
(cd "$ROOT" && find usr -type f | sort | xargs md5sum) >"$ROOT/DEBIAN/md5sums"
chmod 0644 "$ROOT/DEBIAN/control" "$ROOT/DEBIAN/md5sums"

# Every time is SOURCE_DATE_EPOCH: a file's own time depends on when the tree
# was checked out or built, so clamping alone would not do.
find "$ROOT" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +

mkdir -p "$OUT"
DEB="$OUT/${PACKAGE}_${VERSION}_$ARCH.deb"
dpkg-deb --root-owner-group -Zxz --build "$ROOT" "$DEB" >/dev/null
echo "$DEB"
