#!/usr/bin/env bash
# Decoding speed and memory of the players' worker (media-tool play, unpaced,
# audio resampled to 44.1 kHz stereo into the null sink) against
# "ffmpeg -i F -f null -", side by side in one run.
#
#   bench/media/run.sh PATH/TO/media-tool [MINUTES] [LONG_MINUTES]
#
# Makes a MINUTES-long (default 10) MP3 of a sweeping tone at 128 kb/s, then
# decodes it three times with each tool, alternating, and prints the best CPU
# time (user + system) of each and the ratio (target: media-tool at most
# 1.2 x ffmpeg). Then decodes a LONG_MINUTES-long file (default 60) once and
# compares media-tool's peak memory with the short file's: it should stay
# flat. Build the tool without sanitizers (-DCMAKE_BUILD_TYPE=Release
# -DMORDAX_SANITIZE=OFF).
set -euo pipefail
tool=${1:?path to media-tool}
minutes=${2:-10}
long=${3:-60}
command -v ffmpeg >/dev/null || { echo "ffmpeg missing (apt-get install ffmpeg)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/media-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

make_mp3() { # minutes out
    ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:beep_factor=3:duration=$(( $1 * 60 ))" \
        -ac 2 -ar 44100 -b:a 128k "$2"
}
measure() { # command... -> "cpu_seconds peak_kib"
    /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" > /dev/null 2>&1
    awk '{ printf "%.2f %d\n", $1 + $2, $3 }' "$work/time"
}
best() { sort -g | head -1; }

make_mp3 "$minutes" "$work/short.mp3"
: > "$work/ours"; : > "$work/theirs"
for i in 1 2 3; do
    measure "$tool" play "$work/short.mp3" --speed 0 >> "$work/ours"
    measure ffmpeg -nostdin -v error -i "$work/short.mp3" -f null - >> "$work/theirs"
done
ours=$(cut -d' ' -f1 "$work/ours" | best); theirs=$(cut -d' ' -f1 "$work/theirs" | best)
shortPeak=$(cut -d' ' -f2 "$work/ours" | sort -g | tail -1)
printf 'file: %s-minute MP3, 128 kb/s stereo\n' "$minutes"
printf '%-36s %7s s CPU  (peak %s KiB)\n' "media-tool play --speed 0" "$ours" "$shortPeak"
printf '%-36s %7s s CPU  (peak %s KiB)\n' "ffmpeg -i F -f null -" "$theirs" "$(cut -d' ' -f2 "$work/theirs" | sort -g | tail -1)"
awk -v a="$ours" -v b="$theirs" 'BEGIN { if (b > 0) printf "media-tool / ffmpeg CPU: %.2f (target <= 1.20)\n", a / b }'

make_mp3 "$long" "$work/long.mp3"
read -r longCpu longPeak < <(measure "$tool" play "$work/long.mp3" --speed 0)
printf '%-36s %7s s CPU  (peak %s KiB)\n' "media-tool, ${long}-minute file" "$longCpu" "$longPeak"
awk -v a="$longPeak" -v b="$shortPeak" 'BEGIN { if (b > 0) printf "peak memory %s min / %s min: %.2f (flat: about 1)\n", ARGV[1], ARGV[2], a / b }' "$long" "$minutes"
