#!/bin/sh
# Makes the release artefacts into dist/: the Debian package
# (vistrel_<version>_amd64.deb) and the Windows zip
# (vistrel-<version>-win32.zip). SOURCE_DATE_EPOCH, when set, fixes every
# time stamp in them; by default it is the last commit's time, so two runs
# from the same commit give the same bytes.
set -eu
cd "$(dirname "$0")/.."
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
scripts/dist-deb.sh "$@"
scripts/dist-zip.sh "$@"
ls -l dist/
