#!/usr/bin/env bash
# Peak memory of mordax while it shows a huge picture: a 30000 x 30000
# progressive JPEG in a folder (its list thumbnail) and in the gallery, and a
# one-page PDF holding such a scan (progressive, then baseline), each in a
# process of its own, measured by
# /usr/bin/time -v (target: below 1 GB each), and the same picture as a
# baseline JPEG. Every script step waits on
# what the screen shows, so a run that ends at all shows the console
# answering while the picture is handled.
#
#   bench/huge-images/run.sh PATH/TO/mordax [WORK]
#
# The pictures are made once with vips in WORK (default a temporary folder;
# making the progressive JPEG itself takes some 3 GB for a minute). Build
# without sanitizers (-DCMAKE_BUILD_TYPE=Release -DMORDAX_SANITIZE=OFF).
set -euo pipefail
mordax=${1:?path to mordax}
work=${2:-}
if [[ -z $work ]]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/huge-images-XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
side=30000
jpeg=$work/scan.jpg
if [[ ! -s $jpeg ]]; then
    vips gaussnoise "$work/noise.v" 1000 1000
    vips colourspace "$work/noise.v" "$work/tile.v" srgb
    vips replicate "$work/tile.v" "$work/big.v" $((side / 1000)) $((side / 1000))
    vips copy "$work/big.v" "$jpeg[Q=20,interlace]"
    rm -f "$work/noise.v" "$work/tile.v" "$work/big.v"
fi
# The same picture as a baseline JPEG, which shrinks while it decodes.
baseline=$work/baseline.jpg
if [[ ! -s $baseline ]]; then
    vips copy "$jpeg" "$baseline[Q=20]"
fi
# One A4 page whose whole area is the JPEG, as a scanner writes it.
scan_pdf() { # jpeg pdf
    [[ -s $2 ]] && return
    /usr/bin/python3 - "$1" "$2" "$side" <<'PY'
import sys
jpeg, out, side = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = open(jpeg, "rb").read()
content = b"q 595 0 0 842 0 0 cm /Im0 Do Q"
objects = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>",
    b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n" % (side, side, len(data)) + data + b"\nendstream",
    b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
]
body = b"%PDF-1.4\n"
offsets = []
for i, o in enumerate(objects, 1):
    offsets.append(len(body))
    body += b"%d 0 obj\n" % i + o + b"\nendobj\n"
xref = len(body)
body += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
for off in offsets:
    body += b"%010d 00000 n \n" % off
body += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(out, "wb").write(body)
PY
}
pdf=$work/scan.pdf
scan_pdf "$jpeg" "$pdf"
baseline_pdf=$work/baseline-scan.pdf
scan_pdf "$baseline" "$baseline_pdf"

run() { # name script -> prints peak RSS and wall time
    local name=$1 script=$2 home=$work/home-$1
    rm -rf "$home"; mkdir -p "$home/Documents/Scans"
    cp "$3" "$home/Documents/Scans/"
    printf '%s' "$script" > "$work/$name.script"
    /usr/bin/time -v -o "$work/$name.time" "$mordax" --browsers --idiom iphone --home "$home" \
        --script "$work/$name.script" > "$work/$name.out" 2>&1 || true
    local kb wall
    kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/$name.time")
    wall=$(awk '/Elapsed \(wall clock\)/ { print $NF }' "$work/$name.time")
    printf '%-34s peak %6d MB  wall %8s  (%s)\n' "$name" $((kb / 1024)) "$wall" \
        "$(grep -q '^! ' "$work/$name.out" && echo "script refused: see $work/$name.out" || echo "console answered")"
    [[ $kb -lt $((1024 * 1024)) ]] || echo "  above 1 GB" >&2
}

printf 'picture: %s (%s x %s, %s bytes); page: %s (%s bytes)\n' "$jpeg" "$side" "$side" "$(stat -c %s "$jpeg")" \
    "$pdf" "$(stat -c %s "$pdf")"
# A progressive JPEG this large is refused before decoding (its decoder
# would hold 2.7 GB of coefficients): the page stays without an image. The
# baseline one is shown, decoded at the screen's size.
run progressive-jpeg-folder-and-gallery "tap Local
waitfor Scans 120
tap Scans
waitfor scan.jpg 300
screen
tap scan.jpg
waitfor image 1 of 1: scan.jpg 300
screen
quit
" "$jpeg"
run baseline-jpeg-folder-and-gallery "tap Local
waitfor Scans 120
tap Scans
waitfor baseline.jpg 300
tap baseline.jpg
waitfor image 1 of 1: baseline.jpg (full) 300
screen
quit
" "$baseline"
run pdf-page-images "tap Local
waitfor Scans 120
tap Scans
waitfor scan.pdf 300
tap scan.pdf
waitfor page 1 of 1 300
screen
quit
" "$pdf"
# The baseline picture in a page: drawn, scaled down row by row as it is read.
run baseline-pdf-page-images "tap Local
waitfor Scans 120
tap Scans
waitfor baseline-scan.pdf 300
tap baseline-scan.pdf
waitfor page 1 of 1 300
screen
quit
" "$baseline_pdf"
