#!/usr/bin/env bash
# Zip64 extraction of an entry over 4 GiB, and of the entry after it.
#
#   bench/archives/zip64.sh PATH/TO/unarchive-tool [ENTRY_MB]
#
# Info-ZIP's zip writes one entry of ENTRY_MB (default 4400, past the 4 GiB
# of 32-bit sizes) of a 4,093-byte repeating pattern, streamed from a
# generator (no source file on disk), followed by a small entry. The archive
# is extracted by unarchive-tool and by `bsdtar -xf`, one after the other
# into a fresh folder; each result is compared byte for byte with the
# pattern made again, the small entry with its source, and the wall time and
# peak resident memory (GNU time %M) of each are printed. Exits non-zero when
# an entry is missing or differs. Needs about ENTRY_MB of free disk at a
# time. Build the tool without sanitizers (-DCMAKE_BUILD_TYPE=Release).
set -euo pipefail
tool=${1:?path to unarchive-tool}
mb=${2:-4400}
work=$(mktemp -d "${TMPDIR:-/tmp}/zip64-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

pattern() {
    /usr/bin/python3 - "$mb" <<'PY'
import sys
period = bytes(i * 7 % 251 for i in range(4093))
chunk = period * 256
left = int(sys.argv[1]) * 1024 * 1024
out = sys.stdout.buffer
while left > 0:
    n = min(left, len(chunk))
    out.write(chunk[:n])
    left -= n
PY
}

mkdir "$work/src"
echo "the entry after the large one" > "$work/src/after.txt"
# zip names an entry read from standard input "-"; zipnote renames it.
pattern | (cd "$work/src" && /usr/bin/zip -q -1 -fz "$work/large.zip" -)
printf '@ -\n@=large.bin\n' | /usr/bin/zipnote -w "$work/large.zip"
(cd "$work/src" && /usr/bin/zip -q "$work/large.zip" after.txt)
printf 'archive: %s MB, entries: %s\n' "$(( $(stat -c %s "$work/large.zip") / 1048576 ))" \
    "$(unzip -Z1 "$work/large.zip" | tr '\n' ' ')"

status=0
check() { # label folder
    local failed=
    if ! cmp -s <(pattern) "$2/large.bin"; then failed+=" large.bin"; fi
    if ! cmp -s "$work/src/after.txt" "$2/after.txt"; then failed+=" after.txt"; fi
    if [[ -n $failed ]]; then
        echo "$1: MISSING OR DIFFERENT:$failed"
        status=1
    else
        echo "$1: every entry byte-identical"
    fi
}
measure() { # label folder command...
    local label=$1 folder=$2
    shift 2
    rm -rf "$work/out" && mkdir "$work/out"
    sync
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" > /dev/null
    read -r secs kb < "$work/time"
    printf '%-28s %8s s %7s MB\n' "$label" "$secs" "$((kb / 1024))"
    check "$label" "$folder"
}

measure "unarchive-tool" "$work/out/large" "$tool" "$work/large.zip" "$work/out"
measure "bsdtar -xf" "$work/out" /usr/bin/bsdtar -xf "$work/large.zip" -C "$work/out"
exit $status
