#!/usr/bin/env bash
# The file-name search's walk against find, on a warm cache.
#
#   bench/search/run.sh PATH/TO/search-tool [FILES] [KEY]
#
# Generates FILES (default 100000) files in nested folders, some names
# holding KEY (default "rep") in various cases and some hidden, warms the
# cache, then runs `search-tool ROOT KEY` and
# `find ROOT -name '.*' -prune -o -iname '*KEY*' -printf '%s %T@ %p\n'`
# three times each and prints the best wall times; the two must report the
# same hits. Build the tool without sanitizers (-DCMAKE_BUILD_TYPE=Release).
set -euo pipefail
tool=${1:?path to search-tool}
files=${2:-100000}
key=${3:-rep}
work=$(mktemp -d "${TMPDIR:-/tmp}/search-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work/root" "$files" "$key" <<'PY'
import os, sys, random
root, count, key = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rnd = random.Random(11)
for i in range(count):
    depth = rnd.randint(1, 4)
    d = os.path.join(root, *("dir%d" % rnd.randint(0, 9) for _ in range(depth)))
    os.makedirs(d, exist_ok=True)
    r = rnd.random()
    if r < 0.05:
        name = "%s-%d.txt" % (rnd.choice([key, key.upper(), key.capitalize()]), i)
    elif r < 0.07:
        name = ".hidden-%s-%d" % (key, i)
    else:
        name = "file-%d.dat" % i
    open(os.path.join(d, name), "w").close()
PY

# The root itself is not a hit for either: find lists it only when it
# matches, and the walk never reports its root.
ours_hits() { "$tool" "$work/root" "$key" | grep -v '^done$' | sort; }
find_hits() { find "$work/root" -mindepth 1 -name '.*' -prune -o -iname "*$key*" -printf '%p\n' | sort; }
diff <(ours_hits) <(find_hits) > /dev/null || { echo "the hits differ from find's"; exit 1; }
printf 'files: %s, hits: %s\n' "$files" "$(find_hits | wc -l)"

best() { # command...
    local b=
    for i in 1 2 3; do
        local s e
        s=$(date +%s.%N)
        "$@" > /dev/null
        e=$(date +%s.%N)
        local t; t=$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.3f", e - s }')
        if [[ -z $b ]] || awk -v a="$t" -v b="$b" 'BEGIN { exit !(a < b) }'; then b=$t; fi
    done
    echo "$b"
}
find "$work/root" > /dev/null # warm the cache
ours=$(best "$tool" "$work/root" "$key")
theirs=$(best find "$work/root" -name '.*' -prune -o -iname "*$key*" -printf '%s %T@ %p\n')
printf '%-12s %7s s\n' "search-tool" "$ours" "find" "$theirs"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ours / find: %.2f\n", a / b }'
