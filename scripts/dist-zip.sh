#!/bin/sh
# Makes the Windows zip: vtrl.exe (stripped) and its read-me in Japanese and
# English, after checking that the exe needs no DLL beyond Windows' own and
# carries the version record of core/version.h.
# Usage: scripts/dist-zip.sh [--preset mingw|mingw64] [--build DIR] [--out DIR]
#   --preset  mingw (i686, the release: vistrel-<version>-win32.zip) or
#             mingw64 (x86_64, vistrel-<version>-win64.zip, for Wine on
#             machines that run no 32-bit code)
#   --build   the build folder (default: the preset's, build/<preset>);
#             configured when new, and only the target vtrl is built
#   --out     where the zip goes (default: dist)
# <version> is VTRL_PRODUCT_VERSION_TEXT, the version the program shows.
# SOURCE_DATE_EPOCH (default: the last commit's time) is every file's time in
# the zip, so two runs from one commit give the same bytes.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PYTHON=/usr/bin/python3
PRESET=mingw
BUILD=
OUT=$ROOT/dist
while [ $# -gt 0 ]; do
    case "$1" in
        --preset) PRESET=${2:?}; shift 2 ;;
        --build) BUILD=${2:?}; shift 2 ;;
        --out) OUT=${2:?}; shift 2 ;;
        *) echo "usage: $0 [--preset mingw|mingw64] [--build DIR] [--out DIR]" >&2; exit 2 ;;
    esac
done
case "$PRESET" in
    mingw) TRIPLET=i686-w64-mingw32 ARCH=i386 SUFFIX=win32 ;;
    mingw64) TRIPLET=x86_64-w64-mingw32 ARCH=x86-64 SUFFIX=win64 ;;
    *) echo "unknown preset $PRESET" >&2; exit 2 ;;
esac
BUILD=$(realpath -m "${BUILD:-$ROOT/build/$PRESET}")
# The zip is made inside a staging folder: the output named from here.
OUT=$(realpath -m "$OUT")
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$ROOT" log -1 --format=%ct)
fi

VERSION_H=$ROOT/core/version.h
macro() { "$PYTHON" "$ROOT/scripts/check-win-exe.py" macro "$VERSION_H" "$1"; }
VERSION=$(macro VTRL_PRODUCT_VERSION_TEXT)
NOTICE=$(macro VTRL_NOTICE)
ZIP=vistrel-$VERSION-$SUFFIX.zip

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    (cd "$ROOT" && cmake --preset "$PRESET" -B "$BUILD" >/dev/null)
fi
cmake --build "$BUILD" -j2 --target vtrl >/dev/null
EXE=$BUILD/app/vtrl.exe

STAGE=$(mktemp -d "${TMPDIR:-/tmp}/vtrl-zip.XXXXXX")
trap 'rm -rf "$STAGE"' EXIT INT TERM
mkdir "$STAGE/files"
# The static C++ runtime brings its debugging sections; the user needs none.
# -p keeps the header's zero time: without it strip writes the time of day.
"$TRIPLET-strip" --strip-all -p -o "$STAGE/files/vtrl.exe" "$EXE"
"$PYTHON" "$ROOT/scripts/check-win-exe.py" check "$STAGE/files/vtrl.exe" "$VERSION_H" --arch "$ARCH"

# Read-mes as Notepad expects them: CRLF line ends, UTF-8 with a BOM (older
# Notepads take a file without one for the system's code page).
for lang in ja en; do
    "$PYTHON" - "$ROOT/app/res/readme-$lang.txt" "$STAGE/files/readme-$lang.txt" "$VERSION" "$NOTICE" <<'EOF'
import sys
source, target, version, notice = sys.argv[1:]
text = open(source, encoding="utf-8").read().replace("@VERSION@", version).replace("@NOTICE@", notice)
if "@" in text:
    sys.exit("%s: a placeholder is left" % source)
open(target, "w", encoding="utf-8-sig", newline="\r\n").write(text)
EOF
done

# Same names, modes, times and order on every run; zip writes DOS times in
# local time, hence UTC; -X drops owner ids and extra time fields, -D the
# directory entries.
cd "$STAGE/files"
chmod 0644 readme-*.txt
chmod 0755 vtrl.exe
TZ=UTC0 touch -d "@$SOURCE_DATE_EPOCH" -- *
printf '%s\n' * | LC_ALL=C sort | TZ=UTC0 zip -X -D -9 -q "$STAGE/$ZIP" -@
mkdir -p "$OUT"
mv -f "$STAGE/$ZIP" "$OUT/$ZIP"
echo "$OUT/$ZIP: $(wc -c <"$OUT/$ZIP") bytes"
