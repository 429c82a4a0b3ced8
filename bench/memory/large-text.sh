#!/usr/bin/env bash
# Memory of mordax around a 200 MB text, one with lines and one of a single
# line (a minified JSON): its resident size (VmRSS) with the folder listed
# before the text opens, while it is open and wholly laid out, after Back
# once what the text screen let go of has been freed (`waitfreed`), and after
# a memory warning (`memory`). What the text held should go back to the
# system when its screen goes, without waiting for a memory warning.
#
#   bench/memory/large-text.sh PATH/TO/mordax [BOUND_MB] [SIZE_MB]
#
# Exits 1 when the memory after Back exceeds the memory before the text
# opened by more than BOUND_MB (default 32) for either text.
#
# Build without sanitizers (-DCMAKE_BUILD_TYPE=Release -DMORDAX_SANITIZE=OFF):
# AddressSanitizer's allocator keeps freed memory in quarantine.
set -euo pipefail
mordax=${1:?path to mordax}
bound=${2:-32}
size=${3:-200}
work=$(mktemp -d "${TMPDIR:-/tmp}/text-memory-bench-XXXXXX")
pid=
cleanup() {
    [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
docs=$work/home/Documents
mkdir -p "$docs"
python3 - "$docs" "$size" <<'EOF'
import sys
docs, target = sys.argv[1], int(sys.argv[2]) * 1024 * 1024
with open(docs + "/lines.txt", "w") as out:
    size, i = 0, 1
    while size < target:
        line = "%d line of a large text, with words enough to fill it out\n" % i
        out.write(line)
        size += len(line)
        i += 1
    print(i - 1, file=open(docs + "/../lines.count", "w"))
with open(docs + "/one-line.txt", "w") as out:
    size, i = 0, 1
    while size < target:
        item = '{"id":%d,"name":"item%d","tags":["a","b"]},' % (i, i)
        out.write(item)
        size += len(item)
        i += 1
EOF
lines=$(cat "$work/home/lines.count")
port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

failed=0
# One text: opened from the listing, left with Back, then a memory warning.
measure() {
    local name=$1 shown=$2 laidOut=$3
    rm -f "$work/script" "$work/out" "$work/err"
    # The script is a pipe: each command goes in when the one before it has
    # printed its screen.
    mkfifo "$work/script"
    "$mordax" --browsers --home "$work/home" --idiom iphone --ftp-port "$(port)" --stream-port "$(port)" \
        --feed-url "http://127.0.0.1:$(port)/feed.json" --script "$work/script" >"$work/out" 2>"$work/err" &
    pid=$!
    exec 3>"$work/script"
    local step=0
    # Sends the commands, then `screen`, and waits until that screen has
    # printed (its echo): every command before it has ended.
    send() {
        step=$((step + 1))
        printf '%s\nscreen\n' "$1" >&3
        while [[ $(grep -c '^> screen' "$work/out" || true) -lt $step ]]; do
            if ! kill -0 "$pid" 2>/dev/null; then
                echo "mordax ended before: $1" >&2
                cat "$work/err" >&2
                exit 1
            fi
            sleep 0.05
        done
        if grep -q '^! ' "$work/out"; then
            echo "refused during: $1" >&2
            grep '^! ' "$work/out" >&2
            exit 1
        fi
    }
    rss() { awk '/^VmRSS/ {print int($2 / 1024)}' "/proc/$pid/status"; }
    send "tap Local
waitfor $name"
    local before open back warned
    before=$(rss)
    send "tap $name
waitfor $shown 900
waitfor $laidOut 900"
    open=$(rss)
    send "back
waitfor $name
waitfreed 600"
    back=$(rss)
    send "memory
waitfreed 600"
    warned=$(rss)
    printf 'quit\n' >&3
    exec 3>&-
    wait "$pid"
    pid=
    printf '%-14s before %4d MB, open %4d MB, after Back %4d MB, after memory %4d MB\n' \
        "$name:" "$before" "$open" "$back" "$warned"
    if ((back > before + bound)); then
        printf '%-14s after Back is %d MB above before (bound %d MB)\n' "$name:" $((back - before)) "$bound"
        failed=1
    fi
}
measure lines.txt "| 1 line of a large text" ", $lines lines)"
measure one-line.txt '| {"id":1,"name":"item1"' ", 1 line)"
exit "$failed"
