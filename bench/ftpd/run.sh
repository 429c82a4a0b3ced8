#!/usr/bin/env bash
# Throughput of the built-in FTP server on loopback beside pyftpdlib, and the
# built-in server's peak memory.
#
#   bench/ftpd/run.sh PATH/TO/ftpd-tool [SIZE_MB] [PARALLEL_MB] [REPEATS]
#
# Measures, with curl as the one client, each figure the median of REPEATS
# runs (default 3), both servers serving copies of the same files:
#   - the client reading the file from disk (file://), the baseline;
#   - one download (RETR) of a SIZE_MB file (default 1024) from each server;
#   - 8 parallel downloads of a PARALLEL_MB file (default 256) from each
#     server, as the sum of the eight;
#   - one upload (STOR) to the built-in server (each block synced to storage);
#   - the built-in server's peak resident memory (VmHWM) after all of them,
#     which stays flat whatever the file's size (it never holds a whole file).
# Build ftpd-tool without sanitizers for figures that mean something:
#   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release && cmake --build build/bench --target ftpd-tool
set -euo pipefail
tool=${1:?path to ftpd-tool}
size_mb=${2:-1024}
parallel_mb=${3:-256}
repeats=${4:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/ftpd-bench-XXXXXX")
pid=
pypid=
cleanup() {
    for p in $pid $pypid; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/root" "$work/pyroot" "$work/client"
head -c $((size_mb * 1024 * 1024)) /dev/urandom > "$work/root/big.bin"
head -c $((parallel_mb * 1024 * 1024)) /dev/urandom > "$work/root/part.bin"
cp "$work/root/big.bin" "$work/root/part.bin" "$work/pyroot/"
cp "$work/root/big.bin" "$work/client/up.bin"

"$tool" --root "$work/root" --address 127.0.0.1 --port 0 --user bench --password bench > "$work/tool.out" &
pid=$!
# pyftpdlib as it comes (sendfile on where the system has it), one process.
/usr/bin/python3 - "$work/pyroot" > "$work/py.out" 2>"$work/py.err" <<'EOF' &
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
authorizer = DummyAuthorizer()
authorizer.add_user("bench", "bench", sys.argv[1], perm="elradfmw")
FTPHandler.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), FTPHandler)
print("listening on 127.0.0.1:%d" % server.socket.getsockname()[1], flush=True)
server.serve_forever()
EOF
pypid=$!
for _ in $(seq 100); do
    grep -q listening "$work/tool.out" 2>/dev/null && grep -q listening "$work/py.out" 2>/dev/null && break
    sleep 0.1
done
port=$(sed -n 's/.*:\([0-9]*\)$/\1/p' "$work/tool.out")
pyport=$(sed -n 's/.*:\([0-9]*\)$/\1/p' "$work/py.out")
[[ -n $port ]] || { echo "ftpd-tool did not start"; exit 1; }
[[ -n $pyport ]] || { echo "pyftpdlib did not start"; cat "$work/py.err"; exit 1; }

mbps() { awk -v b="$1" 'BEGIN { printf "%.0f", b / 1e6 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
now() { date +%s.%N; }

# Bytes per second of one download of FILE from PORT.
single() {
    curl -s -o /dev/null -w '%{speed_download}' --user bench:bench "ftp://127.0.0.1:$1/$2"
}
# Bytes per second of 8 simultaneous downloads of FILE from PORT, summed
# over the wall time from the first start to the last end.
parallel() {
    local start end i bytes pids=()
    bytes=$(stat -c %s "$work/root/$2")
    start=$(now)
    for i in 1 2 3 4 5 6 7 8; do
        curl -s -S -o /dev/null --user bench:bench "ftp://127.0.0.1:$1/$2" &
        pids+=($!)
    done
    for i in "${pids[@]}"; do wait "$i" || { echo "a parallel download failed" >&2; exit 1; }; done
    end=$(now)
    awk -v b="$bytes" -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", 8 * b / (e - s) }'
}
repeat() { for _ in $(seq "$repeats"); do "$@"; echo; done | median; }

disk=$(repeat curl -s -o /dev/null -w '%{speed_download}' "file://$work/client/up.bin")
ours_single=$(repeat single "$port" big.bin)
py_single=$(repeat single "$pyport" big.bin)
ours_parallel=$(repeat parallel "$port" part.bin)
py_parallel=$(repeat parallel "$pyport" part.bin)
up=$(curl -s -w '%{speed_upload}' --user bench:bench -T "$work/client/up.bin" "ftp://127.0.0.1:$port/up.bin")
cmp -s "$work/client/up.bin" "$work/root/up.bin" || { echo "upload differs"; exit 1; }
hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status")

echo "load: $(cut -d' ' -f1-3 /proc/loadavg); MB/s (10^6 bytes), median of $repeats"
printf '%-44s %10s %10s\n' "" "built-in" "pyftpdlib"
printf '%-44s %10s\n' "client reading from disk (file://, ${size_mb} MiB)" "$(mbps "$disk")"
printf '%-44s %10s %10s\n' "one download (RETR, ${size_mb} MiB)" "$(mbps "$ours_single")" "$(mbps "$py_single")"
printf '%-44s %10s %10s\n' "8 parallel downloads (${parallel_mb} MiB each)" "$(mbps "$ours_parallel")" "$(mbps "$py_parallel")"
printf '%-44s %10s\n' "one upload (STOR, ${size_mb} MiB)" "$(mbps "$up")"
printf '%-44s %10s MB (file: %s MiB)\n' "built-in server peak memory (VmHWM)" "$((hwm / 1024))" "$size_mb"
