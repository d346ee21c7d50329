#!/bin/sh
# Installs everything the build and the tests need, from Debian's packages.
# Idempotent: when every package is present it only checks and returns.
# Usage: scripts/install-deps.sh
#        scripts/install-deps.sh --list [CODENAME]   prints the names, one a line,
#        for this release or the one named, and installs nothing
set -eu

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
CODENAME=$(. /etc/os-release && echo "$VERSION_CODENAME")
LIST=0
if [ "${1:-}" = --list ]; then
    LIST=1
    CODENAME=${2:-$CODENAME}
fi

# The names that differ between the releases the project builds on: the wlr
# protocols left the wayland-protocols crate, CUPS's library was renamed for
# the 64-bit time ABI, and KWin 6 reads KF6's service cache.
case "$CODENAME" in
bookworm)
    RELEASE_PACKAGES="libcups2 libcups2:i386 librust-wayland-protocols-dev
        qtwayland5 libkf5globalaccel-bin libkf5service-bin" ;;
*)
    RELEASE_PACKAGES="libcups2t64 libcups2t64:i386 librust-wayland-protocols-wlr-dev
        libkf6service-bin" ;;
esac

PACKAGES="
cmake make g++ pkg-config ninja-build
g++-mingw-w64-i686-posix g++-mingw-w64-i686-win32 mingw-w64-i686-dev
g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
nasm dpkg-dev
googletest libgtest-dev libgmock-dev libbenchmark-dev
clang libclang-rt-dev llvm
libjpeg62-turbo-dev libjpeg-turbo-progs
wine wine32:i386 wine64
xvfb xdotool x11-utils x11-xserver-utils imagemagick python3 python3-pytest
cups cups-bsd printer-driver-cups-pdf poppler-utils
fonts-ipafont-gothic
qt6-base-dev qt6-qpa-plugins libxcb1-dev libxcb-shm0-dev libxcb-keysyms1-dev libxcb-randr0-dev xdg-user-dirs trayer
libxcb-xtest0-dev python3-xlib python3-pyatspi gir1.2-atspi-2.0 python3-gi at-spi2-core dbus
libwayland-dev libwayland-bin wayland-protocols qt6-wayland xdg-desktop-portal-dev
sway xwayland grim wtype xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk pipewire
kwin-wayland xdg-desktop-portal-kde
gnome-shell gjs xdg-desktop-portal-gnome gnome-settings-daemon
desktop-file-utils lintian zip unzip man-db fakeroot
iproute2 mmdebstrap
$RELEASE_PACKAGES
"
if [ "$LIST" = 1 ]; then
    # shellcheck disable=SC2086
    printf '%s\n' $PACKAGES
    exit 0
fi

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
        missing="$missing $p"
    fi
done

need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
    need_update=1
fi

# The mingw build of libjpeg is made from Debian's source package, which needs
# deb-src entries. They are derived from the machine's own apt sources: the
# entries for this release's main suite, repeated with the deb-src type.
SRC_LIST=/etc/apt/sources.list.d/vistrel-src.sources
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources && ! grep -qs '^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/*.list; then
    # deb822 stanzas (blank-line separated) whose Suites name this release.
    SRC=$(awk -v codename="$CODENAME" '
        function flush() {
            if (stanza != "" && deb && suite) { sub(/^Types:.*$/, "Types: deb-src", types); print types stanza "\n" }
            stanza = ""; types = ""; deb = 0; suite = 0
        }
        /^[[:space:]]*$/ { flush(); next }
        /^#/ { next }
        /^Types:/ { types = $0; deb = ($0 ~ /[[:space:]]deb([[:space:]]|$)/); next }
        /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == codename) suite = 1 }
        { stanza = stanza "\n" $0 }
        END { flush() }
    ' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
    # One-line entries of sources.list in the same way.
    LINES=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        awk -v codename="$CODENAME" '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i == codename) { $1 = "deb-src"; print; break } }' || true)
    if [ -n "$LINES" ]; then
        printf '%s\n' "$LINES" | $SUDO tee /etc/apt/sources.list.d/vistrel-src.list >/dev/null
    fi
    if [ -n "$SRC" ]; then
        printf '%s\n' "$SRC" | $SUDO tee "$SRC_LIST" >/dev/null
    fi
    if [ -z "$LINES" ] && [ -z "$SRC" ]; then
        echo "no apt source for $CODENAME to take deb-src entries from" >&2
        exit 1
    fi
    need_update=1
fi

if [ -n "$missing" ] || [ "$need_update" = 1 ]; then
    $SUDO apt-get update -qq
fi
if [ -n "$missing" ]; then
    echo "installing:$missing"
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
echo "dependencies present"
