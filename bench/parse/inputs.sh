#!/usr/bin/env bash
# Writes the tokenizer benchmark's inputs into DIR (made when missing):
#   c-1mb.c, c-5mb.c, c-20mb.c  the system's C headers, concatenated
#   py-2mb.py                   the Python standard library, concatenated
#   json-6mb.json               generated records, pretty-printed (about 220k lines)
#   html-1mb.html               the system's HTML documentation, concatenated
#   js-line-1mb.js              a minified script repeated in one line of 1 MB
# Usage: bench/parse/inputs.sh DIR
set -euo pipefail
out=${1:?usage: inputs.sh DIR}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Concatenates the files read from standard input into $1 until it holds $2
# bytes (kept when it has that size already).
fill () {
  local file=$1 size=$2
  [ "$(stat -c %s "$file" 2>/dev/null)" = "$size" ] && return 0 # made by an earlier run
  : > "$file"
  while IFS= read -r f; do
    cat "$f" >> "$file"
    [ "$(stat -c %s "$file")" -ge "$size" ] && break
  done
  truncate -s "$size" "$file"
}

# (The lists are written first: a pipe that `fill` stops reading would fail.)
find /usr/include -name '*.h' -type f | LC_ALL=C sort > "$work/headers"
fill "$out/c-1mb.c" $((1 << 20)) < "$work/headers"
fill "$out/c-5mb.c" $((5 << 20)) < "$work/headers"
fill "$out/c-20mb.c" $((20 << 20)) < "$work/headers"
python=$(ls -d /usr/lib/python3.* | sort -V | tail -1)
find "$python" -maxdepth 1 -name '*.py' -type f | LC_ALL=C sort > "$work/python"
fill "$out/py-2mb.py" $((2 << 20)) < "$work/python"
find /usr/share/doc -name '*.html' -type f | LC_ALL=C sort > "$work/html"
fill "$out/html-1mb.html" $((1 << 20)) < "$work/html"

python3 - "$out" <<'PY'
import glob, json, os, random, sys
out = sys.argv[1]
random.seed(1)
words = ["alpha", "beta", "gamma", "delta", "path/to/file", "caf\u00e9", "quote \"q\"", "tab\tend"]
def record(i):
    return {"id": i, "name": random.choice(words) + str(random.randint(0, 9999)), "email": "user%d@example.org" % i,
            "score": round(random.random() * 1000, 3), "active": random.random() < 0.5, "parent": None,
            "tags": random.sample(words, 3), "note": " ".join(random.choice(words) for _ in range(6))}
records = [record(i) for i in range(21000)]
text = json.dumps(records, indent=2, ensure_ascii=False) + "\n"
open(os.path.join(out, "json-6mb.json"), "w").write(text)

# A minified script (jQuery's, whose line the JavaScript grammar parses to
# its end; some other minified files stop the line early on a rule that
# matches nothing), its lines joined with ";" and repeated up to 1 MB.
parts = []
for path in ["/usr/share/javascript/jquery/jquery.min.js"] + sorted(glob.glob("/usr/share/javascript/**/*.min.js", recursive=True)):
    if os.path.exists(path):
        parts = [line for line in open(path, encoding="utf-8", errors="replace").read().split("\n") if line.strip() and not line.startswith("//")]
        break
line = ""
while parts and len(line.encode()) < (1 << 20):
    line += ";".join(parts) + ";"
open(os.path.join(out, "js-line-1mb.js"), "wb").write(line.encode()[: 1 << 20])
PY
ls -l "$out"
