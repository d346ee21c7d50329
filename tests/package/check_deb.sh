#!/bin/sh
# Checks the Debian package end to end without installing it: unpacks it into
# a temporary root, holds every entry to the table below (place, mode, owner,
# time), reads its control fields, runs lintian, validates both desktop
# entries (the menu entry's Exec the package's own program, as KWin matches it),
# renders the manual page, checks that the program file needs no toolkit, and
# starts the unpacked vtrl (which loads its resident library from the unpacked
# tree) on a private X11 desktop to capture once.
# Usage: tests/package/check_deb.sh [PACKAGE.deb]
#   without an argument the package is built first (scripts/dist-deb.sh).
set -eu
cd "$(dirname "$0")/../.."
export LC_ALL=C.UTF-8

# A package given was made with a SOURCE_DATE_EPOCH of its own: its entries
# must share the time of its changelog. One built here must have this one's.
EPOCH=""
if [ $# -gt 0 ]; then
    DEB=$1
else
    if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
        SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
    fi
    export SOURCE_DATE_EPOCH
    EPOCH=$SOURCE_DATE_EPOCH
    DEB=$(scripts/dist-deb.sh | tail -n 1)
fi
[ -f "$DEB" ] || { echo "no package: $DEB" >&2; exit 1; }

WORK=$(mktemp -d /tmp/vistrel-check-deb.XXXXXX)
trap 'rm -rf "$WORK"' EXIT INT TERM
ROOT="$WORK/root"
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

echo "== $DEB ($(stat -c %s "$DEB") bytes)"

# Every entry of the package: mode and owner, then path. Nothing more, nothing less.
cat >"$WORK/expected" <<'EOF'
drwxr-xr-x root/root ./
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/vtrl
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./usr/lib/x86_64-linux-gnu/
drwxr-xr-x root/root ./usr/lib/x86_64-linux-gnu/vtrl/
-rw-r--r-- root/root ./usr/lib/x86_64-linux-gnu/vtrl/libvtrl-resident.so
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/applications/
-rw-r--r-- root/root ./usr/share/applications/vistrel.desktop
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/vistrel/
-rw-r--r-- root/root ./usr/share/doc/vistrel/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/vistrel/copyright
drwxr-xr-x root/root ./usr/share/icons/
drwxr-xr-x root/root ./usr/share/icons/hicolor/
drwxr-xr-x root/root ./usr/share/icons/hicolor/128x128/
drwxr-xr-x root/root ./usr/share/icons/hicolor/128x128/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/vistrel.png
drwxr-xr-x root/root ./usr/share/icons/hicolor/16x16/
drwxr-xr-x root/root ./usr/share/icons/hicolor/16x16/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/16x16/apps/vistrel.png
drwxr-xr-x root/root ./usr/share/icons/hicolor/32x32/
drwxr-xr-x root/root ./usr/share/icons/hicolor/32x32/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/vistrel.png
drwxr-xr-x root/root ./usr/share/icons/hicolor/48x48/
drwxr-xr-x root/root ./usr/share/icons/hicolor/48x48/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/vistrel.png
drwxr-xr-x root/root ./usr/share/icons/hicolor/64x64/
drwxr-xr-x root/root ./usr/share/icons/hicolor/64x64/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/64x64/apps/vistrel.png
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/vtrl.1.gz
drwxr-xr-x root/root ./usr/share/vistrel/
-rw-r--r-- root/root ./usr/share/vistrel/vistrel-autostart.desktop
EOF
dpkg-deb -c "$DEB" | awk '{ print $1, $2, $6 }' | sort -k3 >"$WORK/listed"
sort -k3 "$WORK/expected" >"$WORK/expected.sorted"
diff -u "$WORK/expected.sorted" "$WORK/listed" || fail "the package's entries differ from the table (- expected, + found)"

dpkg-deb -x "$DEB" "$ROOT"

# Every entry's time is the changelog's date (SOURCE_DATE_EPOCH).
dated=$(gzip -dc "$ROOT/usr/share/doc/vistrel/changelog.Debian.gz" | sed -n 's/^ -- .*>  //p')
stamp=$(date -u -d "$dated" +%s) || fail "changelog date: $dated"
[ -z "$EPOCH" ] || [ "$stamp" = "$EPOCH" ] || fail "changelog date $dated, SOURCE_DATE_EPOCH $EPOCH"
other=$(dpkg-deb --fsys-tarfile "$DEB" | TZ=UTC tar -t --full-time -v |
    awk -v e="$(date -u -d "@$stamp" '+%Y-%m-%d %H:%M:%S')" '$4 " " $5 != e { print $4, $5, $6 }')
[ -z "$other" ] || fail "entries with another time than the changelog's $dated: $other"
VTRL="$ROOT/usr/bin/vtrl"
LIBRARY="$ROOT/usr/lib/x86_64-linux-gnu/vtrl/libvtrl-resident.so"

# The control fields: the version from core/version.h, the dependencies from the program.
field() { dpkg-deb -f "$DEB" "$1"; }
upstream=$(sed -n 's/^#define VTRL_FILE_VERSION_TEXT "\(.*\)"$/\1/p' core/version.h)
[ "$(field Package)" = vistrel ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$upstream-1" ] || fail "Version: $(field Version), core/version.h: $upstream"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
for lib in libc6 libqt6widgets6 libqt6printsupport6 libqt6dbus6 libxcb1 libjpeg62-turbo; do
    field Depends | tr ',' '\n' | grep -q -E "^ *$lib( |\$)" || fail "Depends lacks $lib: $(field Depends)"
done
[ "$(field Installed-Size)" -gt 0 ] || fail "Installed-Size: $(field Installed-Size)"
case $(basename "$DEB") in
    "vistrel_$upstream-1_amd64.deb") ;;
    *) fail "file name $(basename "$DEB")" ;;
