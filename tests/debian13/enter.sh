#!/bin/sh
# Runs a command inside the Debian 13 root, in mount, network and process
# namespaces of its own, so nothing of the host changes: the root is seen
# through an overlay whose changes live in memory and vanish with the
# command, the checkout is bound in at its own path (the build there writes
# to the same sources and build folders) and is the one folder of the host
# seen there, /tmp, /run and /dev/shm are fresh,
# the network is a loopback of its own (X servers' abstract sockets cannot
# meet the host's), and whatever the command leaves running ends with it.
# Usage: tests/debian13/enter.sh ROOT CMD...   (CMD runs in the checkout)
set -eu
[ $# -ge 2 ] || { echo "usage: $0 ROOT CMD..." >&2; exit 2; }
ROOT=$(cd "$1" && pwd)
shift
CHECKOUT=$(cd "$(dirname "$0")/../.." && pwd)
[ -x "$ROOT/usr/bin/python3" ] || { echo "enter: $ROOT is no made root (tests/debian13/make-root.sh)" >&2; exit 2; }

# The overlay's mount point: an empty folder of the host's /tmp, the one
# trace, removed when the command ends.
SCRATCH=$(mktemp -d /tmp/vtrl-deb13.XXXXXX)
rc=0
unshare --mount --propagation private --net --pid --fork -- sh -euc '
    R=$1 C=$2 S=$3
    shift 3
    mount -t tmpfs -o mode=755 tmpfs "$S"
    mkdir "$S/upper" "$S/work" "$S/root"
    mount -t overlay overlay -o "lowerdir=$R,upperdir=$S/upper,workdir=$S/work" "$S/root"
    M=$S/root
    mount -t proc proc "$M/proc"
    mount --rbind /sys "$M/sys" && mount --make-rslave "$M/sys"
    mount --rbind /dev "$M/dev" && mount --make-rslave "$M/dev"
    mount -t tmpfs -o mode=1777 tmpfs "$M/dev/shm"
    mount -t tmpfs -o mode=755 tmpfs "$M/run"
    mount -t tmpfs -o mode=1777 tmpfs "$M/tmp"
    mkdir -p "$M$C"
    mount --bind "$C" "$M$C"
    ip link set lo up
    # The root becomes the namespace'"'"'s own (not a chroot): a process that
    # joins the namespace later (nsenter --mount) lands in it too, and the
    # host'"'"'s folders are out of reach.
    mkdir "$M/.host"
    cd "$M"
    pivot_root . .host
    umount -l /.host
    rmdir /.host
    exec /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        TERM="${TERM:-dumb}" /usr/bin/python3 "$C/tests/debian13/init.py" "$C" "$@"
' enter "$ROOT" "$CHECKOUT" "$SCRATCH" "$@" || rc=$?
rmdir "$SCRATCH"
exit "$rc"
