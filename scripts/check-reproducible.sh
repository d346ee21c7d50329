#!/bin/sh
# Builds the Debian package twice from the current tree, each time from
# scratch in a build folder of its own, with the same SOURCE_DATE_EPOCH, and
# compares the two byte for byte. The two folders differ, so a path of the
# build left in the package fails too.
# Usage: scripts/check-reproducible.sh
set -eu
cd "$(dirname "$0")/.."
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH

OUT=$(mktemp -d /tmp/vistrel-repro.XXXXXX)
trap 'rm -rf "$OUT"' EXIT INT TERM
for run in a b; do
    rm -rf "build/deb-repro-$run"
    scripts/dist-deb.sh --build "build/deb-repro-$run" --out "$OUT/$run" >/dev/null
done
first=$(ls "$OUT"/a/*.deb)
second=$(ls "$OUT"/b/*.deb)
if ! cmp "$first" "$second"; then
    echo "FAILED: two builds differ; compare them with diffoscope or dpkg-deb -c" >&2
    exit 1
fi
echo "reproducible: $(basename "$first"), $(stat -c %s "$first") bytes, sha256 $(sha256sum "$first" | cut -d' ' -f1)"
