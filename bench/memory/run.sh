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
work=$(mktemp -d "${TMPDIR:-/tmp}/memory-bench-XXXXXX")
pid=
cleanup() {
    [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
docs=$work/home/Documents
mkdir -p "$docs/many"
(cd "$docs/many" && seq -f "file-%06g.txt" 1 100000 | xargs touch)
mkfifo "$work/in"
"$mordax" --browsers --home "$work/home" --idiom iphone <"$work/in" >"$work/out" 2>"$work/err" &
pid=$!
exec 3>"$work/in"
# Sends a command and waits until its screen has printed (the echo of a
# marker command after it).
step=0
send() {
    step=$((step + 1))
    printf '%s\nwaitfor "%s"\n' "$1" "$2" >&3
    printf 'screen\n' >&3
    local lines
    for _ in $(seq 1 6000); do
        lines=$(grep -c '^> screen' "$work/out" || true)
        [[ $lines -ge $step ]] && return 0
        sleep 0.05
    done
    echo "no answer to: $1" >&2
    exit 1
}
rss() { awk '/^VmRSS/ {print $2 / 1024 " MB"}' "/proc/$pid/status"; }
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
send "tap Local" "many"
printf 'start (Local listed):      %s\n' "$(rss)"
for round in $(seq 1 "$rounds"); do
    send "tap many" "file-000001.txt"
    printf 'round %d, 100,000 listed:   %s\n' "$round" "$(rss)"
    send "back" "My Documents"
    printf 'round %d, folder left:      %s\n' "$round" "$(rss)"
    quiet
    printf 'round %d, its work ended:   %s\n' "$round" "$(rss)"
    send "memory" "My Documents"
    printf 'round %d, memory warning:   %s\n' "$round" "$(rss)"
done
printf 'quit\n' >&3
exec 3>&-
wait "$pid"
pid=
