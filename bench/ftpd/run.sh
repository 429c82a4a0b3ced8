#!/usr/bin/env bash
# Throughput of the built-in FTP server on loopback, and its peak memory.
#
#   bench/ftpd/run.sh PATH/TO/ftpd-tool [SIZE_MB]
#
# Measures, with curl as the one client:
#   - the client reading the file from disk (file://), the baseline;
#   - a download from the server (RETR) and an upload to it (STOR);
#   - the server's peak resident memory (VmHWM) after both, which stays flat
#     whatever the file's size (the server never holds a whole file).
# Build ftpd-tool without sanitizers for figures that mean something:
#   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release && cmake --build build/bench --target ftpd-tool
set -euo pipefail
tool=${1:?path to ftpd-tool}
size_mb=${2:-1024}
work=$(mktemp -d "${TMPDIR:-/tmp}/ftpd-bench-XXXXXX")
pid=
cleanup() {
    if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/root" "$work/client"
head -c $((size_mb * 1024 * 1024)) /dev/urandom > "$work/root/big.bin"
cp "$work/root/big.bin" "$work/client/up.bin"

"$tool" --root "$work/root" --address 127.0.0.1 --port 0 --user bench --password bench > "$work/tool.out" &
pid=$!
for _ in $(seq 100); do grep -q listening "$work/tool.out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*:\([0-9]*\)$/\1/p' "$work/tool.out")
[[ -n $port ]] || { echo "ftpd-tool did not start"; exit 1; }

mbps() { awk -v b="$1" 'BEGIN { printf "%.0f", b / 1048576 }'; }
disk=$(curl -s -o /dev/null -w '%{speed_download}' "file://$work/client/up.bin")
down=$(curl -s -o /dev/null -w '%{speed_download}' --user bench:bench "ftp://127.0.0.1:$port/big.bin")
up=$(curl -s -w '%{speed_upload}' --user bench:bench -T "$work/client/up.bin" "ftp://127.0.0.1:$port/up.bin")
cmp -s "$work/client/up.bin" "$work/root/up.bin" || { echo "upload differs"; exit 1; }
hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status")

printf '%-34s %8s MB/s\n' "client reading from disk (file://)" "$(mbps "$disk")"
printf '%-34s %8s MB/s\n' "download from the server (RETR)" "$(mbps "$down")"
printf '%-34s %8s MB/s\n' "upload to the server (STOR)" "$(mbps "$up")"
printf '%-34s %8s MB (file: %s MB)\n' "server peak memory (VmHWM)" "$((hwm / 1024))" "$size_mb"
