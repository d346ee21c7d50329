#!/bin/sh
# The program file loads no toolkit: it needs the C runtime alone (libstdc++
# is linked in); the resident library exports its one entry and nothing else.
# Usage: client_libraries.sh PATH/TO/vtrl PATH/TO/libvtrl-resident.so
set -eu
VTRL=$1
RESIDENT=$2
failures=0
needed=$(readelf -d "$VTRL" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
[ -n "$needed" ] || { echo "FAILED: no NEEDED entries read from $VTRL" >&2; failures=$((failures + 1)); }
for lib in $needed; do
    case $lib in
        libc.so.6 | libm.so.6 | ld-linux-x86-64.so.2) ;;
        *) echo "FAILED: $VTRL needs $lib" >&2; failures=$((failures + 1)) ;;
    esac
done
exported=$(nm -D --defined-only "$RESIDENT" | awk '{ print $3 }')
[ "$exported" = vtrl_resident_main ] || { echo "FAILED: $RESIDENT exports: $exported" >&2; failures=$((failures + 1)); }
echo "vtrl needs: $(echo $needed); the library exports: $(echo $exported)"
[ "$failures" -eq 0 ]
