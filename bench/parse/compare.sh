#!/usr/bin/env bash
# The tokenize tool of an earlier build against this one, side by side, on
# the inputs of inputs.sh: C (1, 5 and 20 MB), Python (2 MB), generated JSON
# (6 MB), HTML (1 MB) and one minified line of 1 MB. Both write their rows to
# /dev/null; the new one also runs with --quiet (the engine alone). Each run
# is repeated and the medians of wall time, processor time (user + system)
# and peak memory are printed, with the machine's load before and after.
#
# Usage: bench/parse/compare.sh OLD_TOKENIZE NEW_TOKENIZE GRAMMAR_DIR [RUNS=3] [INPUT_DIR]
# COMPARE_INPUTS="file:syntax ..." picks some of the inputs.
# (OLD_TOKENIZE: e.g. built from the earlier revision in a worktree of its own
# with -DCMAKE_BUILD_TYPE=Release -DMORDAX_SANITIZE=OFF.)
set -euo pipefail
old=${1:?usage: compare.sh OLD_TOKENIZE NEW_TOKENIZE GRAMMAR_DIR [RUNS] [INPUT_DIR]}
new=${2:?}
grammars=${3:?}
runs=${4:-3}
inputs=${5:-$(mktemp -d)}
"$(dirname "$0")/inputs.sh" "$inputs" > /dev/null

# median of the numbers on standard input
median () { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# measure TOOL ARGS...: "SECONDS MEGABYTES CPU_SECONDS" medians over $runs
# runs (wall time, peak resident memory, user + system time)
measure () {
  local times=() mems=() cpus=() wall mem user sys
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M %U %S" -o "$inputs/.time" "$@" > /dev/null 2>/dev/null
    read -r wall mem user sys < <(tail -1 "$inputs/.time")
    times+=("$wall"); mems+=("$mem"); cpus+=("$(echo "$user + $sys" | bc -l)")
  done
  printf '%s %s %s\n' "$(printf '%s\n' "${times[@]}" | median)" "$(printf '%s\n' "${mems[@]}" | median | awk '{ printf "%.0f", $1 / 1024 }')" "$(printf '%s\n' "${cpus[@]}" | median)"
}

echo "load before: $(uptime)"
printf '%-16s %-10s | %8s %8s %7s | %8s %8s %7s | %8s %8s | %7s %7s %7s\n' input syntax "old s" "old cpu" "old MB" "new s" "new cpu" "new MB" "quiet s" "q cpu" speedup "cpu x" memory
for pair in ${COMPARE_INPUTS:-c-1mb.c:C c-5mb.c:C c-20mb.c:C py-2mb.py:Python json-6mb.json:JSON html-1mb.html:HTML js-line-1mb.js:JavaScript}; do
  file=${pair%%:*} syntax=${pair#*:}
  read -r ot om oc < <(measure "$old" "$grammars" "$syntax" "$inputs/$file")
  read -r nt nm nc < <(measure "$new" "$grammars" "$syntax" "$inputs/$file")
  read -r qt _ qc < <(measure "$new" --quiet "$grammars" "$syntax" "$inputs/$file")
  printf '%-16s %-10s | %8.2f %8.2f %7s | %8.2f %8.2f %7s | %8.2f %8.2f | %6.1fx %6.1fx %6.2fx\n' "$file" "$syntax" "$ot" "$oc" "$om" "$nt" "$nc" "$nm" "$qt" "$qc" \
    "$(echo "$ot / $nt" | bc -l)" "$(echo "$oc / $nc" | bc -l)" "$(echo "$nm / $om" | bc -l)"
done
echo "load after: $(uptime)"
