#!/usr/bin/env bash
# A gallery page of a 6000 x 4000 JPEG against vipsthumbnail -s 2600
# (libvips-tools), side by side in one run.
#
#   bench/gallery/run.sh PATH/TO/gallery_page [JPEG]
#
# Without JPEG one is made with vips (noise, quality 90). Each tool decodes
# the image to at most 2600 pixels five times, alternating; the best wall
# and CPU times of each are printed, then the ratio (target: gallery_page at
# most 1.3 x vipsthumbnail). Build without sanitizers
# (-DCMAKE_BUILD_TYPE=Release -DMORDAX_SANITIZE=OFF).
set -euo pipefail
tool=${1:?path to gallery_page}
command -v vipsthumbnail >/dev/null || { echo "vipsthumbnail missing (apt-get install libvips-tools)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/gallery-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
jpeg=${2:-}
if [[ -z $jpeg ]]; then
    jpeg=$work/big.jpg
    vips gaussnoise "$work/noise.v" 6000 4000
    vips colourspace "$work/noise.v" "$work/rgb.v" srgb
    vips copy "$work/rgb.v" "$jpeg[Q=90]"
    rm -f "$work/noise.v" "$work/rgb.v"
fi

times() { # command... -> "wall cpu"
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" > /dev/null 2>&1
    awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time"
}

: > "$work/ours"; : > "$work/theirs"
for i in 1 2 3 4 5; do
    times "$tool" "$jpeg" 2600 >> "$work/ours"
    times vipsthumbnail -s 2600 -o "$work/thumb.jpg" "$jpeg" >> "$work/theirs"
done
best_wall() { sort -g -k1 "$1" | head -1 | cut -d' ' -f1; }
best_cpu() { sort -g -k2 "$1" | head -1 | cut -d' ' -f2; }
printf 'image: %s (%s)\n' "$jpeg" "$(file -b "$jpeg" | grep -o '[0-9]*x[0-9]*' | tail -1)"
printf '%-32s wall %6s s  cpu %6s s  (%s)\n' "gallery_page 2600" "$(best_wall "$work/ours")" "$(best_cpu "$work/ours")" \
    "$("$tool" "$jpeg" 2600)"
printf '%-32s wall %6s s  cpu %6s s\n' "vipsthumbnail -s 2600" "$(best_wall "$work/theirs")" "$(best_cpu "$work/theirs")"
awk -v a="$(best_wall "$work/ours")" -v b="$(best_wall "$work/theirs")" \
    'BEGIN { if (b > 0) printf "gallery_page / vipsthumbnail (wall): %.2f (target <= 1.30)\n", a / b }'
awk -v a="$(best_cpu "$work/ours")" -v b="$(best_cpu "$work/theirs")" \
    'BEGIN { if (b > 0) printf "gallery_page / vipsthumbnail (cpu):  %.2f\n", a / b }'
