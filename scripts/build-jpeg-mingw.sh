#!/bin/sh
# Builds libjpeg-turbo for mingw-w64 from Debian's source package into a
# build-local prefix. Usage: build-jpeg-mingw.sh <work-dir> [i686|x86_64];
# the prefix is <work-dir>/prefix. Does nothing when the library is already there.
set -eu

WORK=$(realpath -m "${1:?usage: build-jpeg-mingw.sh <work-dir> [i686|x86_64]}")
ARCH="${2:-i686}"
case "$ARCH" in
    i686) PROCESSOR=X86 ;;
    x86_64) PROCESSOR=AMD64 ;;
    *) echo "unknown architecture $ARCH" >&2; exit 2 ;;
esac
PREFIX="$WORK/prefix"
if [ -f "$PREFIX/lib/libjpeg.a" ] && [ -f "$PREFIX/include/jpeglib.h" ]; then
    exit 0
fi

mkdir -p "$WORK"
cd "$WORK"
if ! ls -d libjpeg-turbo-*/ >/dev/null 2>&1; then
    apt-get source -qq --download-only libjpeg-turbo >"$WORK/source.log" 2>&1 ||
        { cat "$WORK/source.log"; exit 1; }
    dpkg-source -x --skip-patches libjpeg-turbo_*.dsc >>"$WORK/source.log" 2>&1 ||
        { cat "$WORK/source.log"; exit 1; }
fi
SRC=$(ls -d "$WORK"/libjpeg-turbo-*/ | head -n 1)

cat >"$WORK/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR $PROCESSOR)
set(CMAKE_C_COMPILER $ARCH-w64-mingw32-gcc-posix)
set(CMAKE_RC_COMPILER $ARCH-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$ARCH-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
EOF

cmake -S "$SRC" -B "$WORK/build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$WORK/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF -DWITH_SIMD=ON \
    -DCMAKE_ASM_NASM_COMPILER=nasm >"$WORK/configure.log" 2>&1 ||
    { cat "$WORK/configure.log"; exit 1; }
cmake --build "$WORK/build" -j"$(nproc)" >"$WORK/build.log" 2>&1 ||
    { tail -50 "$WORK/build.log"; exit 1; }
cmake --install "$WORK/build" >/dev/null
echo "libjpeg-turbo for mingw in $PREFIX"