esac

# The program and its library: stripped, no path of the build machine inside;
# the program needs no toolkit and answers from the unpacked tree.
for file in "$VTRL" "$LIBRARY"; do
    if readelf -S "$file" | grep -q -e '\.symtab' -e '\.debug_'; then fail "$file is not stripped"; fi
    if grep -q -a -e "$(pwd -P)" "$file"; then fail "$file holds the path $(pwd -P)"; fi
done
tests/linux/client_libraries.sh "$VTRL" "$LIBRARY" || fail "vtrl needs a library beyond the C runtime, or the resident library exports more than its entry"
version=$("$VTRL" --version) || fail "vtrl --version failed"
case $version in
    *"($upstream)"*) ;;
    *) fail "vtrl --version: $version" ;;
esac

echo "== lintian"
# Every tag lintian may still give, each explained in README.md ("Packages");
# any other tag fails.
cat >"$WORK/allowed-tags" <<'EOF'
initial-upload-closes-no-bugs
EOF
# As root, lintian runs as nobody (uid 65534) with a home of its own.
mkdir -p "$WORK/lintian-home"
cp "$DEB" "$WORK/lintian-home/"
AS=""
if [ "$(id -u)" = 0 ]; then
    chown -R 65534:65534 "$WORK/lintian-home"
    chmod 755 "$WORK"
    AS="setpriv --reuid=65534 --regid=65534 --clear-groups"
fi
# From its own folder: the checkout may lie where nobody but root may enter.
(cd "$WORK/lintian-home" && HOME="$WORK/lintian-home" TMPDIR="$WORK/lintian-home" $AS lintian --fail-on error \
    --display-info --pedantic --tag-display-limit 0 "$WORK/lintian-home/$(basename "$DEB")") >"$WORK/lintian" 2>&1 ||
    fail "lintian gives errors, or failed"
cat "$WORK/lintian"
awk '/^[EWIPX]: / { print $3 }' "$WORK/lintian" | sort -u >"$WORK/tags"
unexplained=$(grep -v -x -F -f "$WORK/allowed-tags" "$WORK/tags" || true)
[ -z "$unexplained" ] || fail "lintian tags not explained: $unexplained"

echo "== desktop-file-validate"
for entry in usr/share/applications/vistrel.desktop usr/share/vistrel/vistrel-autostart.desktop; do
    out=$(desktop-file-validate "$ROOT/$entry" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate $entry: $out"
done
grep -q '^Actions=capture;settings;print-mode;suspend;quit;$' "$ROOT/usr/share/applications/vistrel.desktop" ||
    fail "the desktop entry has lost its actions"
# KWin hands its screenshots only to a process whose own path (never a
# link's) is the entry's Exec, the interface listed: that path must be the
# program itself in the package, and every action must run it.
ENTRY="$ROOT/usr/share/applications/vistrel.desktop"
program=$(sed -n '/^\[Desktop Entry\]/,/^\[/s/^Exec=//p' "$ENTRY")
case $program in
    /*) ;;
    *) fail "the entry's Exec is not an absolute path: $program" ;;
esac
if [ -f "$ROOT$program" ] && [ ! -L "$ROOT$program" ] && [ -x "$ROOT$program" ]; then
    [ "$(readlink -f "$ROOT$program")" = "$(readlink -f "$ROOT")$program" ] ||
        fail "the entry's Exec $program lies behind a link in the package"
else
    fail "the entry's Exec $program is not an executable file of the package (no link)"
fi
grep -q '^X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2$' "$ENTRY" ||
    fail "the entry does not list KWin's screenshot interface"
other=$(grep '^Exec=' "$ENTRY" | grep -v -x -e "Exec=$program" -e "Exec=$program --[a-z-]*" || true)
[ -z "$other" ] || fail "actions that do not run $program: $other"

echo "== man"
# man's own warnings and groff's, as lintian asks for them.
MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$ROOT/usr/share/man/man1/vtrl.1.gz" >"$WORK/man.txt" 2>"$WORK/man.err" ||
    fail "man -l failed"
[ ! -s "$WORK/man.err" ] || fail "man -l warns: $(cat "$WORK/man.err")"
sed 's/.\x08//g' "$WORK/man.txt" >"$WORK/man.plain"
for section in NAME SYNOPSIS DESCRIPTION COMMANDS SIGNALS FILES ENVIRONMENT WAYLAND; do
    grep -q "^$section" "$WORK/man.plain" || fail "the manual page has no $section"
done
for word in vtrl.reg.bad vistrel.sock SIGHUP VTRL_SCREEN_COPY; do
    grep -q "$word" "$WORK/man.plain" || fail "the manual page does not name $word"
done

echo "== the unpacked vtrl on a private X11 desktop: one capture (its library loaded from the unpacked tree)"
mkdir -p "$WORK/artifacts"
if tests/linux/with-x11-env.sh /usr/bin/python3 -m pytest -p no:cacheprovider -q tests/e2e_x11 \
        --vtrl "$VTRL" --resident "$LIBRARY" --artifacts "$WORK/artifacts" \
        -k test_desktop_mode_saves_the_whole_screen_as_a_24_bit_bmp >"$WORK/e2e.log" 2>&1; then
    grep -q '^1 passed' "$WORK/e2e.log" || fail "not exactly one capture test ran: $(tail -n 3 "$WORK/e2e.log")"
else
    cat "$WORK/e2e.log"
    fail "the capture test failed"
fi
tail -n 1 "$WORK/e2e.log"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "package checked: $DEB"
