#!/usr/bin/env bash
# Many small files over 1, 4 and 8 sessions at once, against the built-in
# FTP server in a freshly started application and in ftpd-tool.
#
#   bench/ftpd/small_files.sh PATH/TO/mordax RESOURCES_DIR PATH/TO/ftpd-tool [FILES] [REPEATS]
#
# A tree of FILES small files (default 5000, 512 to 4096 bytes, 100 to a
# folder) is mirrored by lftp with --parallel=1, 4 and 8: downloaded from
# the server, then uploaded back to it (mirror -R); every copy is compared
# with the original. Each figure is the median wall time of REPEATS runs
# (default 3). For the application, its minor page faults and CPU seconds
# over the runs of one row are read from /proc. Every session logs in once
# per run: the application checks the password at its own work factor,
# ftpd-tool at 1000 rounds, so the application's figures hold that cost too.
#
# The application is started once for the whole run, with a container of
# its own: the FTP server shares on the loopback interface, the account is
# typed into Settings and the server is switched on from the local browser,
# all through its console. Build both without sanitizers for figures that
# mean something:
#   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DMORDAX_BENCH=ON
#   cmake --build build/bench --target mordax ftpd-tool
set -euo pipefail
mordax=${1:?path to mordax}
resources=${2:?resources folder}
tool=${3:?path to ftpd-tool}
files=${4:-5000}
repeats=${5:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/ftpd-small-XXXXXX")
apppid=
toolpid=
cleanup() {
    exec 3>&- 2>/dev/null || true
    for p in $apppid $toolpid; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

free_port() { /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

home=$work/home
mkdir -p "$home/Documents/.myDoc" "$work/toolroot" "$work/client"
/usr/bin/python3 - "$home/Documents/tree" "$files" <<'EOF'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
random.seed(74)
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i // 100))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d.bin" % i), "wb") as f:
        f.write(random.randbytes(random.randint(512, 4096)))
EOF
cp -r "$home/Documents/tree" "$work/toolroot/tree"
# The application's settings: the FTP server shares on the loopback interface.
cp "$resources/pref.plist" "$home/Documents/.myDoc/pref.plist"
/usr/bin/python3 - "$home/Documents/.myDoc/pref.plist" <<'EOF'
import plistlib, sys
with open(sys.argv[1], "rb") as f:
    prefs = plistlib.load(f)
prefs["FTP Server Interface"] = "lo"
with open(sys.argv[1], "wb") as f:
    plistlib.dump(prefs, f)
EOF

port=$(free_port)
mkfifo "$work/console"
"$mordax" --home "$home" --resources "$resources" --ftp-port "$port" --stream-port "$(free_port)" \
    --feed-url "http://127.0.0.1:$(free_port)/feed.json" < "$work/console" > "$work/app.out" 2>&1 &
apppid=$!
exec 3> "$work/console"
cat >&3 <<'EOF'
waitfor Photo Library
button <settings_bar.png>
type 3.0 bench
return 3.0
type 3.1 bench
return 3.1
back
tap 0.0
waitfor My Documents
button <transfer_bar.png>
waitfor The FTP server is running
alert Keep Running
EOF
for _ in $(seq 600); do
    grep -q "The FTP server is running" "$work/app.out" 2>/dev/null && break
    kill -0 "$apppid" 2>/dev/null || { echo "the application ended"; cat "$work/app.out"; exit 1; }
    sleep 0.1
done
grep -q "The FTP server is running" "$work/app.out" || { echo "the FTP server did not start"; tail -40 "$work/app.out"; exit 1; }

"$tool" --root "$work/toolroot" --address 127.0.0.1 --port 0 --user bench --password bench > "$work/tool.out" &
toolpid=$!
for _ in $(seq 100); do grep -q listening "$work/tool.out" 2>/dev/null && break; sleep 0.1; done
toolport=$(sed -n 's/.*:\([0-9]*\)$/\1/p' "$work/tool.out")
[[ -n $toolport ]] || { echo "ftpd-tool did not start"; exit 1; }

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
lftp_at() {
    lftp -c "set ftp:ssl-allow no; set net:max-retries 1; set net:timeout 300; set cmd:fail-exit yes; \
open -u bench,bench -p $1 127.0.0.1; $2"
}
# Seconds of one download (down) or upload (up) of the tree with N
# connections at once, checked against the original.
one_run() { # port served-root direction parallel
    local port=$1 served=$2 direction=$3 n=$4 start end
    rm -rf "$work/client/copy"
    if [[ $direction == down ]]; then
        start=$(now)
        lftp_at "$port" "mirror --parallel=$n /tree $work/client/copy" > /dev/null
        end=$(now)
        diff -r "$served/tree" "$work/client/copy" > /dev/null || { echo "download differs" >&2; exit 1; }
    else
        rm -rf "$served/up"
        start=$(now)
        lftp_at "$port" "mirror -R --parallel=$n $served/tree /up" > /dev/null
        end=$(now)
        diff -r "$served/tree" "$served/up" > /dev/null || { echo "upload differs" >&2; exit 1; }
    fi
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f\n", e - s }'
}
timed() { for _ in $(seq "$repeats"); do one_run "$@"; done | median; }
# Minor page faults and CPU seconds (user + system) of a process so far.
usage() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%d %.2f\n", $10, ($14 + $15) / hz }' "/proc/$1/stat"; }

echo "load: $(cut -d' ' -f1-3 /proc/loadavg); $files files; seconds, median of $repeats"
printf '%-10s %12s %12s %12s %12s %16s %10s\n' "sessions" "app down" "app up" "tool down" "tool up" "app page faults" "app CPU s"
for n in 1 4 8; do
    read -r faults0 cpu0 < <(usage "$apppid")
    app_down=$(timed "$port" "$home/Documents" down "$n")
    app_up=$(timed "$port" "$home/Documents" up "$n")
    read -r faults1 cpu1 < <(usage "$apppid")
    tool_down=$(timed "$toolport" "$work/toolroot" down "$n")
    tool_up=$(timed "$toolport" "$work/toolroot" up "$n")
    printf '%-10s %12s %12s %12s %12s %16s %10s\n' "$n" "$app_down" "$app_up" "$tool_down" "$tool_up" \
        "$((faults1 - faults0))" "$(awk -v a="$cpu0" -v b="$cpu1" 'BEGIN { printf "%.2f", b - a }')"
done
echo quit >&3
exec 3>&-
wait "$apppid" || true
apppid=
