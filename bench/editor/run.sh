#!/bin/bash
# The code editor's colouring on C built from /usr/include headers (invalid
# UTF-8 dropped, lines cut at 1,000 characters), in one run:
#  1. 5 MB: time from setting the text to the first screen's colours
#     (iPhone frame, 15 pt) against tokenize on the same file (output to
#     /dev/null); target under 5 %.
#  2. 1 MB and 100 MB, after the load's whole-text pass has ended: 200
#     characters typed mid-file, each timed until its window's colours are
#     applied (line numbers off); median 100 MB / 1 MB at most 2. The 100 MB
#     load takes minutes; its peak memory is printed. Then (at 100 MB unless
#     DURING_MB says otherwise) characters typed while the whole-text pass
#     runs, each timed until its window's colours are applied: median under
#     50 ms.
#  3. 20 MB (SYNTAX_MB): a syntax picked while the whole-text pass parses,
#     timed until the pick returns on the main thread; target under 1 s.
#  4. 10 MB of JSON (JSON_MB): while the load is coloured, and again after a
#     theme change, a block queued on the main queue every 20 ms (as a tap
#     comes) waits at most about 100 ms to run.
#  5. A newline with the line-number column shown, in 300 KB and in 3 MB of
#     C (median of 100 each): 3 MB / 300 KB at most 3.
#  6. One-line texts (minified JSON) of 50 and 200 MB (ONE_LINE_MB), with
#     the line-number column shown: the main thread's time to set the text,
#     print the screen, type a character in its middle and print again, and
#     its longest turn while the text is laid out (target under 1 s each);
#     then the same text followed by a short line ("followed"), where the
#     column places a row after the long line: each keystroke's time.
# Usage: bench/editor/run.sh [BUILD_DIR]   (a Release build with
# -DMORDAX_BENCH=ON; default build/rel). SIZES_MB="1 100" overrides part 2,
# RUNS the runs of part 1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/rel}
bench=$build/bench/editor/editor_bench
tokenize=$build/tests/support/tokenize/tokenize
resources=$build/resources
for tool in "$bench" "$tokenize"; do
    [ -x "$tool" ] || { echo "missing $tool: build editor_bench and tokenize in $build" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# C text of at least $1 MB from the system's headers.
make_c() {
    local mb=$1 out=$2 seed=$work/seed.c
    if [ ! -s "$seed" ]; then
        find /usr/include -name '*.h' -type f -print0 | sort -z | xargs -0 cat 2>/dev/null |
            iconv -f UTF-8 -t UTF-8 -c | cut -c1-1000 > "$seed"
    fi
    : > "$out"
    while [ "$(stat -c %s "$out")" -lt $((mb * 1024 * 1024)) ]; do cat "$seed" >> "$out"; done
    head -c $((mb * 1024 * 1024)) "$out" > "$out.cut" && mv "$out.cut" "$out"
    # End on a whole line.
    sed -i '$d' "$out"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "== 1. first screen of 5 MB against tokenize (median of ${RUNS:-5} runs each; load $(cut -d' ' -f1-3 /proc/loadavg))"
make_c 5 "$work/5.c"
: > "$work/tok" ; : > "$work/first"
for _ in $(seq "${RUNS:-5}"); do
    # Wall seconds and processor seconds (user + system).
    { /usr/bin/time -f '%e %U %S' "$tokenize" "$resources" C "$work/5.c" > /dev/null; } 2>&1 | tail -1 |
        awk '{ print $1, $2 + $3 }' >> "$work/tok"
    # The grammar's reports on the standard error stream go to a file.
    "$bench" first-screen "$work/5.c" 2> "$work/5.err" |
        awk '/^first-screen/ { gsub(/[(),]/, ""); print $2, $NF }' >> "$work/first"
done
tok=$(awk '{ print $1 }' "$work/tok" | median); tokCpu=$(awk '{ print $2 }' "$work/tok" | median)
first=$(awk '{ print $1 }' "$work/first" | median); firstCpu=$(awk '{ print $2 }' "$work/first" | median)
echo "tokenize ${tok} s (cpu ${tokCpu} s); first screen ${first} s (cpu ${firstCpu} s)"
echo "first screen, every run (wall cpu): $(tr '\n' ';' < "$work/first")"
awk -v a="$first" -v b="$tok" -v c="$firstCpu" -v d="$tokCpu" \
    'BEGIN { printf "ratio %.2f %% wall, %.2f %% cpu (target under 5 %%)\n", 100 * a / b, 100 * c / d }'

echo "== 2. typing mid-file after the whole-text pass"
declare -A median
for mb in ${SIZES_MB:-1 100}; do
    make_c "$mb" "$work/$mb.c"
    echo "-- $mb MB"
    /usr/bin/time -o "$work/$mb.time" -f 'elapsed %e s, peak %M KB (time)' "$bench" typing "$work/$mb.c" 200 \
        2> "$work/$mb.err" | tee "$work/$mb.out"
    cat "$work/$mb.time"
    median[$mb]=$(awk '/^typing/ {print $3}' "$work/$mb.out")
    rm -f "$work/$mb.c"
done
echo "-- ${DURING_MB:-100} MB, typing while the whole-text pass runs"
make_c "${DURING_MB:-100}" "$work/during.c"
"$bench" typing-during-pass "$work/during.c" "${DURING_COUNT:-20}" 2> "$work/during.err"
rm -f "$work/during.c"
if [ -n "${median[1]:-}" ] && [ -n "${median[100]:-}" ]; then
    awk -v a="${median[100]}" -v b="${median[1]}" 'BEGIN { printf "median 100 MB / 1 MB: %.2f (target at most 2)\n", a / b }'
fi

echo "== 3. picking a syntax while the whole-text pass runs, ${SYNTAX_MB:-20} MB (target under 1 s)"
make_c "${SYNTAX_MB:-20}" "$work/syntax.c"
"$bench" syntax-during-pass "$work/syntax.c" "${SYNTAX_COUNT:-5}" 2> "$work/syntax.err"
rm -f "$work/syntax.c"

echo "== 4. blocks queued while ${JSON_MB:-10} MB of JSON is coloured (target: max wait about 100 ms)"
python3 -c '
import sys
target = int(sys.argv[1]) * 1024 * 1024
out = ["["]
size = 1
i = 0
while size < target:
    line = "  {\"id\": %d, \"name\": \"item %d\", \"ok\": true, \"none\": null, \"ratio\": %d.5}," % (i, i, i % 97)
    out.append(line)
    size += len(line) + 1
    i += 1
out.append("  {\"last\": 1}")
out.append("]")
sys.stdout.write("\n".join(out) + "\n")
' "${JSON_MB:-10}" > "$work/data.json"
"$bench" answer-during-colour "$work/data.json" 2> "$work/json.err"
rm -f "$work/data.json"

echo "== 5. a newline with line numbers, 300 KB against 3 MB of C (target: ratio at most 3)"
for kb in 300 3072; do
    make_c 1 "$work/n.c"
    while [ "$(stat -c %s "$work/n.c")" -lt $((kb * 1024)) ]; do cat "$work/seed.c" >> "$work/n.c"; done
    head -c $((kb * 1024)) "$work/n.c" > "$work/n$kb.c" && sed -i '$d' "$work/n$kb.c"
    "$bench" newline-numbers "$work/n$kb.c" "${NEWLINES:-100}" 2> "$work/n$kb.err" | tee "$work/n$kb.out"
done
awk '/^newline-numbers/ { m[++n] = $3 } END { if (n == 2) printf "median 3 MB / 300 KB: %.2f (target at most 3)\n", m[2] / m[1] }' \
    "$work/n300.out" "$work/n3072.out"

echo "== 6. one-line texts of ${ONE_LINE_MB:-50 200} MB (target: every turn under 1 s)"
for mb in ${ONE_LINE_MB:-50 200}; do
    python3 -c '
import sys
target = int(sys.argv[1]) * 1024 * 1024
parts = []
size = 0
i = 0
while size < target:
    item = "{\"id\":%d,\"name\":\"item%d\",\"tags\":[\"a\",\"b\"]}," % (i, i)
    parts.append(item)
    size += len(item)
    i += 1
sys.stdout.write("".join(parts))
' "$mb" > "$work/one.json"
    echo "-- $mb MB"
    "$bench" one-line "$work/one.json" "${ONE_LINE_KEYS:-10}" 2> "$work/one.err"
    "$bench" one-line-caret "$work/one.json" 2>> "$work/one.err"
    printf '\nend\n' >> "$work/one.json"
    echo "-- $mb MB followed by a short line"
    "$bench" one-line "$work/one.json" "${ONE_LINE_KEYS:-10}" 2>> "$work/one.err"
    rm -f "$work/one.json"
done
