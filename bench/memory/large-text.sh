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
source "$(dirname "$0")/common.sh" text-memory-bench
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
rss() { echo $(($(rss_kib) / 1024)); }
port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

failed=0
# One text: opened from the listing, left with Back, then a memory warning.
measure() {
    local name=$1 shown=$2 laidOut=$3
    start "$mordax" --browsers --home "$work/home" --idiom iphone --ftp-port "$(port)" --stream-port "$(port)" \
        --feed-url "http://127.0.0.1:$(port)/feed.json"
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
    finish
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
