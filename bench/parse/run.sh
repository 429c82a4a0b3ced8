#!/usr/bin/env bash
# Full-parse benchmark of the editor engine on real source files:
#   a 1 MB and a 10 MB C file (the system's C headers, concatenated),
#   a 1 MB JavaScript file (npm's own sources, concatenated),
#   a 1 MB single line of JSON (npm's package.json files in one array, written
#   as a minifying encoder writes it, "/" escaped as "\/").
# Usage: bench/parse/run.sh [BUILD_DIR]   (default build/bench, made here
# without sanitizers when missing)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/bench}
if [ ! -x "$build/bench/parse/parse_bench" ]; then
  cmake -S . -B "$build" -DMORDAX_BENCH=ON -DMORDAX_SANITIZE=OFF -DMORDAX_TESTS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target parse_bench >/dev/null
fi
bench="$build/bench/parse/parse_bench"
grammars="$build/resources"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Concatenates the files read from standard input into $1 until it holds $2 bytes.
fill () {
  local out=$1 size=$2
  : > "$out"
  while IFS= read -r f; do
    cat "$f" >> "$out"
    [ "$(stat -c %s "$out")" -ge "$size" ] && break
  done
  truncate -s "$size" "$out"
}

# (The lists are written first: a pipe that `fill` stops reading would fail.)
find /usr/include -name '*.h' -type f | LC_ALL=C sort > "$work/headers"
fill "$work/c-1mb.c" $((1 << 20)) < "$work/headers"
fill "$work/c-10mb.c" $((10 << 20)) < "$work/headers"
npm_root=$(npm root -g 2>/dev/null || echo /usr/lib/node_modules)
find "$npm_root/npm" -name '*.js' -type f ! -name '*.min.js' | LC_ALL=C sort > "$work/scripts"
fill "$work/js-1mb.js" $((1 << 20)) < "$work/scripts"
find "$npm_root/npm" -name 'package.json' -type f | LC_ALL=C sort > "$work/packages"
python3 - "$work/packages" "$work/line-1mb.json" <<'PY'
import json, sys
files = [line.strip() for line in open(sys.argv[1])]
parts, size, i = [], 0, 0
while files and size < (1 << 20) and i < 100000:
    path = files[i % len(files)]
    i += 1
    try:
        data = json.load(open(path))
    except (OSError, ValueError):
        continue
    text = json.dumps(data, separators=(",", ":")).replace("/", "\\/")
    parts.append(text)
    size += len(text) + 1
open(sys.argv[2], "w").write("[" + ",".join(parts) + "]")
PY

"$bench" "$grammars" C "$work/c-1mb.c" 3
"$bench" "$grammars" C "$work/c-10mb.c"
"$bench" "$grammars" JavaScript "$work/js-1mb.js" 3
"$bench" "$grammars" JSON "$work/line-1mb.json"
