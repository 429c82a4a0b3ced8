#!/usr/bin/env bash
# Extraction speed and memory of the zip extractor against bsdtar.
#
#   bench/archives/run.sh PATH/TO/unarchive-tool [BIG_MB] [SMALL_COUNT]
#
# Builds one archive of about 400 MB (one large entry of BIG_MB, default
# 300, and SMALL_COUNT, default 5000, small files of up to 40 KB in
# folders, all incompressible), then extracts it with unarchive-tool and with `bsdtar -xf`,
# each into a fresh folder, three times, and prints the best wall time and
# the peak resident memory (GNU time %M) of each. A second archive whose
# large entry is 30 MB shows that our peak memory does not grow with the
# entry. Build the tool without sanitizers (-DCMAKE_BUILD_TYPE=Release).
set -euo pipefail
tool=${1:?path to unarchive-tool}
big_mb=${2:-300}
small=${3:-5000}
work=$(mktemp -d "${TMPDIR:-/tmp}/unarchive-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

make_archive() { # name big_mb
    local src=$work/src-$1
    mkdir -p "$src/small"
    head -c $(($2 * 1024 * 1024)) /dev/urandom > "$src/large.bin"
    /usr/bin/python3 - "$src/small" "$small" <<'PY'
import os, sys, random
root, count = sys.argv[1], int(sys.argv[2])
rnd = random.Random(7)
for i in range(count):
    d = os.path.join(root, "d%03d" % (i % 100))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d.bin" % i), "wb") as f:
        f.write(rnd.randbytes(rnd.randint(1, 40000)))
PY
    (cd "$src" && /usr/bin/zip -qr -1 "$work/$1.zip" .)
    rm -rf "$src"
}

measure() { # label command...
    local label=$1 best= rss=
    shift
    for i in 1 2 3; do
        rm -rf "$work/out" && mkdir "$work/out"
        sync
        /usr/bin/time -f '%e %M' -o "$work/time" "$@" > /dev/null
        read -r secs kb < "$work/time"
        if [[ -z $best ]] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$secs; fi
        rss=$kb
    done
    printf '%-40s %7s s %7s MB\n' "$label" "$best" "$((rss / 1024))"
    echo "$best"  > "$work/last"
}

make_archive large "$big_mb"
make_archive small 30
printf 'archive: %s MB, %s entries\n' "$(( $(stat -c %s "$work/large.zip") / 1048576 ))" "$(unzip -Z1 "$work/large.zip" | wc -l)"
measure "unarchive-tool (${big_mb} MB entry)" "$tool" "$work/large.zip" "$work/out"
ours=$(cat "$work/last")
measure "bsdtar -xf (${big_mb} MB entry)" /usr/bin/bsdtar -xf "$work/large.zip" -C "$work/out"
theirs=$(cat "$work/last")
measure "unarchive-tool (30 MB entry)" "$tool" "$work/small.zip" "$work/out"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ours / bsdtar: %.2f\n", a / b }'
