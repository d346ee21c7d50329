#!/bin/sh
# Builds the Windows zip twice from the current tree, each time from scratch
# in a build folder of its own (libjpeg included), with the same
# SOURCE_DATE_EPOCH, and compares the two byte for byte. The two folders
# differ, so a path of the build left in the exe fails too.
# Usage: scripts/check-reproducible-zip.sh [--preset mingw|mingw64]
set -eu
cd "$(dirname "$0")/.."
PRESET=mingw
case "${1:-}" in
    --preset) PRESET=${2:?} ;;
    "") ;;
    *) echo "usage: $0 [--preset mingw|mingw64]" >&2; exit 2 ;;
esac
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH

OUT=$(mktemp -d /tmp/vistrel-repro-zip.XXXXXX)
trap 'rm -rf "$OUT"' EXIT INT TERM
for run in a b; do
    rm -rf "build/zip-repro-$run"
    scripts/dist-zip.sh --preset "$PRESET" --build "build/zip-repro-$run" --out "$OUT/$run" >/dev/null
done
first=$(ls "$OUT"/a/*.zip)
second=$(ls "$OUT"/b/*.zip)
if ! cmp "$first" "$second"; then
    echo "FAILED: two builds differ; compare them with diffoscope, or unzip both and cmp the members" >&2
    exit 1
fi
rm -rf build/zip-repro-a build/zip-repro-b
echo "reproducible: $(basename "$first"), $(stat -c %s "$first") bytes, sha256 $(sha256sum "$first" | cut -d' ' -f1)"
