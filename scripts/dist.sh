#!/bin/sh
# Makes the release artefacts into dist/ (or --out DIR): the Debian package
# (vistrel_<version>_amd64.deb, from a Release build in build/deb-package)
# and the Windows zip (vistrel-<version>-win32.zip, from the i686 build in
# build/mingw). SOURCE_DATE_EPOCH, when set, fixes every time stamp in them;
# by default it is the last commit's time, so two runs from the same commit
# give the same bytes.
set -eu
cd "$(dirname "$0")/.."
OUT=dist
while [ $# -gt 0 ]; do
    case $1 in
        --out) OUT=${2:?}; shift 2 ;;
        *) echo "usage: $0 [--out DIR]" >&2; exit 2 ;;
    esac
done
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
scripts/dist-deb.sh --out "$OUT"
scripts/dist-zip.sh --preset mingw --out "$OUT"
ls -l "$OUT"
