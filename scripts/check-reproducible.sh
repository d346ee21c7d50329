#!/bin/sh
# Builds a release artefact twice from the current tree, each time from
# scratch in a build folder of its own (libjpeg included for the zip), with
# the same SOURCE_DATE_EPOCH, and compares the two byte for byte. The two
# folders differ, so a path of the build left in the artefact fails too.
# Usage: scripts/check-reproducible.sh [deb|zip [mingw|mingw64]]   (default: both)
set -eu
cd "$(dirname "$0")/.."
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH

OUT=$(mktemp -d /tmp/vistrel-repro.XXXXXX)
trap 'rm -rf "$OUT"' EXIT INT TERM

# check KIND EXT COMMAND...: COMMAND run twice with --build and --out added.
check() {
    kind=$1 ext=$2
    shift 2
    for run in a b; do
        rm -rf "build/$kind-repro-$run"
        "$@" --build "build/$kind-repro-$run" --out "$OUT/$kind-$run" >/dev/null
    done
    first=$(ls "$OUT/$kind-a/"*."$ext")
    second=$(ls "$OUT/$kind-b/"*."$ext")
    if ! cmp "$first" "$second"; then
        echo "FAILED: two builds differ; compare them with diffoscope" >&2
        exit 1
    fi
    rm -rf "build/$kind-repro-a" "build/$kind-repro-b"
    echo "reproducible: $(basename "$first"), $(stat -c %s "$first") bytes, sha256 $(sha256sum "$first" | cut -d' ' -f1)"
}

case "${1:-both}" in
    deb) check deb deb scripts/dist-deb.sh ;;
    zip) check zip zip scripts/dist-zip.sh --preset "${2:-mingw}" ;;
    both)
        check deb deb scripts/dist-deb.sh
        check zip zip scripts/dist-zip.sh --preset mingw
        ;;
    *) echo "usage: $0 [deb|zip [mingw|mingw64]]" >&2; exit 2 ;;
esac
