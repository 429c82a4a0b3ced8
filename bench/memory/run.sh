#!/usr/bin/env bash
# Memory of mordax around a folder of 100,000 files: its resident size
# (VmRSS) at start, while the folder is listed, after the folder is left
# (the list screen gone), once the work it started has ended too (a listing
# still reading when the screen went), and after a memory warning
# (`memory`), for a few rounds. What a round leaves behind should go back to
# the system when the screen and its work go, not stay with the process.
#
#   bench/memory/run.sh PATH/TO/mordax [ROUNDS]
#
# Build without sanitizers (-DCMAKE_BUILD_TYPE=Release -DMORDAX_SANITIZE=OFF):
# AddressSanitizer's allocator keeps freed memory in quarantine.
set -euo pipefail
mordax=${1:?path to mordax}
rounds=${2:-3}
source "$(dirname "$0")/common.sh" memory-bench
docs=$work/home/Documents
mkdir -p "$docs/many"
(cd "$docs/many" && seq -f "file-%06g.txt" 1 100000 | xargs touch)
start "$mordax" --browsers --home "$work/home" --idiom iphone
rss() { echo "$(($(rss_kib) / 1024)) MB"; }
# Waits until the process has used no processor time for half a second: the
# work the screen left running has ended.
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
quiet() {
    local last now still=0
    last=$(cpu)
    for _ in $(seq 1 600); do
        sleep 0.1
        now=$(cpu)
        if [[ $now == "$last" ]]; then
            still=$((still + 1))
            [[ $still -ge 5 ]] && return 0
        else
            still=0
            last=$now
        fi
    done
    echo "the process never went quiet" >&2
    exit 1
}
send "tap Local
waitfor many"
printf 'start (Local listed):      %s\n' "$(rss)"
for round in $(seq 1 "$rounds"); do
    send "tap many
waitfor file-000001.txt"
    printf 'round %d, 100,000 listed:   %s\n' "$round" "$(rss)"
    send "back
waitfor My Documents"
    printf 'round %d, folder left:      %s\n' "$round" "$(rss)"
    quiet
    printf 'round %d, its work ended:   %s\n' "$round" "$(rss)"
    send "memory
waitfor My Documents"
    printf 'round %d, memory warning:   %s\n' "$round" "$(rss)"
done
finish
