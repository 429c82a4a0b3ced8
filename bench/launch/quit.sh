#!/usr/bin/env bash
# How long a quit takes when it comes soon after the start: SIGTERM half a
# second after the program starts, with FILES files in Documents (the
# start-up sweep of leftovers walks them) and, in a second case, a purged
# cache of CACHED files still put aside for removal (removed on a worker).
# Prints the seconds from the signal to the program's exit, and how many of
# the put-aside files the next start still found. Target: under a second
# whatever the numbers.
#
#   bench/launch/quit.sh PATH/TO/mordax [FILES] [CACHED] [ROUNDS]
#
# Defaults: 500,000 files, 600,000 cached files, 2 rounds.
set -euo pipefail
mordax=${1:?path to mordax}
files=${2:-500000}
cached=${3:-600000}
rounds=${4:-2}
work=$(mktemp -d "${TMPDIR:-/tmp}/quit-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
home=$work/home
args=(--browsers --home "$home" --idiom iphone --ftp-port "$(port)" --stream-port "$(port)"
    --feed-url "http://127.0.0.1:$(port)/feed.json")
printf 'quit\n' >"$work/quit"
"$mordax" "${args[@]}" --script "$work/quit" >/dev/null 2>&1

# Makes COUNT empty files in FOLDER.
fill() {
    python3 - "$1" "$2" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder, exist_ok=True)
for i in range(count):
    open(os.path.join(folder, "f%07d" % i), "w").close()
PY
}

# One start, ended by SIGTERM half a second in; prints the seconds from the
# signal to the exit.
quit_soon() {
    python3 - "$mordax" "${args[@]}" <<'PY'
import subprocess, sys, time
program = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
time.sleep(0.5)
signalled = time.monotonic()
program.terminate()
program.wait()
print("%.2f" % (time.monotonic() - signalled))
PY
}

fill "$home/Documents/many" "$files"
figures=()
for _ in $(seq 1 "$rounds"); do figures+=("$(quit_soon)"); done
printf '%-44s quit %s s\n' "$files files in Documents" "${figures[*]}"

figures=()
left=()
for _ in $(seq 1 "$rounds"); do
    rm -rf "$home/Library/Removal"
    fill "$home/Library/Removal/purged-cache" "$cached"
    figures+=("$(quit_soon)")
    left+=("$(find "$home/Library/Removal" -type f | wc -l)")
done
printf '%-44s quit %s s (left aside for the next start: %s)\n' \
    "$files in Documents, $cached cached put aside" "${figures[*]}" "${left[*]}"
