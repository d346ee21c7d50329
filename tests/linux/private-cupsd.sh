#!/bin/sh
# Starts a CUPS daemon of the tests' own in DIR: its configuration, spool,
# logs and socket (DIR/cups.sock) all inside DIR, never the machine's. With a
# printer name, adds that printer as the server's default; its jobs land as
# files DIR/jobs/job-N (the data as the printer receives it) by a backend of
# our own. Prints the daemon's process id; the caller stops it by that id.
# Usage: private-cupsd.sh DIR [PRINTER]
set -eu
DIR=$1
PRINTER=${2:-}

# Filters and the backend run as the user lp: the folders must be open to them.
for d in "" spool cache state log ssl bin bin/backend jobs; do
    mkdir -p "$DIR/$d"
    chmod 755 "$DIR/$d"
done
mkdir -p "$DIR/spool/tmp"
chmod 1777 "$DIR/spool/tmp" "$DIR/jobs"
for d in filter daemon driver monitor notifier cgi-bin; do
    if [ -d "/usr/lib/cups/$d" ] && [ ! -e "$DIR/bin/$d" ]; then ln -s "/usr/lib/cups/$d" "$DIR/bin/$d"; fi
done
cat >"$DIR/bin/backend/keep" <<BACKEND
#!/bin/sh
# Keeps each job's data as one file, named by the job's number; the title beside it.
if [ \$# -eq 0 ]; then echo 'direct keep "Unknown" "Keeps jobs as files"'; exit 0; fi
if [ -n "\${6:-}" ]; then cat "\$6"; else cat; fi >"$DIR/jobs/.job-\$1" || exit 1
printf '%s' "\$3" >"$DIR/jobs/job-\$1.title"
mv "$DIR/jobs/.job-\$1" "$DIR/jobs/job-\$1"
BACKEND
chmod 755 "$DIR/bin/backend/keep"

cat >"$DIR/cups-files.conf" <<CONF
ServerRoot $DIR
RequestRoot $DIR/spool
TempDir $DIR/spool/tmp
CacheDir $DIR/cache
StateDir $DIR/state
ServerBin $DIR/bin
DataDir /usr/share/cups
DocumentRoot /usr/share/cups/doc-root
AccessLog $DIR/log/access_log
ErrorLog $DIR/log/error_log
PageLog $DIR/log/page_log
Printcap $DIR/printcap
User lp
Group lp
SystemGroup root
FileDevice No
CreateSelfSignedCerts No
CONF
cat >"$DIR/cupsd.conf" <<CONF
Listen $DIR/cups.sock
LogLevel warn
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF

cupsd -f -c "$DIR/cupsd.conf" -s "$DIR/cups-files.conf" >"$DIR/log/cupsd.out" 2>&1 </dev/null &
PID=$!
export CUPS_SERVER="$DIR/cups.sock"
i=0
until [ "$(lpstat -r 2>/dev/null)" = "scheduler is running" ]; do
    i=$((i + 1))
    if [ "$i" -gt 200 ] || ! kill -0 "$PID" 2>/dev/null; then
        echo "the private cupsd did not start" >&2
        cat "$DIR/log/cupsd.out" "$DIR/log/error_log" >&2 2>/dev/null || true
        kill "$PID" 2>/dev/null || true
        exit 1
    fi
    sleep 0.05
done
if [ -n "$PRINTER" ]; then
    if ! lpadmin -p "$PRINTER" -E -v keep:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd >"$DIR/log/lpadmin.out" 2>&1 ||
        ! lpadmin -d "$PRINTER" >>"$DIR/log/lpadmin.out" 2>&1; then
        cat "$DIR/log/lpadmin.out" >&2
        kill "$PID" 2>/dev/null || true
        exit 1
    fi
fi
echo "$PID"
