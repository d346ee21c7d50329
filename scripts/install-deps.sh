#!/bin/sh
# Installs everything the build and the tests need, from Debian's packages.
# Idempotent: when every package is present it only checks and returns.
set -eu

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

PACKAGES="
cmake make g++ pkg-config ninja-build
g++-mingw-w64-i686-posix g++-mingw-w64-i686-win32 mingw-w64-i686-dev
g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
nasm dpkg-dev
googletest libgtest-dev libgmock-dev libbenchmark-dev
libjpeg62-turbo-dev libjpeg-turbo-progs
wine wine32:i386 wine64
xvfb xdotool x11-utils imagemagick python3
cups cups-bsd printer-driver-cups-pdf poppler-utils libcups2 libcups2:i386
fonts-ipafont-gothic
"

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

# The mingw build of libjpeg is made from Debian's source package, which needs deb-src.
SRC_LIST=/etc/apt/sources.list.d/vistrel-src.sources
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    $SUDO tee "$SRC_LIST" >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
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
