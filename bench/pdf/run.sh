#!/usr/bin/env bash
# Page drawing speed of pdf-tool against pdftocairo (poppler-utils, the same
# cairo drawing), side by side in one run.
#
#   bench/pdf/run.sh PATH/TO/pdf-tool [PDF] [PAGE] [DPI]
#
# PDF defaults to /usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf,
# PAGE to the middle page, DPI to 150. Each tool draws the page to a PNG five
# times, alternating; the best wall time of each is printed, then the ratio
# (target: pdf-tool at most 1.2 x pdftocairo), then the time to draw every
# page of the document once with each. Build the tool without sanitizers
# (-DCMAKE_BUILD_TYPE=Release -DMORDAX_SANITIZE=OFF).
set -euo pipefail
tool=${1:?path to pdf-tool}
pdf=${2:-/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf}
dpi=${4:-150}
command -v pdftocairo >/dev/null || { echo "pdftocairo missing (apt-get install poppler-utils)" >&2; exit 1; }
[[ -r $pdf ]] || { echo "cannot read $pdf" >&2; exit 1; }
pages=$("$tool" info "$pdf" | awk '$1 == "pages" { print $2 }')
page=${3:-$(( (pages + 1) / 2 ))}
work=$(mktemp -d "${TMPDIR:-/tmp}/pdf-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

seconds() { # command... -> wall seconds
    /usr/bin/time -f '%e' -o "$work/time" "$@" > /dev/null 2>&1
    cat "$work/time"
}
best() { sort -g | head -1; }

: > "$work/ours"; : > "$work/theirs"
for i in 1 2 3 4 5; do
    seconds "$tool" render "$pdf" "$page" "$dpi" "$work/ours.png" >> "$work/ours"
    seconds pdftocairo -png -r "$dpi" -f "$page" -l "$page" -singlefile "$pdf" "$work/theirs" >> "$work/theirs"
done
ours=$(best < "$work/ours"); theirs=$(best < "$work/theirs")
printf 'document: %s (%s pages), page %s at %s dpi\n' "$pdf" "$pages" "$page" "$dpi"
printf '%-28s %6s s  (%s)\n' "pdf-tool render" "$ours" "$(file -b "$work/ours.png" | cut -d, -f2)"
printf '%-28s %6s s  (%s)\n' "pdftocairo -png -singlefile" "$theirs" "$(file -b "$work/theirs.png" | cut -d, -f2)"
awk -v a="$ours" -v b="$theirs" 'BEGIN { if (b > 0) printf "pdf-tool / pdftocairo: %.2f (target <= 1.20)\n", a / b }'

whole_ours() { for p in $(seq 1 "$pages"); do "$tool" render "$pdf" "$p" "$dpi" "$work/all.png"; done; }
start=$(date +%s.%N); whole_ours; end=$(date +%s.%N)
awk -v a="$start" -v b="$end" -v n="$pages" 'BEGIN { printf "pdf-tool, every page (%d runs): %.2f s\n", n, b - a }'
start=$(date +%s.%N); pdftocairo -png -r "$dpi" "$pdf" "$work/all-theirs" > /dev/null 2>&1; end=$(date +%s.%N)
awk -v a="$start" -v b="$end" 'BEGIN { printf "pdftocairo, every page (one run): %.2f s\n", b - a }'
