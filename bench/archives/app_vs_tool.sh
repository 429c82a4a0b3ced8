#!/usr/bin/env bash
# The application's extraction of a zip of many small entries against the
# same extractor in unarchive-tool, in one run.
#
#   bench/archives/app_vs_tool.sh PATH/TO/mordax PATH/TO/unarchive-tool [COUNT]
#
# Builds one zip of COUNT (default 20000) entries of 1 to 4000 bytes in 200
# folders. unarchive-tool extracts it into a fresh folder; mordax, started
# with --browsers on a fresh container holding the zip, opens Local, taps
# the zip, answers "Unarchive" and waits for the folder made to show its
# 200 items (the listing that follows the extraction's end). A second
# mordax run that only waits for the zip's row measures the start and the
# quit, which are taken off. Each is run three times; the best wall time,
# the peak resident memory (GNU time %M) and the ratio are printed (target:
# mordax at most 2 x unarchive-tool). Build both without sanitizers
# (-DCMAKE_BUILD_TYPE=Release -DMORDAX_SANITIZE=OFF).
set -euo pipefail
app=${1:?path to mordax}
tool=${2:?path to unarchive-tool}
count=${3:-20000}
work=$(mktemp -d "${TMPDIR:-/tmp}/app-unarchive-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work/many.zip" "$count" <<'PY'
import random, sys, zipfile
path, count = sys.argv[1], int(sys.argv[2])
rnd = random.Random(11)
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    for i in range(count):
        z.writestr("d%03d/f%06d.txt" % (i % 200, i), (b"line %d of some text\n" % i) * rnd.randint(1, 200))
PY

port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
best() { sort -g -k1 "$1" | head -1; }

# One timed run: label file command... ; appends "wall rss_kb" to file.
timed() {
    local out=$1
    shift
    sync
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" > "$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
    cat "$work/time" >> "$out"
}

app_run() { # script-file times-file
    rm -rf "$work/home" && mkdir -p "$work/home/Documents"
    cp "$work/many.zip" "$work/home/Documents/"
    timed "$2" "$app" --home "$work/home" --browsers --script "$1" --ftp-port "$(port)" --stream-port "$(port)" \
        --feed-url "http://127.0.0.1:$(port)/none.json"
}

printf 'tap Local\nwaitfor many.zip 60\ntap many.zip\nalert Unarchive\nwaitfor 200 items 3600\n' > "$work/extract.txt"
printf 'tap Local\nwaitfor many.zip 60\n' > "$work/start.txt"
: > "$work/tool"; : > "$work/app"; : > "$work/start"
for i in 1 2 3; do
    rm -rf "$work/out" && mkdir "$work/out"
    timed "$work/tool" "$tool" "$work/many.zip" "$work/out"
    app_run "$work/extract.txt" "$work/app"
    made=$(find "$work/home/Documents/many" -type f | wc -l)
    [[ $made -eq $count ]] || { echo "mordax extracted $made of $count entries" >&2; exit 1; }
    app_run "$work/start.txt" "$work/start"
done
read -r tool_s tool_kb < <(best "$work/tool")
read -r app_s app_kb < <(best "$work/app")
read -r start_s start_kb < <(best "$work/start")
printf 'archive: %s entries, %s KB\n' "$count" "$(( $(stat -c %s "$work/many.zip") / 1024 ))"
printf '%-36s %7s s %7s MB\n' "unarchive-tool" "$tool_s" "$((tool_kb / 1024))"
printf '%-36s %7s s %7s MB\n' "mordax (start, extract, quit)" "$app_s" "$((app_kb / 1024))"
printf '%-36s %7s s %7s MB\n' "mordax (start, quit)" "$start_s" "$((start_kb / 1024))"
awk -v a="$app_s" -v s="$start_s" -v t="$tool_s" \
    'BEGIN { x = a - s; if (x < 0) x = 0; printf "mordax extraction %.2f s; mordax / unarchive-tool: %.2f (target <= 2)\n", x, x / t }'
